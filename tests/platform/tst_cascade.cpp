// The placement rules of new windows on their own: each case a screen area,
// the window with the keyboard, the corners other windows hold, and the
// window.

#include <QtTest>

#include "platform/ui/WindowSystem.h"

// The tables feed plain rectangles to two placement functions; no window is opened. Both screens
// are given as x, y, width, height, so the first one ends at x 1280 and y 900, and a window may
// end exactly there.
class TestCascade : public QObject
{
    Q_OBJECT
private slots:
    void cascadedGeometry_data()
    {
        const QRect laptop(0, 0, 1280, 900);
        const QRect beside(1280, 0, 1024, 768);
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("from"); // null: no window has the keyboard
        QTest::addColumn<QList<QPoint>>("taken");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("smallest");
        QTest::addColumn<QRect>("placed");
        // Centred: (1280 - 380) / 2 = 450 and (900 - 420) / 2 = 240.
        QTest::newRow("nothing has the keyboard: the middle")
            << laptop << QRect() << QList<QPoint>() << QSize(380, 420) << QSize()
            << QRect(450, 240, 380, 420);
        // One step is 28 pixels right and down: 100 + 28 = 128.
        QTest::newRow("a step from the keyboard window")
            << laptop << QRect(100, 100, 380, 420) << QList<QPoint> { { 100, 100 } } << QSize(380, 420)
            << QSize() << QRect(128, 128, 380, 420);
        QTest::newRow("a corner held: one step further")
            << laptop << QRect(100, 100, 380, 420) << QList<QPoint> { { 100, 100 }, { 128, 128 } }
            << QSize(380, 420) << QSize() << QRect(156, 156, 380, 420);
        // A step leads to (1058, 558), where a width of 520 would reach 1578, past the right edge
        // at 1280.
        QTest::newRow("off the bottom: back to the top left")
            << laptop << QRect(1030, 530, 250, 370) << QList<QPoint> { { 1030, 530 } } << QSize(520, 280)
            << QSize() << QRect(0, 0, 520, 280);
        // The height is cut from 1200 to 900, which the smallest height of 300 allows; the width
        // stays and is centred at (1280 - 600) / 2 = 340.
        QTest::newRow("taller than the screen: shrunk to it")
            << laptop << QRect() << QList<QPoint>() << QSize(600, 1200) << QSize(200, 300)
            << QRect(340, 0, 600, 900);
        // The height cannot go below 1000. Centring it would give y = (900 - 1000) / 2 = -50 and
        // push the title off the screen, so it starts at the top.
        QTest::newRow("smallest size taller than the screen: its top in sight")
            << laptop << QRect() << QList<QPoint>() << QSize(600, 1200) << QSize(600, 1000)
            << QRect(0, 0, 600, 1000);
        // The step to (2028, 528) would end at y 948, below 768. The top left to go back to is the
        // area's own, x 1280 and not 0.
        QTest::newRow("on the second screen")
            << beside << QRect(2000, 500, 300, 200) << QList<QPoint> { { 2000, 500 } } << QSize(380, 420)
            << QSize() << QRect(1280, 0, 380, 420);
    }
    void cascadedGeometry()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, from);
        QFETCH(QList<QPoint>, taken);
        QFETCH(QSize, size);
        QFETCH(QSize, smallest);
        QFETCH(QRect, placed);
        // The argument order differs from the column order. The two sizes share a type, as do the
        // two rectangles, so a swap would still compile.
        QCOMPARE(Platform::cascadedGeometry(size, smallest, from, area, taken), placed);
    }

    // Beside the window with the keyboard (the contact list, the chat typed
    // in): never over it, whole on its screen, the right side first.
    void besideGeometry_data()
    {
        const QRect laptop(0, 0, 1280, 900);
        const QRect beside(1280, 0, 1024, 768);
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("from");
        QTest::addColumn<QList<QPoint>>("taken");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("placed"); // null: no side holds it
        const QSize chat(380, 420);
        // The place starts where the keyboard window ends, 100 + 250 = 350, and shares its top.
        QTest::newRow("room on the right")
            << laptop << QRect(100, 100, 250, 370) << QList<QPoint> { { 100, 100 } } << chat
            << QRect(350, 100, 380, 420);
        // 900 + 380 = 1280 ends exactly at the edge, which still counts as room.
        QTest::newRow("just room on the right")
            << laptop << QRect(500, 100, 400, 370) << QList<QPoint>() << chat << QRect(900, 100, 380, 420);
        // The list ends at 1280, so the right has no room; on the left the place is 1030 - 380 =
        // 650.
        QTest::newRow("list at the right edge: on its left")
            << laptop << QRect(1030, 60, 250, 520) << QList<QPoint> { { 1030, 60 } } << chat
            << QRect(650, 60, 380, 420);
        QTest::newRow("just room on the left")
            << laptop << QRect(380, 60, 900, 520) << QList<QPoint>() << chat << QRect(0, 60, 380, 420);
        QTest::newRow("as tall as the screen: from its top")
            << laptop << QRect(100, 100, 250, 370) << QList<QPoint>() << QSize(380, 900)
            << QRect(350, 0, 380, 900);
        // The held corner is 13 pixels below the wanted y 100, less than half a step of 28, so the
        // place counts as taken. The next one, 128, is 15 away and free.
        QTest::newRow("a window a few pixels off the place holds it")
            << laptop << QRect(100, 100, 250, 370) << QList<QPoint> { { 350, 113 } } << chat
            << QRect(350, 128, 380, 420);
        // The wanted y is 900 - 420 = 480, as 600 would run off the bottom. The held corner at 494
        // is 14 away, exactly half a step, and no longer blocks it.
        QTest::newRow("a window half a step off the place leaves it free")
            << laptop << QRect(1030, 600, 250, 300) << QList<QPoint> { { 650, 494 } } << chat
            << QRect(650, 480, 380, 420);
        QTest::newRow("a corner held: a step down")
            << laptop << QRect(1030, 60, 250, 520) << QList<QPoint> { { 1030, 60 }, { 650, 60 } } << chat
            << QRect(650, 88, 380, 420);
        QTest::newRow("two corners held: two steps down")
            << laptop << QRect(1030, 60, 250, 520) << QList<QPoint> { { 650, 60 }, { 650, 88 } } << chat
            << QRect(650, 116, 380, 420);
        // 480 is held and the next step, 508, would end at 928, so the search goes on from y 0.
        QTest::newRow("the side full to the bottom: again from the top")
            << laptop << QRect(1030, 480, 250, 420) << QList<QPoint> { { 650, 480 } } << chat
            << QRect(650, 0, 380, 420);
        // Each time past the bottom the walk starts one step lower than the
        // last time, from the area's top: the free places above the list are
        // found whatever the side holds.
        QList<QPoint> sideFromTheList;
        // The corners run from y 60 to 60 + 28 * 15 = 480, the lowest place where a height of 420
        // still fits.
        for (int i = 0; i < 16; ++i)
            sideFromTheList << QPoint(650, 60 + 28 * i);
        QTest::newRow("the side full from the list's top down: above it")
            << laptop << QRect(1030, 60, 250, 520) << sideFromTheList << chat << QRect(650, 0, 380, 420);
        QTest::newRow("the side full but its top: there")
            << laptop << QRect(1030, 60, 250, 520) << sideFromTheList + QList<QPoint> { { 650, 28 } } << chat
            << QRect(650, 0, 380, 420);
        // The lowest whole place is 900 - 850 = 50. With 0 and 28 held, the next step of 56 would
        // end at 906, so the window is lifted to 50, which is 22 from the nearest held corner.
        QTest::newRow("a tall window past the bottom of a full side: whole on the screen")
            << laptop << QRect(1030, 0, 250, 900) << QList<QPoint> { { 650, 0 }, { 650, 28 } }
            << QSize(380, 850) << QRect(650, 50, 380, 850);
        // 452 + 28 = 480, and 480 + 420 = 900 just fits, so the walk does not return to the top.
        QTest::newRow("a step down to the very bottom: whole there")
            << laptop << QRect(1030, 452, 250, 448) << QList<QPoint> { { 650, 452 } } << chat
            << QRect(650, 480, 380, 420);
        QTest::newRow("low on the screen, the lifted place held: from the top")
            << laptop << QRect(1030, 600, 250, 300) << QList<QPoint> { { 650, 480 } } << chat
            << QRect(650, 0, 380, 420);
        QTest::newRow("low on the screen: lifted to stand whole")
            << laptop << QRect(1030, 600, 250, 300) << QList<QPoint>() << chat << QRect(650, 480, 380, 420);
        QTest::newRow("no room on either side")
            << laptop << QRect(300, 0, 700, 900) << QList<QPoint>() << chat << QRect();
        // The left has 379 pixels and the right 1280 - 902 = 378, both short of 380.
        QTest::newRow("no room by one pixel")
            << laptop << QRect(379, 0, 523, 900) << QList<QPoint>() << chat << QRect();
        QTest::newRow("nothing has the keyboard") << laptop << QRect() << QList<QPoint>() << chat << QRect();
        // The right has only 2304 - 2300 = 4 pixels. On the left, x is 2000 - 380 = 1620, and y is
        // lifted from 500 to 768 - 420 = 348.
        QTest::newRow("on the second screen")
            << beside << QRect(2000, 500, 300, 200) << QList<QPoint>() << chat << QRect(1620, 348, 380, 420);
    }
    void besideGeometry()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, from);
        QFETCH(QList<QPoint>, taken);
        QFETCH(QSize, size);
        QFETCH(QRect, placed);
        const QRect got = Platform::besideGeometry(size, QSize(), from, area, taken);
        QCOMPARE(got, placed);
        // A null result means no place and lies in no area, so the rules below hold only for real
        // places. They check each row apart from its expected numbers; windows that merely touch
        // do not intersect.
        if (!got.isNull()) {
            QVERIFY(area.contains(got));
            QVERIFY(!got.intersects(from));
        }
    }

    // A window the screen cannot hold at its smallest has no place beside
    // another one: the cascade puts it with its title in sight.
    void besideGeometryOfAWindowLargerThanTheScreen_data()
    {
        QTest::addColumn<QSize>("smallest");
        QTest::newRow("taller than the screen") << QSize(380, 1000);
        QTest::newRow("wider than the screen") << QSize(1400, 420);
    }
    void besideGeometryOfAWindowLargerThanTheScreen()
    {
        QFETCH(QSize, smallest);
        const QRect laptop(0, 0, 1280, 900);
        // The preferred 380 by 420 would fit on the right at x 350, so it is the smallest size
        // alone, 1000 over 900 high or 1400 over 1280 wide, that rules a place out.
        QCOMPARE(Platform::besideGeometry(QSize(380, 420), smallest, QRect(100, 100, 250, 370), laptop, {}),
            QRect());
    }
};

// QRect and the other value types need no application object, so none is created.
QTEST_APPLESS_MAIN(TestCascade)
#include "tst_cascade.moc"
