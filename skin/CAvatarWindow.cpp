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
    if (m_pMovie) {
        setMovie(nullptr);
        delete m_pMovie;
    }
    delete m_pMovieData;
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
        m_pMovieData = new QBuffer(this);
        m_pMovieData->setData(data);
        m_pMovieData->open(QIODevice::ReadOnly);
        m_pMovie = new QMovie(m_pMovieData, QByteArray("gif"), this);
        setMovie(m_pMovie);
        m_pMovie->start();
        return;
    }
    QPixmap picture;
    picture.loadFromData(data);
    setPixmap(picture);
}

bool CAvatarWindow::isAnimated() const
{
    return m_pMovie && m_pMovie->state() == QMovie::Running;
}

void CAvatarWindow::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}
