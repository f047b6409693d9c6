/*
 * Builds a CBtnScrollView from a generated skin.ini and checks its buttons, its scrolling and what
 * a click does. Each test installs its own InstalledSkin before it creates the view, because the
 * view takes its buttons, colour and spacing from the current skin. Declared in that order, the
 * view is also destroyed before the skin. The link test puts a FakeDesktop in place, which records
 * the opened addresses and message boxes.
 */
#include <QtTest>

#include "skin/BtnScrollView.h"
#include "skin/CSkinScrollButton.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/skin/SkinFixture.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace
{

// A skin whose toolbar lists the given children; every link section a, b, c
// and nourl has a 30 x 30 picture, a, b and c also a url and a tooltip.
QByteArray toolbarSkin(const QByteArray &children)
{
    QByteArray ini = "IMAGE i = \"i.png\"\n"
                     "LONG(main_tollbar\\toolbar_spacing, 4) LONG(main_tollbar\\background_color, 8421376)\n"
                     "SUBIMAGE(main_toolbar_scroll_up\\button_up, i, RECT(0,0,19,9))\n"
                     "SUBIMAGE(main_toolbar_scroll_down\\button_up, i, RECT(0,0,19,9))\n"
                     "STRING(main_tollbar\\children_objects, \""
        + children + "\")\n";
    for (const char *section : { "a", "b", "c", "nourl" }) {
        const QByteArray s(section);
        // The cut 0 to 29 counts both ends, so it needs the whole 30 x 30 picture that install
        // writes.
        ini += "SUBIMAGE(" + s + "\\button_up, i, RECT(0,0,29,29))\n";
        if (s != "nourl")
            ini += "STRING(" + s + "\\url, \"http://example.com/" + s + "\") STRING(" + s
                + "\\tooltip, \"Go to " + s + "\")\n";
    }
    return ini;
}

// The section names in button order, so that one comparison checks the number, the order and the
// identity of the buttons.
QStringList sections(CBtnScrollView &view)
{
    QStringList list;
    for (CSkinScrollButton *button : view.buttons())
        list << button->GetSection();
    return list;
}

} // namespace

class TestBtnScrollView : public QObject
{
    Q_OBJECT

