#include <QtTest>

#include "skin/CMainMenu.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/SkinFixture.h"

#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace
{

// A menu of two items; the items taken are kept in taken.
CSkinPopupMenu *twoItemMenu(QWidget *parent, const char *name, QStringList *taken)
{
    auto *menu = new CSkinPopupMenu("popup_menu", parent, name);
    for (const char *item : { "&First", "&Second" }) {
        QAction *action = menu->addAction(QString::fromLatin1(name) + QLatin1Char(' ') + item);
        QObject::connect(action, &QAction::triggered, menu, [taken, action] { *taken << action->text(); });
    }
    return menu;
}

// A window with a menu bar of four menus (the second button shares the
// first's menu, as the status picture and its arrow do), a list and a text
// field, as the contact list's window has them.
struct MenuWindow {
    QWidget window;
    CMainMenu *bar = new CMainMenu("bar", &window);
    QTreeWidget *list = new QTreeWidget(&window);
    QLineEdit *edit = new QLineEdit(&window);
    QList<CSkinPopupMenu *> menus;
    QStringList taken;

    MenuWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addWidget(list);
        layout->addWidget(edit);
        new QTreeWidgetItem(list, QStringList { QStringLiteral("row") });
        const char *const names[] = { "status", "file", "edit", "view", "help" };
        for (const char *name : names) {
            CSkinPopupMenu *menu = twoItemMenu(&window, name, &taken);
            if (menu->objectName() == QLatin1String("help")) {
                // A first item with a submenu, as File's Sign In.
                auto *start = new CSkinPopupMenu("popup_menu", menu, "start");
                start->addAction(QStringLiteral("inner"));
                menu->insertMenu(menu->actions().constFirst(), start)->setText(QStringLiteral("&Start"));
            }
            if (menu->objectName() == QLatin1String("view")) {
                auto *more = new CSkinPopupMenu("popup_menu", menu, "more");
                QAction *inner = more->addAction(QStringLiteral("inner"));
                QObject::connect(
                    inner, &QAction::triggered, more, [this] { taken << QStringLiteral("inner"); });
                menu->addMenu(more)->setText(QStringLiteral("&More"));
            }
            menus << menu;
        }
        const auto button = [this](const char *section, QMenu *menu) {
            CSkinButton *added = bar->addButton(section);
            added->setMenu(menu);
            added->setPopupMode(QToolButton::InstantPopup);
            return added;
        };
        button("file", menus.at(0));
        button("edit", menus.at(0));
        bar->setAccelerator(button("file", menus.at(1)), Qt::Key_F);
        bar->setAccelerator(button("edit", menus.at(2)), Qt::Key_E);
        bar->setAccelerator(button("file", menus.at(3)), Qt::Key_V);
        bar->setAccelerator(button("edit", menus.at(4)), Qt::Key_H);
        // A button whose menu is not set (yet): no neighbour, no menu.
        bar->setAccelerator(bar->addButton("file"), Qt::Key_N);
    }
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
};

