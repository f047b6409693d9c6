#include <QtTest>

#include "Common/CIconStrip.h"

namespace
{

// Column block b of the picture has the colour of b, so a frame tells where it
// was cut from.
QColor blockColour(int block)
{
    return QColor(20 + 30 * block, 200 - 20 * block, 90);
}

// width and height in the frames' pixels; a strip of a dense screen holds
// ratio x ratio image pixels for each.
QPixmap stripPicture(int width, int height = 16, int ratio = 1)
{
    if (width == 0)
        return QPixmap();
    QImage image(width * ratio, height * ratio, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, y / ratio < 16 ? blockColour(x / ratio / 16) : QColor(Qt::red));
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

bool isUniform(const QImage &image, const QColor &colour)
{
    if (image.deviceIndependentSize() != QSizeF(16, 16))
        return false;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y).rgb() != colour.rgb())
                return false;
        }
    }
    return true;
}

} // namespace

class TestIconStrip : public QObject
{
    Q_OBJECT
private slots:
    void cutsFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lastFrame");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<int>("ratio");
        QTest::newRow("one frame") << 16 << 0 << false << 1;
        QTest::newRow("leftover columns ignored") << 40 << 1 << true << 1;
        QTest::newRow("four frames") << 64 << 3 << true << 1;
        QTest::newRow("four sharp frames") << 64 << 3 << true << 2;
        QTest::newRow("sharp, leftover columns ignored") << 40 << 1 << true << 2;
    }

    void cutsFrames()
    {
        QFETCH(int, width);
        QFETCH(int, lastFrame);
        QFETCH(bool, animated);
        QFETCH(int, ratio);
        // Rows below the first 16 are not part of any frame.
        const CIconStrip strip(stripPicture(width, 20, ratio));
        QCOMPARE(strip.lastFrame, lastFrame);
        QCOMPARE(strip.animated, animated);
        QVERIFY(isUniform(strip.image(), blockColour(0)));
        QVERIFY(isUniform(strip.pixmap().toImage(), blockColour(0)));
        for (int step = 0; step < lastFrame; ++step) {
            QVERIFY(isUniform(strip.imageFrame(step), blockColour(step + 1)));
            QVERIFY(isUniform(strip.frame(step).toImage(), blockColour(step + 1)));
        }
        // A step past the last frame falls back to frame 0.
        QVERIFY(isUniform(strip.imageFrame(lastFrame), blockColour(0)));
        QVERIFY(isUniform(strip.frame(lastFrame + 5).toImage(), blockColour(0)));
    }

    void tooNarrowGivesOneBlackFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("empty") << 0;
        QTest::newRow("15 wide") << 15;
    }

    void tooNarrowGivesOneBlackFrame()
    {
        QFETCH(int, width);
        const CIconStrip strip(stripPicture(width));
        QCOMPARE(strip.lastFrame, 0);
        QVERIFY(!strip.animated);
        QVERIFY(isUniform(strip.image(), Qt::black));
        QVERIFY(isUniform(strip.frame(0).toImage(), Qt::black));
    }
};

QTEST_MAIN(TestIconStrip)
#include "tst_iconstrip.moc"
