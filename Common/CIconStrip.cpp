#include "Common/CIconStrip.h"

CIconStrip::CIconStrip(const QPixmap &strip)
{
    const QImage whole = strip.toImage();
    // A strip drawn for a dense screen holds ratio x ratio pixels for each of
    // the frames' pixels.
    const int ratio = qMax(1, qRound(whole.devicePixelRatio()));
    const int size = FrameSize * ratio;
    // Columns left over at the right, and rows below the first 16, are not used.
    for (int x = 0; whole.width() >= size && x + size <= whole.width(); x += size) {
        images.push_back(whole.copy(x, 0, size, size));
        images.back().setDevicePixelRatio(ratio);
        pixmaps.push_back(QPixmap::fromImage(images.back()));
    }
    if (images.empty()) {
        // A missing or too narrow picture still gives one (black) frame, so
        // users never meet an empty strip.
        QPixmap black(FrameSize, FrameSize);
        black.fill(Qt::black);
        pixmaps.push_back(black);
        images.push_back(black.toImage());
    }
    lastFrame = int(images.size()) - 1;
    animated = images.size() >= 2;
}

const QPixmap &CIconStrip::frame(int step) const
{
    const size_t index = size_t(step) + 1;
    return step >= 0 && index < pixmaps.size() ? pixmaps[index] : pixmaps.front();
}

const QImage &CIconStrip::imageFrame(int step) const
{
    const size_t index = size_t(step) + 1;
    return step >= 0 && index < images.size() ? images[index] : images.front();
}
