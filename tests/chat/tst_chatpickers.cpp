/*
 * Clicks on the colour strip and the emoticon picker with a simulated mouse and checks what comes
 * back through signals, return values and widget state. The strip tests install a skin built from
 * a small generated picture, so the expected colour follows from the clicked pixel; the picker
 * tests use the default skin. In each test OnSkinChanged() runs before the widget is measured or
 * clicked. select() blocks until a choice is made, so the click that ends it is queued on a timer
 * beforehand.
 */
#include <QtTest>

#include "chat/CColorSelectWindow.h"
#include "chat/CSmileWindow.h"
#include "skin/CSkinButton.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/DefaultSkin.h"
#include "tests/skin/SkinFixture.h"

namespace
{

// A strip picture with one colour per quarter.
QImage quarters()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    const QColor colours[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(10, 20, 30) };
    // Dividing the column by ten picks the colour: 5 / 10 = 0 is red, 15 / 10 = 1 green, 25 / 10 =
    // 2 blue and 39 / 10 = 3 the dark last quarter. The click rows of colourStrip_data() rely on
    // these borders.
    for (int x = 0; x < 40; ++x) {
        for (int y = 0; y < 20; ++y)
            image.setPixelColor(x, y, colours[x / 10]);
    }
    return image;
}

} // namespace

class TestChatPickers : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnQtWarnings(); }
    void colourStrip_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("button");
        QTest::addColumn<QColor>("colour"); // invalid: nothing picked
        QTest::addColumn<bool>("nameColour");
        QTest::newRow("left") << QPoint(5, 5) << int(Qt::LeftButton) << QColor(255, 0, 0) << false;
        QTest::newRow("right") << QPoint(15, 5) << int(Qt::RightButton) << QColor(0, 255, 0) << true;
        QTest::newRow("middle counts as left")
            << QPoint(25, 19) << int(Qt::MiddleButton) << QColor(0, 0, 255) << false;
        QTest::newRow("last pixel") << QPoint(39, 19) << int(Qt::LeftButton) << QColor(10, 20, 30) << false;
        // The picture's columns end at 39, so 40 is the first one beside it. The invalid colour
        // sends the test down its branch for nothing picked.
        QTest::newRow("outside") << QPoint(40, 5) << int(Qt::LeftButton) << QColor() << false;
    }
    void colourStrip()
    {
        QFETCH(QPoint, at);
        QFETCH(int, button);
        QFETCH(QColor, colour);
        QFETCH(bool, nameColour);
        InstalledSkin skin;
        skin.image(QStringLiteral("strip.png"), quarters());
        // The corners are inclusive: 0 to 39 and 0 to 19 cover the whole 40 by 20 picture, as the
        // row that clicks (39, 19) needs.
        QVERIFY(skin.install("IMAGE s = \"strip.png\"\n"
                             "SUBIMAGE(color_gradient\\background, s, RECT(0,0,39,19))\n"));
        QWidget parent;
        parent.resize(60, 60);
        CColorSelectWindow strip("color_gradient", &parent);
        strip.OnSkinChanged();
        // Wider than its picture, so a click beside the picture reaches it.
        strip.setFixedSize(50, 20);
        QCOMPARE(strip.cursor().shape(), Qt::CrossCursor);
        QCOMPARE(strip.toolTip(),
            QStringLiteral("Left Click to change font color, Right Click to change name color"));
        QSignalSpy spy(&strip, &CColorSelectWindow::OnColorChanged);
        QTest::mouseClick(&strip, Qt::MouseButton(button), Qt::NoModifier, at);
        // Returns early because without a signal there is no spy.at(0) to read.
        if (!colour.isValid()) {
            QCOMPARE(spy.count(), 0);
            QVERIFY(!strip.lastColor().isValid());
            return;
        }
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QColor>(), colour);
        QCOMPARE(spy.at(0).at(1).toBool(), nameColour);
        QCOMPARE(strip.lastColor(), colour);
    }

    void colourStripFollowsTheSkin()
    {
        InstalledSkin first;
        first.image(QStringLiteral("strip.png"), solidImage(20, 10, QColor(1, 2, 3)));
        QVERIFY(first.install(
            "IMAGE s = \"strip.png\"\nSUBIMAGE(color_gradient\\background, s, RECT(0,0,19,9))\n"));
        CColorSelectWindow strip("color_gradient");
        strip.OnSkinChanged();
        QSignalSpy spy(&strip, &CColorSelectWindow::OnColorChanged);
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        InstalledSkin second;
        second.image(QStringLiteral("strip.png"), solidImage(20, 10, QColor(200, 100, 50)));
        // Both skins use the same picture name, section and size, so only the pixels differ. A
        // strip that kept its first picture would report (1, 2, 3) twice.
        QVERIFY(second.install(
            "IMAGE s = \"strip.png\"\nSUBIMAGE(color_gradient\\background, s, RECT(0,0,19,9))\n"));
        strip.OnSkinChanged();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<QColor>(), QColor(1, 2, 3));
        QCOMPARE(spy.at(1).at(0).value<QColor>(), QColor(200, 100, 50));
    }

    void emoticonGrid()
    {
        DefaultSkin skin;
        QVERIFY(skin.skin());
        CSmileWindow picker("smile_dialog");
        picker.OnSkinChanged();
        QVERIFY(picker.windowFlags() & Qt::Popup);
        for (int i = 0; i < CSmileWindow::Count; ++i) {
            // Six buttons stand in a row, 19 pixels apart from a margin of 4. Button 7 is in
            // column 1 of row 1, so both coordinates are 4 + 19 = 23; its section counts from one
            // and is image_e08.
            QCOMPARE(picker.button(i)->pos(), QPoint(4 + 19 * (i % 6), 4 + 19 * (i / 6)));
            QCOMPARE(picker.button(i)->GetSection(),
                QStringLiteral("image_e%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        }
        QCOMPARE(picker.button(7)->pos(), QPoint(23, 23));
        QVERIFY(picker.minimizeButton()->isHidden());
        QVERIFY(picker.maximizeButton()->isHidden());
        QVERIFY(picker.closeButton()->isHidden());
        // The picker is not dragged by its title.
        QVERIFY(!picker.isInCaption(picker.x() + 10, picker.y() + 2));
    }

    void selectReturnsTheChosenName()
    {
        DefaultSkin skin;
        CSmileWindow picker("smile_dialog");
        picker.OnSkinChanged();
        QSignalSpy chosen(&picker, &CSmileWindow::SelectSmile);
        // The zero timer fires once select() runs its event loop, so the click lands while the
        // picker waits for it.
        QTimer::singleShot(0, this, [&] { QTest::mouseClick(picker.button(7), Qt::LeftButton); });
        QCOMPARE(picker.select(100, 80), QStringLiteral("image_e08"));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("image_e08"));
    }

    void clickOutsideReturnsNothing()
    {
        DefaultSkin skin;
        CSmileWindow picker("smile_dialog");
        picker.OnSkinChanged();
        QTimer::singleShot(0, this, [&] {
            // A press on the picker's own background does nothing...
            QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            QVERIFY(picker.isVisible());
            // ...one beyond its frame ends the choice.
            QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(picker.width() + 30, 5));
        });
        // An empty name is how the caller learns that nothing was chosen.
        QCOMPARE(picker.select(100, 80), QString());
    }
};

QTEST_MAIN(TestChatPickers)
#include "tst_chatpickers.moc"