    static bool install(InstalledSkin &skin, const QByteArray &children)
    {
        // The picture has to be on disk before install, which loads the skin at once.
        skin.image(QStringLiteral("i.png"), solidImage(30, 30, Qt::darkYellow));
        return skin.install(toolbarSkin(children));
    }

private slots:
    void init() { failOnQtWarnings(); }
    void buttonsFromTheSkin_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty name dropped") << QByteArray("a|b||c") << QStringList({ "a", "b", "c" });
        QTest::newRow("leading and trailing bars") << QByteArray("|c|a|") << QStringList({ "c", "a" });
        QTest::newRow("none") << QByteArray() << QStringList();
    }

    void buttonsFromTheSkin()
    {
        QFETCH(QByteArray, children);
        QFETCH(QStringList, expected);
        InstalledSkin skin;
        QVERIFY(install(skin, children));
        CBtnScrollView view("main_tollbar");
        view.resize(60, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(sections(view), expected);
        // Three buttons need 98 pixels at most and the window is 300 high, so neither scroll
        // button is wanted.
        QVERIFY(!view.scrollUpButton()->isVisibleTo(&view));
        QVERIFY(!view.scrollDownButton()->isVisibleTo(&view));
        // A skin change builds the buttons again, never twice.
        view.OnSkinChanged();
        QCOMPARE(sections(view), expected);
        for (CSkinScrollButton *button : view.buttons())
            QCOMPARE(button->parentWidget(), view.vBox());
    }

    void scrollButtonsWhenTheButtonsDoNotFit()
    {
        InstalledSkin skin;
        QVERIFY(install(skin, "a|b|c"));
        CBtnScrollView view("main_tollbar");
        view.resize(60, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Three buttons of 30 and two gaps of 4 make 98; the scroll range further down is derived
        // from this height.
        QCOMPARE(view.vBox()->height(), 3 * 30 + 2 * 4);
        QVERIFY(!view.scrollDownButton()->isVisibleTo(&view));

        view.resize(60, 60); // the scroll view is 44 high
        QCOMPARE(view.scrollView()->size(), QSize(60, 44));
        QVERIFY(view.scrollUpButton()->isVisibleTo(&view));
        QVERIFY(view.scrollDownButton()->isVisibleTo(&view));
        // The scroll buttons are 20 x 10, so they cover x 6 to 25 and 28 to 47 without touching,
        // and y 48 to 57 below the 44 pixel scroll view.
        QCOMPARE(view.scrollUpButton()->pos(), QPoint(60 / 4 - 9, 48));
        QCOMPARE(view.scrollDownButton()->pos(), QPoint(60 / 4 + 13, 48));

        QScrollBar *bar = view.scrollView()->verticalScrollBar();
        // The range is what does not fit: 98 - 44 = 54.
        QCOMPARE(bar->maximum(), 98 - 44);
        // A step is 20 pixels: 20, 40, then 54, because the bar stops at its maximum instead of
        // reaching 60. One step up from there gives 34.
        view.ScrollDown();
        QCOMPARE(bar->value(), 20);
        view.ScrollDown();
        view.ScrollDown();
        QCOMPARE(bar->value(), 54); // the contents end
        view.ScrollUp();
        QCOMPARE(bar->value(), 34);
    }

    void holdingScrollDownRepeats()
    {
        InstalledSkin skin;
        // Six buttons are 6 * 30 + 5 * 4 = 200 high, which leaves 156 to scroll in a 44 pixel
        // view. That takes eight steps of 20, so a press that acted only once could not reach the
        // end.
        QVERIFY(install(skin, "a|b|c|a|b|c"));
        CBtnScrollView view("main_tollbar");
        view.resize(60, 60);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.scrollDownButton()->autoRepeat());
        QScrollBar *bar = view.scrollView()->verticalScrollBar();
        QTest::mousePress(view.scrollDownButton(), Qt::LeftButton);
        // QTRY_COMPARE runs the event loop while it waits, which lets the repeat timer of the held
        // button fire.
        QTRY_COMPARE(bar->value(), bar->maximum());
        QTest::mouseRelease(view.scrollDownButton(), Qt::LeftButton);
    }

    void linkButtonsOpenTheirAddress()
    {
        FakeDesktop desktop;
        InstalledSkin skin;
        QVERIFY(install(skin, "a|nourl"));
        CBtnScrollView view("main_tollbar");
        QSignalSpy spy(&view, &CBtnScrollView::OnButtonClicked);
        const QList<CSkinScrollButton *> buttons = view.buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->toolTip(), QStringLiteral("Go to a"));
        QVERIFY(buttons.at(1)->toolTip().isEmpty());

        buttons.at(0)->click();
        QCOMPARE(desktop.openedUrls, QList<QUrl>({ QUrl(QStringLiteral("http://example.com/a")) }));
        QCOMPARE(spy.count(), 1);
        // The signal carries a CSkinButton pointer, so the argument is read as that type and not
        // as CSkinScrollButton.
        QCOMPARE(spy.at(0).at(0).value<CSkinButton *>(), buttons.at(0));

        // No address: the empty one fails to open, with the usual error box.
        buttons.at(1)->click();
        // Both lists outlive the first click: openedUrls still holds only that address, while the
        // single entry in calls is the new error box.
        QCOMPARE(desktop.openedUrls.size(), 1);
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Critical);
        QVERIFY(desktop.lastCall().caption.endsWith(QLatin1String("URL error")));
    }

    void backgroundAndSpacing()
    {
        InstalledSkin skin;
        QVERIFY(install(skin, "a|b"));
        CBtnScrollView view("main_tollbar");
        // 0x00BBGGRR 8421376 = 0x00808000: RGB(0, 0x80, 0x80).
        const QColor colour(0, 0x80, 0x80);
        // The colour is asked for on the view, the box with the buttons and the viewport between
        // them, since each has its own palette.
        QCOMPARE(view.palette().color(QPalette::Window), colour);
        QCOMPARE(view.vBox()->palette().color(QPalette::Window), colour);
        QCOMPARE(view.scrollView()->viewport()->palette().color(QPalette::Window), colour);
        QCOMPARE(view.vBox()->layout()->spacing(), 4);
    }
};

QTEST_MAIN(TestBtnScrollView)
#include "tst_btnscrollview.moc"
