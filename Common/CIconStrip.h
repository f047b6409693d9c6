#pragma once

#include <QImage>
#include <QPixmap>

#include <vector>

// One skin picture cut into 16 x 16 frames laid side by side. Frame 0 is the
// still icon; with two or more frames the later ones are animation steps.
class CIconStrip
{
public:
    static constexpr int FrameSize = 16;

    explicit CIconStrip(const QPixmap &strip);

    // Frame i + 1, or frame 0 when there is no such frame.
    const QPixmap &frame(int step) const;
    const QImage &imageFrame(int step) const;
    const QPixmap &pixmap() const { return pixmaps.front(); }
    const QImage &image() const { return images.front(); }

    int lastFrame = 0;
    bool animated = false;

private:
    std::vector<QPixmap> pixmaps;
    std::vector<QImage> images;
};