// Presses the keys that open a menu: a key, "Alt" alone, "Alt held+" a
// letter (Alt down, the letter, Alt up, as a keyboard sends it) or "Alt+"
// a letter.
void pressOpening(QWidget *widget, const QString &opening)
{
    if (opening == QLatin1String("Alt")) {
        QTest::keyPress(widget, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(widget, Qt::Key_Alt);
    } else if (opening.startsWith(QLatin1String("Alt held+"))) {
        QTest::keyPress(widget, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(widget, Qt::Key(opening.back().unicode()), Qt::AltModifier);
        QTest::keyRelease(widget, Qt::Key_Alt);
    } else if (opening == QLatin1String("F10")) {
        QTest::keyClick(widget, Qt::Key_F10);
    } else {
        QTest::keyClick(widget, Qt::Key(opening.back().unicode()), Qt::AltModifier);
    }
}

QString openMenu()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu->objectName() : QString();
}

// Steps run from a timer, so that they run inside the open menus' loops,
// each once the menu before has done what the last one asked; what each
// saw is kept: the open menu and its active item.
class MenuScript : public QObject
{
public:
    explicit MenuScript(QStringList keys)
        : m_keys(std::move(keys))
    {
        connect(&m_timer, &QTimer::timeout, this, &MenuScript::step);
        m_timer.start(5);
        m_sinceKey.start();
    }
    QStringList seen;
    bool done() const { return m_keys.isEmpty(); }

private:
    void step()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!m_keys.isEmpty() && m_sinceKey.hasExpired(3000)) {
            // The last key never had its effect: the menus are closed, as
            // the menu's own loop would hold the test for ever.
            seen << QStringLiteral("stuck");
            m_keys.clear();
        }
        if (m_keys.isEmpty() && menu && menu->isVisible()) {
            // Opened after the last key: nothing should.
            seen << QStringLiteral("late ") + menu->objectName();
            menu->close();
            return;
        }
        if (m_keys.isEmpty() || !menu || !menu->isVisible() || menu == m_last)
            return;
        seen << menu->objectName() + QLatin1Char(':')
                + (menu->activeAction() ? menu->activeAction()->text() : QString());
        QString key = m_keys.takeFirst();
        m_sinceKey.restart();
        // Down, and a key marked " here", leave the same menu open.
        const bool stays = key == QLatin1String("Down") || key.endsWith(QLatin1String(" here"));
        key.remove(QLatin1String(" here"));
        m_last = stays ? nullptr : menu;
        if (key == QLatin1String("Return"))
            QTest::keyClick(menu, Qt::Key_Return);
        else if (key == QLatin1String("Escape"))
            QTest::keyClick(menu, Qt::Key_Escape);
        else if (key == QLatin1String("Down"))
            QTest::keyClick(menu, Qt::Key_Down);
        else if (key == QLatin1String("Left"))
            QTest::keyClick(menu, Qt::Key_Left);
        else if (key == QLatin1String("Right"))
            QTest::keyClick(menu, Qt::Key_Right);
    }
    QStringList m_keys;
    QPointer<QMenu> m_last;
    QTimer m_timer;
    QElapsedTimer m_sinceKey;
};

