#include <QtTest>

#include "skin/CMainMenu.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"

class TestSkinMenus : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin.image(QStringLiteral("b.png"), solidImage(24, 16, Qt::blue));
        // 0x00BBGGRR 0x00204080 is RGB(0x80, 0x40, 0x20).
        QVERIFY(m_skin.install("IMAGE b = \"b.png\"\n"
                               "SUBIMAGE(file\\button_up, b, RECT(0,0,23,15))\n"
                               "SUBIMAGE(edit\\button_up, b, RECT(0,0,19,15))\n"
                               "LONG(bar\\background_color, 2113664)\n"
                               "LONG(popup_menu\\background_color, 2113664)\n"));
    }

    void buttonsSideBySide()
    {
        CMainMenu bar("bar");
        CSkinButton *file = bar.addButton("file");
        CSkinButton *edit = bar.addButton("edit");
        QCOMPARE(bar.buttons(), QList<CSkinButton *>({ file, edit }));
        QCOMPARE(file->parentWidget(), &bar);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(file->geometry(), QRect(0, 0, 24, 16));
        QCOMPARE(edit->geometry(), QRect(24, 0, 20, 16)); // no spacing
        QCOMPARE(bar.palette().color(QPalette::Window), QColor(0x80, 0x40, 0x20));
    }

    void clickEmitsOnceWithTheButton()
    {
        CMainMenu bar("bar");
        bar.addButton("file");
        CSkinButton *edit = bar.addButton("edit");
        QSignalSpy spy(&bar, &CMainMenu::OnMenuClicked);
        edit->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<CSkinButton *>(), edit);
    }

    void buttonsWithoutImagesHaveNoSize()
    {
        CMainMenu bar("bar");
        CSkinButton *button = bar.addButton("missing");
        QCOMPARE(button->size(), QSize(0, 0));
        QVERIFY(showsColour(&bar, QColor(0x80, 0x40, 0x20)) || bar.size().isEmpty());
        QCOMPARE(bar.palette().color(QPalette::Window), QColor(0x80, 0x40, 0x20));
    }

    void popupMenuTakesTheColour()
    {
        CSkinPopupMenu menu("popup_menu", nullptr, "menu");
        menu.addAction(QStringLiteral("Send message"));
        menu.addAction(QStringLiteral("Remove"));
        QCOMPARE(menu.objectName(), QStringLiteral("menu"));
        menu.resize(menu.sizeHint());
        QVERIFY(showsColour(&menu, QColor(0x80, 0x40, 0x20)));
    }
};

QTEST_MAIN(TestSkinMenus)
#include "tst_skinmenus.moc"
