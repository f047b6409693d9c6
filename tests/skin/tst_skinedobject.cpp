/*
 * Checks how a skinned object takes margins, images, numbers and strings from its own section of
 * the current skin. The usual path is to write a skin into a temporary folder, load it, make it
 * current and then ask an object built with a section name. The current skin is shared by the
 * whole program, while each loaded skin belongs to the test that made it. Margins reach the object
 * only through OnSkinChanged(), whereas images and values are looked up at the time of the call.
 */
#include <QtTest>

#include "Common/StatusUtils.h"
#include "skin/CSkinedObject.h"
#include "skin/CurrentSkin.h"
#include "tests/skin/TestSkinFolder.h"

#include <QBitmap>

namespace
{

// Adds nothing but the inherited constructors, so the tests exercise the base class without a
// widget.
struct Placed : CSkinedObject {
    using CSkinedObject::CSkinedObject;
};

} // namespace

class TestSkinedObject : public QObject
{
    Q_OBJECT
private slots:
    // The skin is held by a local smart pointer and ends with its test, so the pointer to it is
    // cleared before the next test starts. readsItsOwnSection() also relies on starting with no
    // current skin.
    void cleanup() { setCurrentSkin(nullptr); }

    void placesChildByMargins_data()
    {
        QTest::addColumn<QByteArray>("margins"); // LONG statements of section child
        QTest::addColumn<QRect>("expected");
        // A child 80 x 20 inside a 300 x 200 parent.
        QTest::newRow("left only") << QByteArray("LONG(child\\offcet_left, 10) LONG(child\\offcet_top, 5)")
                                   << QRect(QPoint(10, 5), QPoint(89, 24));
        // The child keeps its size and is measured from the far edge: right is 299 - 10 = 289 and
        // left is 289 - 79 = 210; bottom is 199 - 5 = 194 and top is 194 - 19 = 175.
        QTest::newRow("right only") << QByteArray(
            "LONG(child\\offcet_right, 10) LONG(child\\offcet_bottom, 5)")
                                    << QRect(QPoint(210, 175), QPoint(289, 194));
        QTest::newRow("both stretch")
            << QByteArray("LONG(child\\offcet_left, 10) LONG(child\\offcet_right, 10)"
                          "LONG(child\\offcet_top, 5) LONG(child\\offcet_bottom, 5)")
            << QRect(QPoint(10, 5), QPoint(289, 194));
        // Without margins the wanted 80 x 20 is not used at all.
        QTest::newRow("none: at 0 with extent 1") << QByteArray() << QRect(0, 0, 1, 1);
    }

    void placesChildByMargins()
    {
        QFETCH(QByteArray, margins);
        QFETCH(QRect, expected);
        TestSkinFolder folder;
        const auto skin = folder.load(margins);
        setCurrentSkin(skin.get());
        Placed child("child");
        child.OnSkinChanged();
        QRect r(0, 0, 300, 200);
        child.CalcGeometry(r, 80, 20);
        QCOMPARE(r, expected);
        // Laying out again at the size it got gives the same place: one-sided
        // margins never change the child's size.
        QRect again(0, 0, 300, 200);
        // For "right only" this passes 80 x 20 again; for "both stretch" it passes 280 x 190,
        // which the two margins give anyway.
        child.CalcGeometry(again, r.width(), r.height());
        if (expected.width() != 1)
            QCOMPARE(again, expected);
    }

    void marginsAreReadOnlyBySkinChange()
    {
        TestSkinFolder folder;
        const auto skin
            = folder.load("LONG(w\\offcet_top, 1) LONG(w\\offcet_left, 2) LONG(w\\offcet_right, 3)"
                          "LONG(w\\offcet_bottom, 4)");
        setCurrentSkin(skin.get());
        Placed object("w");
        // The skin is already current here, yet the margin stays 0 until OnSkinChanged() reads it.
        QCOMPARE(object.marginLeft(), 0);
        object.OnSkinChanged();
        QCOMPARE(object.marginTop(), 1);
        QCOMPARE(object.marginLeft(), 2);
        QCOMPARE(object.marginRight(), 3);
        QCOMPARE(object.marginBottom(), 4);
        QCOMPARE(object.GetSection(), QStringLiteral("w"));
    }

