#pragma once

#include "skin/CSkinedObject.h"

#include <QLabel>
#include <QPointer>

class QBuffer;
class QMovie;

// A 58 x 56 picture label: a user's avatar, or its section's background
// while there is none.
class CAvatarWindow : public QLabel, public CSkinedObject
{
    Q_OBJECT
public:
    explicit CAvatarWindow(const char *section, QWidget *parent = nullptr);

    // Empty data shows the background again; data starting with "GIF" plays
    // as an animation; anything else is shown as a still picture (nothing
    // when it does not decode).
    void setAvatar(const QByteArray &data);
    bool isAnimated() const;

    void ParentResize(QRect &r) override;

private:
    void showBackground();
    void stopMovie();

    QPointer<QMovie> m_movie;
    QPointer<QBuffer> m_movieData;
};
