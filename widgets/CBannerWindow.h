#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include "skin/CSkinedObject.h"

class QBuffer;
class QMovie;

// The advertising banner of the main and chat windows: the current banner's
// image (animated when it is a GIF) over the section's "background", with
// the banner's name as tooltip. A click opens a web banner in the browser;
// any other click target is a word the owner turns into a web search
// (aSpecBanner).
class CBannerWindow : public QLabel, public CSkinedObject
{
    Q_OBJECT
public:
    CBannerWindow(const char *section, QWidget *parent = nullptr);
    ~CBannerWindow() override;

    // The click target; a pointing hand shows that the banner is clickable.
    void setUrl(const QString &url);
    QString url() const { return m_url; }
    // Plain text (it comes from the banner service), may be empty.
    void setTip(const QString &text);
    // The banner's image bytes; empty or undecodable data shows the
    // background again.
    void setImage(const QByteArray &data);
    // An animated image, playing while the banner is shown and paused
    // while it is hidden.
    bool isAnimated() const;

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

signals:
    void aSpecBanner(const QString &url);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showBackground();
    void stopMovie();

    QString m_url;
    QPointer<QMovie> m_movie;
    QPointer<QBuffer> m_movieData;
};
