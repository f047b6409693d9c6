/*
 * Checks how wide CSkinProgress makes its bar and which colours it paints where, for a widget 200
 * pixels wide. initTestCase installs one skin for the whole run, made of LONG lines with a colour
 * each; the painting tests then grab the widget into an image and compare single pixels with those
 * colours. The width is tested twice: as bare arithmetic through barWidth, and as painted, where a
 * very short bar is widened to 8 pixels.
 */
#include <QtTest>

#include "skin/CSkinProgress.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"

namespace
{

// 0x00BBGGRR colours of section progress.
const QColor Background(240, 240, 230);
const QColor Frame(10, 20, 30);
const QColor L1(250, 200, 0);
const QColor L4(0, 120, 250);

// Makes one skin line, with red in the lowest byte of the number. Frame (10, 20, 30) gives 10 + 20
// * 256 + 30 * 65536 = 1971210.
QByteArray colourLong(const char *key, QColor c)
{
    return QByteArray("LONG(progress\\") + key + ", "
        + QByteArray::number(c.red() | (c.green() << 8) | (c.blue() << 16)) + ")\n";
}

// RGB32 has no transparency, so pixelColor gives opaque colours that compare equal to the
// constants above.
QImage paint(CSkinProgress &bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestSkinProgress : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        QVERIFY(m_skin.install(colourLong("background_color", Background) + colourLong("frame_color", Frame)
            + colourLong("l1_color", L1) + colourLong("l2_color", Qt::gray)
            + colourLong("l3_color", Qt::darkGray) + colourLong("l4_color", L4)));
    }

    void barWidth_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("width"); // for a widget 200 wide
        QTest::newRow("half") << qint64(50) << qint64(100) << qint64(72);
        QTest::newRow("one percent") << qint64(1) << qint64(100) << qint64(1);
        QTest::newRow("all") << qint64(100) << qint64(100) << qint64(144);
        QTest::newRow("total 0 counts as 1") << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("half of 10 GiB")
            << qint64(5) * 1024 * 1024 * 1024 << qint64(10) * 1024 * 1024 * 1024 << qint64(72);
        // The full bar is 144 wide, and half of the odd maximum is rounded down, so the exact
        // result lies just under 72 and is cut to 71. Multiplying 144 by done in 64 bits would
        // overflow here.
        QTest::newRow("near the 64-bit limit")
            << std::numeric_limits<qint64>::max() / 2 << std::numeric_limits<qint64>::max() << qint64(71);
    }

    void barWidth()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, width);
        QCOMPARE(CSkinProgress::barWidth(200, done, total), width);
    }

    void paintsTheBar_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("lastColumn"); // -1: no bar
        QTest::newRow("half: x 20 to 91") << qint64(50) << qint64(100) << 91;
        QTest::newRow("one percent: 8 wide") << qint64(1) << qint64(100) << 27;
        // The share of the 144 pixels comes to 0 here, yet 8 are painted, x 20 to 27.
        QTest::newRow("large file, a few bytes") << qint64(3) << qint64(6) * 1024 * 1024 * 1024 << 27;
        QTest::newRow("large file, 3 of 6 GiB")
            << qint64(3) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024 << 91;
        QTest::newRow("no progress yet") << qint64(-1) << qint64(100) << -1;
    }

    void paintsTheBar()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, lastColumn);
        CSkinProgress bar("progress");
        bar.resize(200, 20);
        bar.setProgress(done, total);
        const QImage image = paint(bar);
        const int y = 10;
        QCOMPARE(image.pixelColor(5, 15), Background);
        QCOMPARE(image.pixelColor(100, 1), Frame); // the frame's top edge runs from x 21 to 162
        QCOMPARE(image.pixelColor(162, 10), Frame);
        // Without a bar x 24 shows the background; even the 8-pixel bar would have L4 there.
        if (lastColumn < 0) {
            QCOMPARE(image.pixelColor(24, y), Background);
            return;
        }
        QCOMPARE(image.pixelColor(20, y), L1);
        QCOMPARE(image.pixelColor(24, y), L4);
        QCOMPARE(image.pixelColor(lastColumn, y), QColor(Qt::black));
        QCOMPARE(image.pixelColor(lastColumn + 1, y), Background);
    }

    void totalZeroDoesNotDivide()
    {
        CSkinProgress bar("progress");
        bar.resize(200, 20);
        bar.setProgress(0, 0);
        QCOMPARE(paint(bar).pixelColor(27, 10), QColor(Qt::black)); // the 8-pixel bar
    }

    void readsColoursAtEveryPaint()
    {
        CSkinProgress bar("progress");
        bar.resize(200, 20);
        // The bar was made under the first skin and is painted only after this one is installed,
        // so green shows that the colours are not kept from construction.
        InstalledSkin other;
        QVERIFY(other.install(colourLong("background_color", Qt::green)));
        QCOMPARE(paint(bar).pixelColor(5, 15), QColor(Qt::green));
    }
};

QTEST_MAIN(TestSkinProgress)
#include "tst_skinprogress.moc"
