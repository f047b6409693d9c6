/*
 * Drives CTopSkinWindow, and CSkinWindow more briefly, with a small generated skin, then checks
 * the size, mask, buttons, LED and mouse behaviour that come out of it. QtTest runs initTestCase
 * first, so the skin is installed once and shared through m_skin. The tests then make their own
 * windows from a section name, on the stack or through shown() when the window must be on screen.
 * The sections "top" and "whole" come from one generator and differ in title height alone, so a
 * different drag result between them is due to that number.
 */
#include <QtTest>

#include "skin/CSkinButton.h"
#include "skin/CSkinWindow.h"
#include "skin/CTopSkinWindow.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"
#include "tests/skin/WindowEvents.h"

#include <QScreen>

namespace
{

// Two colours that cannot be confused, so one sampled pixel tells which LED image was painted.
const QColor LedOn(0, 255, 0);
const QColor LedOff(255, 0, 0);

// A 100 x 80 background whose top-left 4 x 4 corner is transparent.
QImage cornerCutBackground()
{
    QImage image = coordinateImage(100, 80);
    // The mask checks probe (1, 1), inside this cleared block, and (50, 40) or (99, 79), outside
    // it. The image format must carry alpha for the zeros to count as transparent.
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    return image;
}

// Writes the script for one window section. RECT corners are inclusive: (0,0,99,79) covers the
// whole 100 x 80 image. The logo button gets x 0 and y 3 to test that a single non-zero coordinate
// places a button, and the minimize and maximize buttons get no coordinates, which is what keeps
// them hidden.
QByteArray windowSection(const char *section, int titleHeight)
{
    // Needed as a QByteArray because two plain C strings cannot be joined with +.
    QByteArray s(section);
    return "SUBIMAGE(" + s
        + "\\background, bg, RECT(0,0,99,79))\n"
          "STRING("
        + s + "\\caption, \"Window caption\") STRING(" + s
        + "\\icon, \"main\")\n"
          "LONG("
        + s + "\\title_height, " + QByteArray::number(titleHeight)
        + ")\n"
          "LONG("
        + s + "\\system_button_close_x, 85) LONG(" + s
        + "\\system_button_close_y, 5)\n"
          "LONG("
        + s + "\\logo_button_x, 0) LONG(" + s
        + "\\logo_button_y, 3)\n"
          "LONG("
        + s + "\\sysled_x, 60) LONG(" + s
        + "\\sysled_y, 30)\n"
          "SUBIMAGE("
        + s
        + "\\system_led_online, on, RECT(0,0,5,5))\n"
          "SUBIMAGE("
        + s + "\\system_led_offline, off, RECT(0,0,5,5))\n";
}

} // namespace