    void readsItsOwnSection()
    {
        TestSkinFolder folder;
        folder.writeImage(QStringLiteral("p.png"), coordinateImage(10, 10));
        // RECT includes its last column and row, so (0,0,3,2) is 4 x 3 pixels. Section other
        // repeats font_size with a different value to show that the lookup keeps to section w.
        const auto skin
            = folder.load("IMAGE p = \"p.png\" SUBIMAGE(w\\background, p, RECT(0,0,3,2))"
                          "LONG(w\\font_size, 9) STRING(w\\font_name, \"Sans\") LONG(other\\font_size, 1)");
        Placed object("w");
        QImage image;
        object.GetImage(image, "background");
        QVERIFY(image.isNull()); // no current skin yet
        QCOMPARE(object.GetLong("font_size"), 0);

        setCurrentSkin(skin.get());
        object.GetImage(image, "background");
        QCOMPARE(image.size(), QSize(4, 3));
        QCOMPARE(object.GetLong("font_size"), 9);
        QCOMPARE(object.GetString("font_name"), QStringLiteral("Sans"));
        QVERIFY(object.GetString("caption").isEmpty());
    }

    void pixmapKeepsTheShape()
    {
        QImage shape(8, 8, QImage::Format_ARGB32);
        shape.fill(Qt::transparent);
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 8; ++y)
                shape.setPixel(x, y, qRgba(200, 10, 10, 255));
        }
        TestSkinFolder folder;
        folder.writeImage(QStringLiteral("s.png"), shape);
        const auto skin = folder.load("IMAGE s = \"s.png\" SUBIMAGE(b\\button_up, s, RECT(0,0,7,7))");
        setCurrentSkin(skin.get());
        Placed button("b");
        QPixmap pixmap;
        QVERIFY(button.GetPixmap(pixmap, "button_up"));
        const QImage mask = pixmap.mask().toImage();
        QCOMPARE(mask.size(), QSize(8, 8));
        // Set bits are the opaque half.
        QVERIFY(mask.pixelIndex(1, 1) != mask.pixelIndex(6, 1));
        // The mask is compared with itself, so the test does not depend on which index stands for
        // opaque. Column 3 is the last opaque one.
        QCOMPARE(mask.pixelIndex(1, 1), mask.pixelIndex(3, 7));
        QCOMPARE(mask.pixelIndex(6, 1), mask.pixelIndex(7, 7));

        QPixmap none;
        // An image the skin lacks still returns true; only the null pixmap tells the caller that
        // there is none.
        QVERIFY(button.GetPixmap(none, "button_down"));
        QVERIFY(none.isNull());
    }

    void currentSkinFeedsTheStatusIcons()
    {
        TestSkinFolder folder;
        folder.writeImage(QStringLiteral("s.png"), coordinateImage(32, 16));
        const auto skin = folder.load("IMAGE s = \"s.png\" SUBIMAGE(icons\\icq_away, s, RECT(16,0,31,15))");
        setCurrentSkin(skin.get());
        QCOMPARE(currentSkin(), skin.get());
        QCOMPARE(loadSkinIcon(QStringLiteral("icq_away")).pixel(0, 0), coordinateImage(32, 16).pixel(16, 0));
        setCurrentSkin(nullptr);
        // Even an icon that was found a moment ago must be gone once no skin is current.
        QVERIFY(loadSkinIcon(QStringLiteral("icq_away")).isNull());
    }
};

QTEST_MAIN(TestSkinedObject)
#include "tst_skinedobject.moc"
