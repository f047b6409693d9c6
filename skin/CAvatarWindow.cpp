/*
 * Shows one picture at a time in a label: the skin's background, a still image or a running
 * animation. setAvatar() first takes down any animation, then picks the kind from the first bytes
 * of the data.
 */
#include "skin/CAvatarWindow.h"

#include <QBuffer>
#include <QMovie>
#include <QPixmap>

CAvatarWindow::CAvatarWindow(const char *section, QWidget *parent)
    : QLabel(parent)
    , CSkinedObject(section)
{
    resize(58, 56);
    showBackground();
}

void CAvatarWindow::showBackground()
{
    QPixmap background;
    GetPixmap(background, "background");
    setPixmap(background);
}

void CAvatarWindow::stopMovie()
{
    if (m_movie) {
        // The label lets go of the movie before it is deleted, and the buffer goes last because
        // the movie reads from it.
        setMovie(nullptr);
        delete m_movie;
    }
    // Both members are QPointers and turn null on deletion, so a second call does nothing.
    delete m_movieData;
}

void CAvatarWindow::setAvatar(const QByteArray &data)
{
    stopMovie();
    if (data.isEmpty()) {
        showBackground();
        return;
    }
    if (data.startsWith("GIF")) {
        // The movie reads from the buffer for as long as it plays.
        m_movieData = new QBuffer(this);
        m_movieData->setData(data);
        m_movieData->open(QIODevice::ReadOnly);
        m_movie = new QMovie(m_movieData, QByteArray("gif"), this);
        setMovie(m_movie);
        m_movie->start();
        return;
    }
    QPixmap picture;
    picture.loadFromData(data);
    setPixmap(picture);
}

bool CAvatarWindow::isAnimated() const
{
    // False for still pictures, for the background and for a movie that has ended or could not
    // start.
    return m_movie && m_movie->state() == QMovie::Running;
}

void CAvatarWindow::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}
