#include "widgets/CBannerWindow.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>

#include "Common/SystemServices.h"
#include "skin/SafeRichText.h"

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
    if (m_pMovie) {
        setMovie(nullptr);
        delete m_pMovie;
    }
    delete m_pMovieData;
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
    m_pMovieData = new QBuffer(this);
    m_pMovieData->setData(data);
    m_pMovieData->open(QIODevice::ReadOnly);
    m_pMovie = new QMovie(m_pMovieData, QByteArray(), this);
    if (!m_pMovie->isValid()) {
        stopMovie();
        showBackground();
        return;
    }
    setMovie(m_pMovie);
    m_pMovie->start();
    if (!isVisible())
        m_pMovie->setPaused(true);
}

bool CBannerWindow::isAnimated() const
{
    return m_pMovie && m_pMovie->state() != QMovie::NotRunning && m_pMovie->frameCount() != 1;
}

// A banner nobody sees does not play: its frames would wake the program for
// nothing.
void CBannerWindow::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (m_pMovie && m_pMovie->state() == QMovie::Paused)
        m_pMovie->setPaused(false);
}

void CBannerWindow::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    if (m_pMovie && m_pMovie->state() == QMovie::Running)
        m_pMovie->setPaused(true);
}

void CBannerWindow::ParentResize(QRect &r)
{
    CalcGeometry(r, width(), height());
}

void CBannerWindow::OnSkinChanged()
{
    CSkinedObject::OnSkinChanged();
    if (!m_pMovie)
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
