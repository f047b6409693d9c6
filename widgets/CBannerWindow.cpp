#include "widgets/CBannerWindow.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>

#include "Common/SafeRichText.h"
#include "Common/SystemServices.h"

CBannerWindow::CBannerWindow(const char *section, QWidget *parent)
    : QLabel(parent)
    , CSkinedObject(section)
{
    // The banner covers its whole rectangle: nothing to erase beneath it.
    setAttribute(Qt::WA_NoSystemBackground);
    OnSkinChanged();
}

CBannerWindow::~CBannerWindow()
{
    stopMovie();
}

void CBannerWindow::showBackground()
{
    QPixmap background;
    GetPixmap(background, "background");
    setPixmap(background);
    if (!background.isNull())
        resize(background.deviceIndependentSize().toSize());
}

void CBannerWindow::stopMovie()
{
    if (m_movie) {
        setMovie(nullptr);
        delete m_movie;
    }
    delete m_movieData;
}

void CBannerWindow::setUrl(const QString &url)
{
    m_url = url;
    setCursor(Qt::PointingHandCursor);
}

void CBannerWindow::setTip(const QString &text)
{
    setToolTip(text.isEmpty() ? QString() : SafeRichText::asRichText(text));
}

void CBannerWindow::setImage(const QByteArray &data)
{
    stopMovie();
    if (data.isEmpty()) {
        showBackground();
        return;
    }
    // The movie reads from the buffer for as long as it plays.
    m_movieData = new QBuffer(this);
    m_movieData->setData(data);
    m_movieData->open(QIODevice::ReadOnly);
    m_movie = new QMovie(m_movieData, QByteArray(), this);
    if (!m_movie->isValid()) {
        stopMovie();
        showBackground();
        return;
    }
    setMovie(m_movie);
    m_movie->start();
    if (!isVisible())
        m_movie->setPaused(true);
}

bool CBannerWindow::isAnimated() const
{
    return m_movie && m_movie->state() != QMovie::NotRunning && m_movie->frameCount() != 1;
}

// A banner nobody sees does not play: its frames would wake the program for
// nothing.
void CBannerWindow::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (m_movie && m_movie->state() == QMovie::Paused)
        m_movie->setPaused(false);
}

void CBannerWindow::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    if (m_movie && m_movie->state() == QMovie::Running)
        m_movie->setPaused(true);
}

void CBannerWindow::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CBannerWindow::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    if (!m_movie)
        showBackground();
}

void CBannerWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (m_url.isEmpty())
        return;
    // Only these two spellings are web banners; launchUrl refuses anything
    // but web and mail addresses all the same.
    if (m_url.startsWith(QLatin1String("http://")) || m_url.startsWith(QLatin1String("HTTP://")))
        launchUrl(m_url);
    else
        emit aSpecBanner(m_url);
}
