/*
 * Checks how CSizableWindow stretches its background, lays out its buttons and reacts to mouse and
 * skin changes. The background's pixel colours encode their own coordinates, so comparing one
 * stretched pixel with a source pixel tells which column and row landed there. initTestCase
 * installs the skin once, and the tests then share it while building their own windows, either
 * exposed through shown() or unshown on the stack. Expected positions all follow from one rule:
 * what lies beyond the resize lines at x 50 and y 40 moves by the amount the window grew.
 */
#include <QtTest>

#include "skin/CSizableWindow.h"
#include "skin/CSkinButton.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"
#include "tests/skin/WindowEvents.h"

namespace
{

// The background: 100 x 80, pixel (x, y) holds red x and green y; the
// top-left corner pixel is transparent.
QImage background()
{
    QImage image = coordinateImage(100, 80);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

// Takes coordinates in the unstretched 100 x 80 image, so expected values never depend on the
// stretching under test.
QRgb sourcePixel(int x, int y)
{
    return background().pixel(x, y);
}

} // namespace

// Qt Test runs the private slots as tests, except that init precedes each test, initTestCase runs
// once before them all, and a slot ending in _data supplies rows to its namesake.
class TestSizableWindow : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

    // Gives null when the window is not exposed in time, so callers must check the result before
    // using it. QVERIFY cannot be used here because it returns without a value.
    static std::unique_ptr<CSizableWindow> shown()
    {
        auto window = std::make_unique<CSizableWindow>(
            "main", nullptr, "main", false, WFlag::NoBorder | WFlag::Customize);
        // Called before show(), so the window takes its size and layout from the skin before it
        // appears.
        window->OnSkinChanged();
        window->move(100, 100);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin.image(QStringLiteral("bg.png"), background());
        m_skin.image(QStringLiteral("b.png"), solidImage(10, 10, Qt::blue));
        // RECT includes its last column and row, so RECT(0,0,99,79) is the full 100 x 80 image.
        // The close button's x of 85 is beyond the resize line at 50, so it follows the right
        // edge; the logo's y of 60 is beyond 40, so it follows the bottom while its x of 5 stays.
        QVERIFY(m_skin.install(
            "IMAGE bg = \"bg.png\" IMAGE b = \"b.png\"\n"
            "SUBIMAGE(main\\background, bg, RECT(0,0,99,79))\n"
            "SUBIMAGE(system_button_close\\button_up, b, RECT(0,0,9,9))\n"
            "SUBIMAGE(system_button_minimize\\button_up, b, RECT(0,0,9,9))\n"
            "SUBIMAGE(logo_button\\button_up, b, RECT(0,0,9,9))\n"
            "LONG(main\\resize_line_x, 50) LONG(main\\resize_line_y, 40)\n"
            "LONG(main\\system_button_close_x, 85) LONG(main\\system_button_close_y, 5)\n"
            "LONG(main\\system_button_minimize_x, 70) LONG(main\\system_button_minimize_y, 5)\n"
            "LONG(main\\logo_button_x, 5) LONG(main\\logo_button_y, 60)\n"
            "LONG(main\\sysled_x, 60) LONG(main\\sysled_y, 6)\n"
            "LONG(main\\border_right, 10) LONG(main\\border_bottom, 10)\n"
            "LONG(main\\title_height, 20)\n"));
    }

    void stretchRepeatsOneColumnAndRow()
    {
        // The target is 100 columns wider and 50 rows taller than the source, so past the repeated
        // band a pixel comes from x - 100 or y - 50.
        const QImage wide = CSizableWindow::stretch(background(), QSize(200, 130), 50, 40);
        QCOMPARE(wide.size(), QSize(200, 130));
        // Columns: 0..50 as they are, 51..149 repeat column 50, 150..199 are 50..99.
        QCOMPARE(wide.pixel(20, 10), sourcePixel(20, 10));
        QCOMPARE(wide.pixel(50, 10), sourcePixel(50, 10));
        QCOMPARE(wide.pixel(51, 10), sourcePixel(50, 10));
        QCOMPARE(wide.pixel(149, 10), sourcePixel(50, 10));
        // The seam: 150 - 100 is column 50 again, and 151 is the first to show column 51.
        QCOMPARE(wide.pixel(150, 10), sourcePixel(50, 10));
        QCOMPARE(wide.pixel(151, 10), sourcePixel(51, 10));
        QCOMPARE(wide.pixel(199, 79 + 50), sourcePixel(99, 79));
        // Rows the same way: 41..89 repeat row 40.
        QCOMPARE(wide.pixel(20, 41), sourcePixel(20, 40));
        QCOMPARE(wide.pixel(20, 89), sourcePixel(20, 40));
        QCOMPARE(wide.pixel(20, 91), sourcePixel(20, 41));
        // Transparency is stretched along.
        QCOMPARE(qAlpha(wide.pixel(0, 0)), 0);
        // Never smaller than the background.
        QCOMPARE(CSizableWindow::stretch(background(), QSize(10, 10), 50, 40).size(), QSize(100, 80));
    }

    void growingKeepsButtonsAtTheirEdges()
    {
        const auto window = shown();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(100, 80));
        QVERIFY(window->minimumSize() == QSize(100, 80));
        // The skin's size is only a lower limit; if the maximum were fixed to it too, the resize
        // below could not take effect.
        QVERIFY(window->maximumSize() != QSize(100, 80));