class TestTopSkinWindow : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

    // Gives back null when the window is never exposed, so callers must check the result. The
    // flags leave out delete-on-close: the unique_ptr owns the window, and
    // closeButtonClosesTheWindow still reads it after the close.
    static std::unique_ptr<CTopSkinWindow> shown(const char *section)
    {
        auto window = std::make_unique<CTopSkinWindow>(
            section, nullptr, "w", false, WFlag::NoBorder | WFlag::Customize | WFlag::SysMenu);
        window->OnSkinChanged();
        window->move(200, 150);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

private slots:
    // QtTest calls this before each test function and each data row, but after initTestCase, so
    // the skin is already installed by then.
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin.image(QStringLiteral("bg.png"), cornerCutBackground());
        m_skin.image(QStringLiteral("on.png"), solidImage(6, 6, LedOn));
        m_skin.image(QStringLiteral("off.png"), solidImage(6, 6, LedOff));
        m_skin.image(QStringLiteral("button.png"), solidImage(10, 10, Qt::blue));
        // The images are named first and cut up by the lines after them. Button pictures stand
        // outside the window sections, which supply just the positions, so "top" and "whole" share
        // them.
        QVERIFY(m_skin.install("IMAGE bg = \"bg.png\" IMAGE on = \"on.png\" IMAGE off = \"off.png\"\n"
                               "IMAGE b = \"button.png\"\n"
                               "SUBIMAGE(icons\\main, b, RECT(0,0,9,9))\n"
                               "SUBIMAGE(system_button_close\\button_up, b, RECT(0,0,9,9))\n"
                               "SUBIMAGE(system_button_close\\button_down, b, RECT(0,0,9,9))\n"
                               "SUBIMAGE(logo_button\\button_up, b, RECT(0,0,9,9))\n"
                               "SUBIMAGE(panel\\background, bg, RECT(0,0,99,79))\n"
                               "STRING(panel\\caption, \"Panel\") LONG(panel\\offcet_left, 5)\n"
            + windowSection("top", 20) + windowSection("whole", 0)));
    }

    void panelTakesItsBackground()
    {
        // Declared first so that it is destroyed last; the two child windows on the stack leave
        // its child list before it would delete them.
        QWidget parent;
        CSkinWindow panel("panel", &parent);
        panel.OnSkinChanged();
        QCOMPARE(panel.size(), QSize(100, 80));
        // Equal limits mean the user cannot resize the panel away from its background.
        QCOMPARE(panel.minimumSize(), panel.maximumSize());
        QCOMPARE(panel.windowTitle(), QStringLiteral("Panel"));
        QVERIFY(!panel.mask().contains(QPoint(1, 1)));
        QVERIFY(panel.mask().contains(QPoint(50, 40)));
        const QImage shot = panel.grab().toImage();
        QCOMPARE(shot.pixel(50, 40), coordinateImage(100, 80).pixel(50, 40));

        // The script has no section of this name, so there is no background to measure and the
        // size must become 0 x 0 instead of staying at Qt's default.
        CSkinWindow empty("none", &parent);
        empty.OnSkinChanged();
        QCOMPARE(empty.size(), QSize(0, 0));
    }

    void skinGivesLookAndButtons()
    {
        CTopSkinWindow window("top");
        // This window is never shown, so isVisible() would be false throughout; isVisibleTo()
        // tells whether the button itself has been hidden. Before the skin is applied it has not.
        QCOMPARE(window.closeButton()->isVisibleTo(&window), true);
        window.OnSkinChanged();
        QCOMPARE(window.size(), QSize(100, 80));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.windowTitle(), QStringLiteral("Window caption"));
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(!window.mask().contains(QPoint(1, 1)));
        QVERIFY(window.mask().contains(QPoint(99, 79)));
        QCOMPARE(window.closeButton()->pos(), QPoint(85, 5));
        QVERIFY(window.closeButton()->isVisibleTo(&window));
        QVERIFY(window.logoButton()->isVisibleTo(&window)); // one coordinate set is enough
        QCOMPARE(window.logoButton()->pos(), QPoint(0, 3));
        QVERIFY(!window.minimizeButton()->isVisibleTo(&window));
        QVERIFY(!window.maximizeButton()->isVisibleTo(&window));
        QCOMPARE(window.titleHeight(), 20);

        // The LED is 6 x 6 at (60, 30) and covers 60 to 65 by 30 to 35, so (62, 32) is well inside
        // it. Each grab() paints afresh, which is why setting ledOnline needs no update() here.
        QCOMPARE(window.grab().toImage().pixelColor(62, 32), LedOff);
        window.ledOnline = true;
        QCOMPARE(window.grab().toImage().pixelColor(62, 32), LedOn);
    }

    void closeButtonClosesTheWindow()
    {
        const auto window = shown("top");
        QVERIFY(window);
        // Nothing waits between the click and the check, so the close has to happen within the
        // click itself.
        window->closeButton()->click();
        QVERIFY(!window->isVisible());
    }

    void titleBandDragsTheWindow_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QPoint>("pressAt");
        QTest::addColumn<QPoint>("expectedTravel");
        // The band of "top" is 20 rows high: a press at y 10 moves the window by the full drag,
        // one at y 50 not at all. Height 0 turns the whole window into a handle, so y 50 works
        // there.
        QTest::newRow("in the title band") << QByteArray("top") << QPoint(30, 10) << QPoint(40, 30);
        QTest::newRow("below the title band") << QByteArray("top") << QPoint(30, 50) << QPoint(0, 0);
        QTest::newRow("title height 0: anywhere") << QByteArray("whole") << QPoint(30, 50) << QPoint(40, 30);
    }

    void titleBandDragsTheWindow()
    {
        QFETCH(QByteArray, section);
        QFETCH(QPoint, pressAt);
        QFETCH(QPoint, expectedTravel);
        const auto window = shown(section.constData());
        QVERIFY(window);
        const QPoint before = window->pos();
        dragBy(window.get(), pressAt, QPoint(40, 30));
        QCOMPARE(window->pos(), before + expectedTravel);
        QVERIFY(!window->isDragging());
    }

    // For a title height of 20 these rows fix the limits: x 0 and y 0 are outside, row 19 is the
    // last one inside, row 20 is out.
    void caption_data()
    {
        QTest::addColumn<QPoint>("point"); // relative to the window's corner
        QTest::addColumn<bool>("inCaption");
        QTest::newRow("inside") << QPoint(50, 10) << true;
        QTest::newRow("left edge") << QPoint(0, 10) << false;
        QTest::newRow("top edge") << QPoint(50, 0) << false;
        QTest::newRow("last title row") << QPoint(50, 19) << true;
        QTest::newRow("first row below") << QPoint(50, 20) << false;
    }

    void caption()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, inCaption);
        CTopSkinWindow window("top");
        window.OnSkinChanged();
        window.move(200, 150);
        // isInCaption() takes screen coordinates, so with the window at (200, 150) the point (50,
        // 19) is passed as (250, 169).
        const QPoint global = window.geometry().topLeft() + point;
        QCOMPARE(window.isInCaption(global.x(), global.y()), inCaption);
    }

    // The maximize button has no place in this skin, yet a double click in
    // the title band maximizes, and the next one restores.
    void doubleClickTogglesMaximized()
    {
        const auto window = shown("top");
        QVERIFY(window);
        QVERIFY(!window->maximizeButton()->isVisible());
        const QPoint title = window->geometry().topLeft() + QPoint(30, 10);
        sendMouse(window.get(), QEvent::MouseButtonDblClick, title, Qt::LeftButton, Qt::LeftButton);
        // The window system may apply the new state later, so this polls instead of checking once.
        QTRY_VERIFY(window->isMaximized());

        // Dragging a maximized window does nothing.
        const QPoint before = window->pos();
        dragBy(window.get(), QPoint(30, 10), QPoint(40, 30));
        QCOMPARE(window->pos(), before);

        // The point is worked out again because maximizing can move the corner. The old one, (230,
        // 160), would lie 160 rows down a window at (0, 0), far below the band.
        sendMouse(window.get(), QEvent::MouseButtonDblClick, window->geometry().topLeft() + QPoint(30, 10),
            Qt::LeftButton, Qt::LeftButton);
        QTRY_VERIFY(!window->isMaximized());
    }

    void centerOnScreen_data()
    {
        QTest::addColumn<QPoint>("placedAt");
        QTest::addColumn<QPoint>("centred");
        // Frame 100 x 80: left + width/2 - 50, top + height/2 - 40.
        QTest::newRow("first screen") << QPoint(10, 10) << QPoint(590, 472);
        // Half of 1024 x 768 is 512 and 384, which gives (1742, 344).
        QTest::newRow("second screen at x 1280") << QPoint(1400, 100) << QPoint(1280 + 512 - 50, 384 - 40);
    }

    void centerOnScreen()
    {
        QFETCH(QPoint, placedAt);
        QFETCH(QPoint, centred);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        const auto window = shown("top");
        QVERIFY(window);
        window->move(placedAt);
        // The move must have taken effect first, since the expected screen is the one the window
        // was placed on.
        QTRY_COMPARE(window->pos(), placedAt);
        window->centerOnScreen();
        QCOMPARE(window->pos(), centred);
    }

    void modalAndFlags()
    {
        // This window is never closed, so delete-on-close cannot act on an object that lives on
        // the stack.
        CTopSkinWindow window("top", nullptr, "named", true, 0x12110);
        QVERIFY(window.isModal());
        QCOMPARE(window.objectName(), QStringLiteral("named"));
        QVERIFY(window.testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    }
};

TLM_TWO_SCREEN_TEST_MAIN(TestTopSkinWindow)
#include "tst_topskinwindow.moc"