// Runs keys in the menu that open opens; what each step saw, after
// "unfinished" where the menus never closed.
QStringList runKeys(const std::function<void()> &open, const QStringList &keys)
{
    MenuScript script(keys);
    open();
    if (!QTest::qWaitFor([&script] { return script.done(); }, 5000)
        || !QTest::qWaitFor([] { return openMenu().isEmpty(); }, 2000))
        return QStringList { QStringLiteral("unfinished") } + script.seen;
    return script.seen;
}

} // namespace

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

    // The keyboard opens the bar's menus: Alt and a letter, F10 or a lone
    // Alt, its first item chosen; Left and Right move along the bar (the
    // status menu of two buttons once), Right on a submenu enters it, Down
    // moves, Return takes the item, Escape closes.
    void keyboardReachesTheMenus_data()
    {
        QTest::addColumn<QString>("opening"); // a key, "Alt" alone, or "Alt+" a letter
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("seen"); // menu:active item before each key
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("Alt+F, Return") << "Alt+F" << QStringList { "Return" }
                                       << QStringList { "file:file &First" } << QStringList { "file &First" };
        QTest::newRow("Alt+E, Down, Return")
            << "Alt+E" << QStringList { "Down", "Return" }
            << QStringList { "edit:edit &First", "edit:edit &Second" } << QStringList { "edit &Second" };
        QTest::newRow("Alt held for E, Escape: nothing more opens")
            << "Alt held+E" << QStringList { "Escape" } << QStringList { "edit:edit &First" }
            << QStringList();
        QTest::newRow("F10 opens File")
            << "F10" << QStringList { "Escape" } << QStringList { "file:file &First" } << QStringList();
        QTest::newRow("a lone Alt opens File")
            << "Alt" << QStringList { "Escape" } << QStringList { "file:file &First" } << QStringList();
        QTest::newRow("Right to Edit, Right to View")
            << "Alt+F" << QStringList { "Right", "Right", "Escape" }
            << QStringList { "file:file &First", "edit:edit &First", "view:view &First" } << QStringList();
        QTest::newRow("Left to the status menu, Left around to Help")
            << "Alt+F" << QStringList { "Left", "Left", "Escape" }
            << QStringList { "file:file &First", "status:status &First", "help:&Start" } << QStringList();
        QTest::newRow("a first item's submenu stays shut")
            << "Alt+H" << QStringList { "Escape" } << QStringList { "help:&Start" } << QStringList();
        QTest::newRow("Right on a submenu enters it")
            << "Alt+V" << QStringList { "Down", "Down", "Right", "Return" }
            << QStringList { "view:view &First", "view:view &Second", "view:&More", "more:inner" }
            << QStringList { "inner" };
        QTest::newRow("Left in a submenu goes back to its menu")
            << "Alt+V" << QStringList { "Down", "Down", "Right", "Left", "Escape" }
            << QStringList { "view:view &First", "view:view &Second", "view:&More", "more:inner",
                   "view:&More" }
            << QStringList();
    }
    void keyboardReachesTheMenus()
    {
        QFETCH(QString, opening);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, seen);
        QFETCH(QStringList, taken);
        MenuWindow w;
        QVERIFY(w.show());
        w.list->setFocus();
        QTRY_VERIFY(w.list->hasFocus());
        QCOMPARE(runKeys([&] { pressOpening(w.list, opening); }, keys), seen);
        QCOMPARE(w.taken, taken);
    }

    // A menu opened by the mouse has no item chosen, also after the
    // keyboard opened it or another menu.
    void mouseOpensWithNothingChosen_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("the same menu")
            << "Alt+F" << QStringList { "Escape" } << QStringList { "file:file &First" };
        QTest::newRow("another menu")
            << "Alt+E" << QStringList { "Escape" } << QStringList { "edit:edit &First" };
        QTest::newRow("moved away from") << "Alt+F" << QStringList { "Right", "Escape" }
                                         << QStringList { "file:file &First", "edit:edit &First" };
    }
    void mouseOpensWithNothingChosen()
    {
        QFETCH(QString, opening);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, seen);
        MenuWindow w;
        QVERIFY(w.show());
        w.list->setFocus();
        QTRY_VERIFY(w.list->hasFocus());
        QCOMPARE(runKeys([&] { pressOpening(w.list, opening); }, keys), seen);
        for (const int index : { 2, 3 }) {
            CSkinButton *button = w.bar->buttons().at(index);
            QCOMPARE(runKeys([button] { QTest::mouseClick(button, Qt::LeftButton); },
                         { QStringLiteral("Escape") }),
                QStringList { w.menus.at(index - 1)->objectName() + QLatin1Char(':') });
        }
    }

    // Left and Right on a bar of one menu keep it open as it is; on a bar
    // of two they go to the other.
    void shortBars_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("one menu") << 1 << QStringList { "Down", "Left here", "Right here", "Return" }
                                  << QStringList { "file:file &First", "file:file &Second",
                                         "file:file &Second", "file:file &Second" }
                                  << QStringList { "file &Second" };
        QTest::newRow("two menus, Right")
            << 2 << QStringList { "Right", "Right", "Escape" }
            << QStringList { "file:file &First", "edit:edit &First", "file:file &First" } << QStringList();
        QTest::newRow("two menus, Left")
            << 2 << QStringList { "Left", "Return" } << QStringList { "file:file &First", "edit:edit &First" }
            << QStringList { "edit &First" };
    }
    void shortBars()
    {
        QFETCH(int, count);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, seen);
        QFETCH(QStringList, taken);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new CMainMenu("bar", &window);
        auto *list = new QTreeWidget(&window);
        layout->addWidget(bar);
        layout->addWidget(list);
        QStringList took;
        const char *const names[] = { "file", "edit" };
        for (int i = 0; i < count; ++i) {
            CSkinButton *button = bar->addButton(names[i]);
            button->setMenu(twoItemMenu(&window, names[i], &took));
            button->setPopupMode(QToolButton::InstantPopup);
            bar->setAccelerator(button, i == 0 ? Qt::Key_F : Qt::Key_E);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(runKeys([list] { pressOpening(list, QStringLiteral("Alt+F")); }, keys), seen);
        QCOMPARE(took, taken);
    }

    // Keys that open no menu: letters without Alt (in the list or typed in
    // the field), Alt held for another key, Alt in another window, and a
    // bar without accelerators.
    void keysThatOpenNoMenu_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("letters in the list") << "letters in the list";
        QTest::newRow("letters in the field") << "letters in the field";
        QTest::newRow("Alt held for a click") << "Alt held for a click";
        QTest::newRow("Alt with another letter") << "Alt with another letter";
        QTest::newRow("Alt let go, pressed before the window had the keyboard") << "Alt let go";
        QTest::newRow("Alt in another window") << "Alt in another window";
        QTest::newRow("Alt with Ctrl held") << "Alt with Ctrl held";
        QTest::newRow("Alt with Shift held") << "Alt with Shift held";
        QTest::newRow("a button without its menu") << "a button without its menu";
        QTest::newRow("File disabled") << "File disabled";
        QTest::newRow("the bar hidden") << "the bar hidden";
    }
    void keysThatOpenNoMenu()
    {
        QFETCH(QString, what);
        MenuWindow w;
        QVERIFY(w.show());
        QWidget other;
        QLineEdit *otherEdit = new QLineEdit(&other);
        // A popup would block the key below in its loop: record it and close it.
        QStringList opened;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&opened] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                opened << menu->objectName();
                menu->close();
            }
        });
        watch.start(5);
        if (what == QLatin1String("letters in the list")) {
            w.list->setFocus();
            QTest::keyClicks(w.list, QStringLiteral("fev f e v"));
        } else if (what == QLatin1String("letters in the field")) {
            w.edit->setFocus();
            QTest::keyClicks(w.edit, QStringLiteral("fev"));
            QCOMPARE(w.edit->text(), QStringLiteral("fev"));
        } else if (what == QLatin1String("Alt held for a click")) {
            QTest::keyPress(w.list, Qt::Key_Alt, Qt::AltModifier);
            QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::AltModifier);
            QTest::keyRelease(w.list, Qt::Key_Alt);
        } else if (what == QLatin1String("Alt let go")) {
            QTest::keyRelease(w.list, Qt::Key_Alt);
        } else if (what.startsWith(QLatin1String("Alt with ")) && what.endsWith(QLatin1String(" held"))) {
            const bool ctrl = what.contains(QLatin1String("Ctrl"));
            const Qt::Key held = ctrl ? Qt::Key_Control : Qt::Key_Shift;
            const Qt::KeyboardModifier heldModifier = ctrl ? Qt::ControlModifier : Qt::ShiftModifier;
            QTest::keyPress(w.list, held, heldModifier);
            QTest::keyPress(w.list, Qt::Key_Alt, heldModifier | Qt::AltModifier);
            QTest::keyRelease(w.list, Qt::Key_Alt, heldModifier);
            QTest::keyRelease(w.list, held);
        } else if (what == QLatin1String("a button without its menu")) {
            QTest::keyClick(w.list, Qt::Key_N, Qt::AltModifier);
        } else if (what == QLatin1String("File disabled") || what == QLatin1String("the bar hidden")) {
            if (what == QLatin1String("File disabled"))
                w.bar->buttons().at(2)->setEnabled(false);
            else
                w.bar->hide();
            w.list->setFocus();
            QTRY_VERIFY(w.list->hasFocus());
            for (const char *opening : { "Alt", "F10", "Alt+F" }) {
                pressOpening(w.list, QString::fromLatin1(opening));
                QCoreApplication::processEvents();
            }
        } else if (what == QLatin1String("Alt with another letter")) {
            QTest::keyPress(w.list, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyClick(w.list, Qt::Key_X, Qt::AltModifier);
            QTest::keyRelease(w.list, Qt::Key_Alt);
        } else {
            other.show();
            QApplication::setActiveWindow(&other);
            QVERIFY(QTest::qWaitForWindowActive(&other));
            otherEdit->setFocus();
            QTest::keyPress(otherEdit, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(otherEdit, Qt::Key_Alt);
            QTest::keyClick(otherEdit, Qt::Key_F, Qt::AltModifier);
            QTest::keyClick(otherEdit, Qt::Key_F10);
        }
        // Anything the keys set going (a call queued for after them) has
        // had its turn.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        QCOMPARE(opened, QStringList());
        QCOMPARE(w.taken, QStringList());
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
