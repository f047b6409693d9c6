/*
 * Checks the two skinned edit widgets against one skin, installed before the first test and held
 * by a member for the whole run. Section edit gives a colour, a complete font and side margins,
 * while section nosize gives a font name without a size for the fallback case. Each test builds
 * fresh widgets from a section name, then reads back their palette, font, geometry or painted
 * colours.
 */
#include <QtTest>

#include "skin/CSkinEdit.h"
#include "skin/CSkinRichEdit.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"

// 0x00BBGGRR 0x00336699 is RGB(0x99, 0x66, 0x33).
static const QColor SkinBrown(0x99, 0x66, 0x33);

class TestSkinEdits : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        // 3368601 is 0x00336699 in decimal, so both sections ask for SkinBrown.
        QVERIFY(m_skin.install(
            "LONG(edit\\background_color, 3368601) STRING(edit\\font_name, \"DejaVu Sans\")"
            "LONG(edit\\font_size, 13) LONG(edit\\offcet_left, 4) LONG(edit\\offcet_right, 4)\n"
            "LONG(nosize\\background_color, 3368601) STRING(nosize\\font_name, \"DejaVu Serif\")\n"));
    }

    void lineEdit()
    {
        CSkinEdit edit("edit");
        QVERIFY(!edit.hasFrame());
        // Qt keeps a separate colour for each group; with only the active one set, the edit would
        // change colour when disabled or when its window is deactivated.
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            QCOMPARE(edit.palette().color(group, QPalette::Base), SkinBrown);
        QCOMPARE(edit.font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(edit.font().pointSize(), 13);
        QVERIFY(!edit.font().bold() && !edit.font().italic());
        // Both side margins: it stretches with its parent.
        QRect r(0, 0, 300, 200);
        edit.ParentResize(r);
        QCOMPARE(r.left(), 4);
        // The right edge of a QRect is inclusive: the parent ends at 299, and 299 - 4 = 295.
        QCOMPARE(r.right(), 295);
        QVERIFY(showsColour(&edit, SkinBrown));
    }

    void richEdit()
    {
        CSkinRichEdit edit("edit");
        for (const QPalette::ColorRole role : { QPalette::Base, QPalette::Window, QPalette::Button }) {
            for (const QPalette::ColorGroup group :
                { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
                QCOMPARE(edit.palette().color(group, role), SkinBrown);
        }
        // A text edit keeps a current character format besides the widget's own font, and
        // currentFont() reads that format.
        QCOMPARE(edit.currentFont().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(edit.currentFont().pointSize(), 13);
        edit.resize(100, 60);
        QVERIFY(showsColour(&edit, SkinBrown));
    }

    // The edits show the keyboard focus with a frame in their background
    // colour inverted.
    void focusShowsAFrame()
    {
        QWidget window;
        auto *line = new CSkinEdit("edit", &window);
        auto *rich = new CSkinRichEdit("edit", &window);
        line->setGeometry(0, 0, 100, 24);
        rich->setGeometry(0, 30, 100, 60);
        window.show();
        QApplication::setActiveWindow(&window);
        // SkinBrown is (153, 102, 51), so the frame colour is (102, 153, 204).
        const QColor inverted(255 - SkinBrown.red(), 255 - SkinBrown.green(), 255 - SkinBrown.blue());
        line->setFocus();
        QTRY_VERIFY(line->hasFocus());
        QVERIFY(showsColour(line, inverted));
        QVERIFY(!showsColour(rich, inverted));
        rich->setFocus();
        QTRY_VERIFY(rich->hasFocus());
        QVERIFY(!showsColour(line, inverted));
        QVERIFY(showsColour(rich, inverted));
    }

    // A font needs both a name and a size; otherwise the toolkit's font stays.
    void incompleteFontKeepsTheToolkitsFont()
    {
        const QFont toolkit = QApplication::font();
        // This section names DejaVu Serif without a size, so that name must not be applied on its
        // own.
        CSkinEdit edit("nosize");
        QCOMPARE(edit.font().family(), toolkit.family());
        CSkinRichEdit rich("nosize");
        QCOMPARE(rich.currentFont().family(), toolkit.family());
    }
};

QTEST_MAIN(TestSkinEdits)
#include "tst_skinedits.moc"
