/*
 * Checks which image CSkinButton paints in each state, and its size, mask, focus frame and clicks.
 * The skin gives each state its own flat colour, so the button's centre pixel, painted over white,
 * identifies the image that was chosen. Tests set the state through Qt's setters or events sent
 * straight to the button, then read the colour back with shownColour(). Most use a button that is
 * never shown; focus, menu and mask tests place it in a shown window. The skin is installed once
 * and shared by the tests.
 */
#include <QtTest>

#include "skin/CSkinButton.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"

#include <QBitmap>
#include <QMenu>

namespace
{

// These must differ from one another and from white, which stands for nothing drawn.
const QColor Up(200, 0, 0);
const QColor Down(0, 0, 200);
const QColor Over(0, 200, 0);
const QColor Disabled(90, 90, 90);

// What the button paints over a white window.
QColor shownColour(CSkinButton &button)
{
    // Filled with white first, so a button that paints nothing leaves a white centre.
    QImage shot(button.size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    // DrawChildren alone leaves out the widget's own background, which would otherwise cover the
    // white.
    button.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // The centre, (15, 10) for a 30 x 20 button, is away from a focus frame at the edge.
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

// Sends the enter or leave event directly, without moving the real pointer. Code that asks for the
// pointer's position needs QCursor::setPos as well.
void hover(CSkinButton &button, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
    }
}

} // namespace

class TestSkinButton : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin.image(QStringLiteral("states.png"), [] {
            // A new QImage is uninitialised; the four 30-pixel cells cover all 120 columns, so no
            // clearing is needed.
            QImage image(120, 20, QImage::Format_ARGB32);
            QPainter p(&image);
            p.fillRect(0, 0, 30, 20, Up);
            p.fillRect(30, 0, 30, 20, Down);
            p.fillRect(60, 0, 30, 20, Over);
            p.fillRect(90, 0, 30, 20, Disabled);
            return image;
        }());
        // Left half transparent: the button's shape is its right half.
        m_skin.image(QStringLiteral("half.png"), [] {
            QImage image(20, 10, QImage::Format_ARGB32);
            // Needed here because only columns 10..19 are painted below; the rest would hold
            // random pixels.
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.fillRect(10, 0, 10, 10, Up);
            return image;
        }());
        // RECT includes its right and bottom edge, so 30..59 is the second 30-pixel cell. The
        // section "uponly" defines a single state to test the fallbacks, and "all" also carries
        // the margins 7 and 3.
        QVERIFY(m_skin.install("IMAGE s = \"states.png\" IMAGE h = \"half.png\"\n"
                               "SUBIMAGE(all\\button_up, s, RECT(0,0,29,19))\n"
                               "SUBIMAGE(all\\button_down, s, RECT(30,0,59,19))\n"
                               "SUBIMAGE(all\\button_over, s, RECT(60,0,89,19))\n"
                               "SUBIMAGE(all\\button_disabled, s, RECT(90,0,119,19))\n"
                               "SUBIMAGE(uponly\\button_up, s, RECT(0,0,29,19))\n"
                               "SUBIMAGE(shaped\\button_up, h, RECT(0,0,19,9))\n"
                               "LONG(all\\offcet_left, 7) LONG(all\\offcet_top, 3)\n"));
    }

    void imageForState_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QColor>("expected"); // invalid: nothing of the skin is drawn
        QTest::newRow("up") << QByteArray("all") << "up" << Up;
        QTest::newRow("hover") << QByteArray("all") << "hover" << Over;
        QTest::newRow("pressed") << QByteArray("all") << "pressed" << Down;
        // The pressed image takes precedence over the hover image, and so does the disabled one
        // two rows below.
        QTest::newRow("pressed while hovered") << QByteArray("all") << "pressed hover" << Down;
        QTest::newRow("disabled") << QByteArray("all") << "disabled" << Disabled;
        QTest::newRow("disabled while hovered") << QByteArray("all") << "disabled hover" << Disabled;
        QTest::newRow("toggle on") << QByteArray("all") << "on" << Down;
        // A checkable button that is off keeps the up image under the pointer, unlike the plain
        // button in the "hover" row.
        QTest::newRow("toggle off, hovered") << QByteArray("all") << "off hover" << Up;
        // Without their own images, hover and disabled fall back to the up image. Pressed does
        // not: it leaves the button blank, which the last row expects.
        QTest::newRow("only up: hover") << QByteArray("uponly") << "hover" << Up;
        QTest::newRow("only up: disabled") << QByteArray("uponly") << "disabled" << Up;
        QTest::newRow("only up: pressed draws nothing") << QByteArray("uponly") << "pressed" << QColor();
    }

    void imageForState()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, state);
        QFETCH(QColor, expected);
        CSkinButton button(section.constData());
        // The size comes from the up image, so both sections give 30 x 20.
        QCOMPARE(button.size(), QSize(30, 20));
        if (state.contains(QLatin1String("hover")))
            hover(button, true);
        if (state.contains(QLatin1String("pressed")))
            button.setDown(true);
        if (state.contains(QLatin1String("disabled")))
            button.setEnabled(false);
        // The words are matched as substrings, so a new state name must not contain "on" or "off"
        // by accident; "button", for example, would switch the toggle on.
        if (state.contains(QLatin1String("on")) || state.contains(QLatin1String("off"))) {
            // Must come before setChecked(), which Qt ignores on a button that is not checkable.
            button.setCheckable(true);
            button.setChecked(state.contains(QLatin1String("on")));
        }
        QCOMPARE(shownColour(button), expected.isValid() ? expected : QColor(Qt::white));
    }

    // A button with the keyboard focus shows a frame in its image's colour
    // inverted; without the focus the image alone.
    void focusShowsAFrame()
    {
        QWidget window;
        auto *button = new CSkinButton("all", &window);
        auto *other = new CSkinButton("all", &window);
        // The buttons are 30 wide, so x 40 keeps them from overlapping.
        other->move(40, 0);
        window.show();
        // hasFocus() is true only in the active window, so setFocus() alone would not be enough.
        QApplication::setActiveWindow(&window);
        // Up is (200, 0, 0), so the frame is expected in (55, 255, 255), a colour that no skin
        // image contains.
        const QColor inverted(255 - Up.red(), 255 - Up.green(), 255 - Up.blue());
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(showsColour(button, inverted));
        QVERIFY(!showsColour(other, inverted));
        // Tab follows the order in which the buttons were created, so the focus goes from button
        // to other.
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(other->hasFocus());
        QVERIFY(!showsColour(button, inverted));
        QVERIFY(showsColour(other, inverted));
    }

    // Return and Enter press the focused button; with a modifier, or on a
    // disabled button, they do nothing.
    void returnPressesTheButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("clicks");
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 1;
        // Qt marks keypad keys with KeypadModifier, so this one modifier must not block the click
        // as Ctrl does.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 1;
        QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << 0;
        QTest::newRow("disabled") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 0;
    }
    void returnPressesTheButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, enabled);
        QFETCH(int, clicks);
        CSkinButton button("all");
        button.setEnabled(enabled);
        QSignalSpy spy(&button, &CSkinButton::clicked2);
        // The key goes straight to the button, so it needs neither a window nor the focus.
        QTest::keyClick(&button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), clicks);
    }

    // While its menu is open the button sees no leave; once the menu closes
    // it shows the hover look only if the pointer is still on it.
    void menuButtonForgetsTheHover_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("pointerStays");
        QTest::newRow("clicked, pointer on the menu") << false << false;
        QTest::newRow("clicked, pointer stays") << false << true;
        // The pointer starts on the button here too; the timer moves it to the menu before
        // closing.
        QTest::newRow("return, pointer elsewhere") << true << false;
    }
    void menuButtonForgetsTheHover()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, pointerStays);
        QWidget window;
        window.resize(200, 100);
        auto *button = new CSkinButton("all", &window);
        button->move(10, 10);
        QMenu menu;
        menu.addAction(QStringLiteral("Item"));
        button->setMenu(&menu);
        button->setPopupMode(QToolButton::InstantPopup);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The real pointer is placed on the button as well, because the look after closing depends
        // on where it is, not only on the enter event sent next.
        QCursor::setPos(button->mapToGlobal(QPoint(5, 5)));
        hover(*button, true);
        QCOMPARE(shownColour(*button), Over);

        bool shown = false;
        // The open menu runs its own event loop, so the key or mouse call below does not return
        // until the menu closes. The timer must therefore be started beforehand.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &menu, [&] {
            // The timer repeats every 10 ms, and ticks before the menu is visible are passed over.
            if (!menu.isVisible())
                return;
            shown = true;
            // Moved before the menu closes, so the button finds the pointer at its final place
            // when it updates its hover state.
            QCursor::setPos(
                pointerStays ? button->mapToGlobal(QPoint(5, 5)) : menu.mapToGlobal(menu.rect().center()));
            menu.close();
        });
        closer.start(10);
        if (byKey) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
        } else {
            // A press without a release is enough, since InstantPopup opens the menu on the press.
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        }
        // Proves that the menu really opened; otherwise the colour check could pass without
        // testing anything.
        QVERIFY(shown);
        QCOMPARE(shownColour(*button), pointerStays ? Over : Up);
    }

    void hoverFollowsEnterAndLeave()
    {
        CSkinButton button("all");
        hover(button, true);
        QCOMPARE(shownColour(button), Over);
        hover(button, false);
        QCOMPARE(shownColour(button), Up);
    }

    void sizeAndMarginsFromTheSkin()
    {
        CSkinButton button("all");
        // Minimum and maximum are both the image size, so a layout cannot stretch the button.
        QCOMPARE(button.minimumSize(), QSize(30, 20));
        QCOMPARE(button.maximumSize(), QSize(30, 20));
        QCOMPARE(button.marginLeft(), 7);
        // ParentResize() reads the parent's rectangle from r and overwrites it with the button's
        // own: the margins (7, 3) and the size 30 x 20.
        QRect r(0, 0, 300, 200);
        button.ParentResize(r);
        QCOMPARE(r, QRect(7, 3, 30, 20));

        // A section that the skin lacks gives an empty button, not a default size.
        CSkinButton missing("no_such_section");
        QCOMPARE(missing.size(), QSize(0, 0));
    }

    void ownPixmapSurvivesSkinChange()
    {
        CSkinButton button("all");
        QPixmap own(12, 8);
        own.fill(Qt::magenta);
        // Set with false, the pixmap stays through OnSkinChanged() and serves the pressed and
        // disabled states too.
        button.setButtonPixmap(own, false, 0);
        QCOMPARE(button.size(), QSize(12, 8));
        button.OnSkinChanged();
        QCOMPARE(button.size(), QSize(12, 8));
        button.setDown(true);
        QCOMPARE(shownColour(button), QColor(Qt::magenta));
        button.setDown(false);
        button.setEnabled(false);
        QCOMPARE(shownColour(button), QColor(Qt::magenta));

        // Replacing one state and letting the skin back in.
        QPixmap down(12, 8);
        down.fill(Qt::cyan);
        // Set with true, the replacement lasts only until the next OnSkinChanged(), after which
        // the pressed button shows the skin's image again.
        button.setButtonPixmap(down, true, 2);
        button.setEnabled(true);
        button.setDown(true);
        QCOMPARE(shownColour(button), QColor(Qt::cyan));
        button.OnSkinChanged();
        QCOMPARE(shownColour(button), Down);
    }

    void transparentPartsAreNotTheButton()
    {
        QWidget window;
        window.resize(100, 100);
        // Declared after the window, so it is destroyed first and the parent does not delete an
        // object on the stack.
        CSkinButton button("shaped", &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing the window may give the button the focus, and the frame would then be part of
        // the mask checked next.
        button.clearFocus();
        QTRY_VERIFY(!button.mask().isEmpty());
        // Columns 2 and 3 are in the transparent half, column 15 in the opaque half that starts at
        // 10.
        QVERIFY(!button.mask().contains(QPoint(2, 5)));
        QVERIFY(!button.mask().contains(QPoint(3, 5)));
        QVERIFY(button.mask().contains(QPoint(15, 5)));
        // With the keyboard focus the frame belongs to the button too, so it
        // shows round a shape that does not fill the button.
        QApplication::setActiveWindow(&window);
        button.setFocus();
        QTRY_VERIFY(button.hasFocus());
        // The frame adds (2, 5) to the mask but not (3, 5), so the focus does not simply make the
        // whole rectangle part of the button.
        QVERIFY(button.mask().contains(QPoint(2, 5)));
        QVERIFY(!button.mask().contains(QPoint(3, 5)));
        QVERIFY(button.mask().contains(QPoint(15, 5)));
        button.clearFocus();
        // Checked without waiting: the mask must already be updated when clearFocus() returns.
        QVERIFY(!button.mask().contains(QPoint(2, 5)));
    }

    void clicked2NamesTheButton()
    {
        CSkinButton button("all");
        QSignalSpy spy(&button, &CSkinButton::clicked2);
        button.click();
        QCOMPARE(spy.count(), 1);
        // The signal's first argument is the clicked button itself, so one slot can serve several
        // buttons.
        QCOMPARE(spy.at(0).at(0).value<CSkinButton *>(), &button);
    }
};

QTEST_MAIN(TestSkinButton)
#include "tst_skinbutton.moc"
