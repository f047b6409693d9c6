#include <QtTest>

#include "skin/CSkinEdit.h"
#include "skin/CSkinRichEdit.h"
#include "tests/skin/SkinFixture.h"

// 0x00BBGGRR 0x00336699 is RGB(0x99, 0x66, 0x33).
static const QColor SkinBrown(0x99, 0x66, 0x33);

class TestSkinEdits : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    void initTestCase()
    {
        QVERIFY(m_skin.install("LONG(edit\\background_color, 3368601) STRING(edit\\font_name, \"DejaVu Sans\")"
                               "LONG(edit\\font_size, 13) LONG(edit\\offcet_left, 4) LONG(edit\\offcet_right, 4)\n"
                               "LONG(nosize\\background_color, 3368601) STRING(nosize\\font_name, \"DejaVu Serif\")\n"));
    }

    void lineEdit()
    {
        CSkinEdit edit("edit");
        QVERIFY(!edit.hasFrame());
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            QCOMPARE(edit.palette().color(group, QPalette::Base), SkinBrown);
        QCOMPARE(edit.font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(edit.font().pointSize(), 13);
        QVERIFY(!edit.font().bold() && !edit.font().italic());
        // Both side margins: it stretches with its parent.
        QRect r(0, 0, 300, 200);
        edit.ParentResize(r);
        QCOMPARE(r.left(), 4);
        QCOMPARE(r.right(), 295);
        QVERIFY(showsColour(&edit, SkinBrown));
    }

    void richEdit()
    {
        CSkinRichEdit edit("edit");
        for (const QPalette::ColorRole role : { QPalette::Base, QPalette::Window, QPalette::Button }) {
            for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
                QCOMPARE(edit.palette().color(group, role), SkinBrown);
        }
        QCOMPARE(edit.currentFont().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(edit.currentFont().pointSize(), 13);
        edit.resize(100, 60);
        QVERIFY(showsColour(&edit, SkinBrown));
    }

    // A font needs both a name and a size; otherwise the toolkit's font stays.
    void incompleteFontKeepsTheToolkitsFont()
    {
        const QFont toolkit = QApplication::font();
        CSkinEdit edit("nosize");
        QCOMPARE(edit.font().family(), toolkit.family());
        CSkinRichEdit rich("nosize");
        QCOMPARE(rich.currentFont().family(), toolkit.family());
    }
};

QTEST_MAIN(TestSkinEdits)
#include "tst_skinedits.moc"