        window->resize(200, 130);
        // Retried because the resize may need the event loop before the background is rebuilt.
        QTRY_COMPARE(window->stretchedBackground().size(), QSize(200, 130));
        // 85 + 100 added columns gives 185; y 5 is above the resize line and stays.
        QCOMPARE(window->closeButton()->pos(), QPoint(185, 5));
        QCOMPARE(window->minimizeButton()->pos(), QPoint(170, 5));
        // Here only y moves: 60 + 50 added rows gives 110.
        QCOMPARE(window->logoButton()->pos(), QPoint(5, 110));
        QCOMPARE(window->ledPosition(), QPoint(160, 6));
        const QImage shot = window->grab().toImage();
        // Column 120 is in the repeated band 51..149 and therefore shows column 50; row 30 is
        // above the stretched rows.
        QCOMPARE(shot.pixel(120, 30), sourcePixel(50, 30));
        // The transparent corner must stay cut out of the window's mask after growing, while the
        // new bottom-right pixel must be in it.
        QVERIFY(!window->mask().contains(QPoint(0, 0)));
        QVERIFY(window->mask().contains(QPoint(199, 129)));
    }

    void gripResizes_data()
    {
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("grow") << QPoint(60, 40) << QSize(160, 120);
        // The travel would give 50 x 30; both sides are held at the background's size.
        QTest::newRow("shrink stops at the background") << QPoint(-50, -50) << QSize(100, 80);
        // The axes are limited separately: the width becomes 130, while 80 - 30 is raised back to
        // 80.
        QTest::newRow("only wider") << QPoint(30, -30) << QSize(130, 80);
    }

    void gripResizes()
    {
        QFETCH(QPoint, travel);
        QFETCH(QSize, expected);
        const auto window = shown();
        QVERIFY(window);
        // With borders of 10, the grip is x 90..99 and y 70..79, and this point is inside it.
        // Mouse positions are global, hence the window's top-left is added.
        const QPoint grip = window->geometry().topLeft() + QPoint(95, 75);
        QCOMPARE(window->hitTest(grip), 15);
        // A move with no button held only updates the cursor; resizing starts with the press
        // below.
        sendMouse(window.get(), QEvent::MouseMove, grip, Qt::NoButton, Qt::NoButton);
        QCOMPARE(window->cursor().shape(), Qt::SizeFDiagCursor);

        const QPoint topLeft = window->pos();
        sendMouse(window.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(window->isResizing());
        sendMouse(window.get(), QEvent::MouseMove, grip + travel, Qt::NoButton, Qt::LeftButton);
        // During the drag the new size is read from the band, whose top-left stays at the
        // window's. The window's own size is checked after the release.
        QCOMPARE(window->bandRect(), QRect(topLeft, expected));
        // The press was also inside no title band, so the window stays put.
        QCOMPARE(window->pos(), topLeft);
        sendMouse(window.get(), QEvent::MouseButtonRelease, grip + travel, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!window->isResizing());
        QVERIFY(window->bandRect().isNull());
        QTRY_COMPARE(window->size(), expected);
        QCOMPARE(window->pos(), topLeft);
    }

    void hitTest_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("hit");
        QTest::newRow("grip") << QPoint(95, 75) << 15;
        QTest::newRow("grip's corner") << QPoint(99, 79) << 15;
        // The grip needs both borders at once: x 95 is in the right one, but y 60 is above 70.
        QTest::newRow("right border above the grip") << QPoint(95, 60) << 0;
        QTest::newRow("bottom border left of the grip") << QPoint(80, 75) << 0;
        // One pixel past the last column and row, which are 99 and 79.
        QTest::newRow("outside") << QPoint(100, 80) << 0;
    }

    void hitTest()
    {
        QFETCH(QPoint, point);
        QFETCH(int, hit);
        CSizableWindow window("main");
        window.OnSkinChanged();
        // Moved off the origin so that global and local coordinates differ: the point (95, 75) is
        // passed as (195, 175) if the window lands there.
        window.move(100, 100);
        QCOMPARE(window.hitTest(window.geometry().topLeft() + point), hit);
    }

    void leavingResetsTheCursor()
    {
        const auto window = shown();
        QVERIFY(window);
        // Brings up the resize cursor first, so there is something for the leave event to reset.
        sendMouse(window.get(), QEvent::MouseMove, window->geometry().topLeft() + QPoint(95, 75),
            Qt::NoButton, Qt::NoButton);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window.get(), &leave);
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    void skinChangeKeepsAGivenSize()
    {
        CSizableWindow window("main");
        // Sized before the skin is applied: OnSkinChanged must stretch to this size instead of
        // falling back to the background's.
        window.resize(300, 200);
        window.OnSkinChanged();
        QCOMPARE(window.size(), QSize(300, 200));
        QCOMPARE(window.stretchedBackground().size(), QSize(300, 200));
        QCOMPARE(window.closeButton()->pos(), QPoint(285, 5));

        window.resize(50, 50); // below the background: the minimum holds
        window.OnSkinChanged();
        QCOMPARE(window.size(), QSize(100, 80));
    }

    void titleDragStillWorks()
    {
        const auto window = shown();
        QVERIFY(window);
        const QPoint before = window->pos();
        // The drag starts at y 10, inside the title height of 20 and clear of the buttons.
        dragBy(window.get(), QPoint(30, 10), QPoint(25, 15));
        QCOMPARE(window->pos(), before + QPoint(25, 15));
    }

    void maximizeButtonAlternates()
    {
        const auto window = shown();
        QVERIFY(window);
        window->maximizeButton()->click();
        QTRY_VERIFY(window->isMaximized());
        // A maximized window has no grip, so its bottom-right pixel gives 0.
        QCOMPARE(window->hitTest(window->geometry().bottomRight()), 0);
        window->maximizeButton()->click();
        QTRY_VERIFY(!window->isMaximized());
        // A third click shows that the button maximizes again after a restore, not just once each
        // way.
        window->maximizeButton()->click();
        QTRY_VERIFY(window->isMaximized());
    }
};

QTEST_MAIN(TestSizableWindow)
#include "tst_sizablewindow.moc"
