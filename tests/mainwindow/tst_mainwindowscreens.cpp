/*
 * Builds one main window with a fixed set of contacts, agents and options, then saves pictures of
 * the screen as PNG files. The skin environment is made once before the test and released after
 * it. The test works through a chain of states on the same window: plain, with keyboard focus on
 * three widgets in turn, then with the status menu open, and ends with a message popup from a dock
 * station of its own. Each state must be confirmed as visible or focused before it is captured. No
 * picture is compared with a reference, so a pass does not prove the looks are right.
 */
#include <QtTest>

#include "Common/SystemServices.h"
#include "Common/base/NamedTextTable.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "skin/BtnScrollView.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinScrollButton.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/mainwindow/ContactListFixture.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "widgets/CPopupWindow.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QScreen>

// The main window with a filled list, its status menu open, and a message
// popup, on a real X screen (run under Xvfb), into the build's screenshots
// folder for people to look at.

namespace
{

// Picks the target folder: TLM_SCREENSHOT_DIR when it has a value, else a folder beside the one
// that holds the executable, so a program in build/bin writes to build/screenshots.
QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
    // An unset variable reads as an empty string, so unset and empty both lead to the default.
    if (folder.isEmpty())
        folder
            = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    // Saving an image does not create folders, so the path must exist first. A failure here is not
    // reported; it surfaces as a false result from saveShot.
    QDir().mkpath(folder);
    return folder;
}

// Takes the area in screen coordinates, because window id 0 grabs from the whole screen. Menus and
// popups are windows of their own and would be absent from a grab of the main window alone.
// Returns false for an empty grab or a file that cannot be written.
bool saveShot(const QRect &area, const QString &name)
{
    // qWait keeps the event loop running, so pending paint events are handled during the pause; a
    // plain sleep would hold them back.
    QTest::qWait(200); // let the X server draw the shaped windows
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    const QString path = QDir(screenshotFolder()).filePath(name);
    qInfo("screenshot: %s", qPrintable(path));
    return !shot.isNull() && shot.save(path, "PNG");
}

// Gives the list a mix of cases: entries with and without a group, one without a nick, one on
// another domain, and status values from 0 to 4.
void fill(ContactProfile *profile)
{
    struct Person {
        const char *jid, *nick, *group;
        int status;
    };
    const Person people[]
        = { { "ann@home", "Ann", "", 1 }, { "bob@home", "Bob", "", 2 }, { "cat@home", "Cat", "Friends", 1 },
              { "dan@home", "Dan", "Friends", 4 }, { "eve@home", "Eve", "Friends", 3 },
              { "fay@home", "", "", 0 }, { "gus@home", "Gus", "Work", 0 }, { "42@icq", "Hal (ICQ)", "", 1 } };
    // Only address, nick, group and status vary by row; the "both" and "busy" texts are the same
    // for all, even for rows with status 0.
    for (const Person &p : people)
        profile->updateEntry(contact(p.jid, p.nick, p.group, "both", p.status, "busy"));
    profile->updateEntry(contact("icq.home"));
    profile->alertEntry(QStringLiteral("cat@home"), 1);
}

} // namespace

class TestMainWindowScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowEnvironment> m_env;

private slots:
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        // A skip in initTestCase also skips the test functions, so nothing below runs without the
        // xcb platform.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen (run under Xvfb)");
        m_env = std::make_unique<MainWindowEnvironment>();
        QVERIFY(m_env->skin.skin());
        setHomeNetworkName(QStringLiteral("Tessaline")); // the brand settings give it at start
    }
    // Resetting an empty pointer does nothing, so this also works when initTestCase skipped before
    // making the environment.
    void cleanupTestCase() { m_env.reset(); }

    void mainWindowWithMenuAndPopup()
    {
        FakeDesktop desktop;
        MainWindowEnvironment::resetOptions();
        // Set after resetOptions, so that the reset cannot undo it.
        Options::global().popupwindow = true;
        auto window = newMainWindow();
        NamedTextTable comments;
        comments.set(QStringLiteral("Lunch"), QStringLiteral("Out for lunch"));
        comments.set(QStringLiteral("Meeting"), QStringLiteral("In a meeting"));
        window->statusComments = &comments;
        window->starShown = true;
        ContactProfile *profile
            = window->contactView()->addProfile(QStringLiteral("me"), QStringLiteral("me"), true);
        fill(profile);
        window->contactView()->actualContactSort();
        // The entry is built in a lambda called on the spot, and lives only until localUpdate
        // returns.
        window->localUpdate([] {
            CJabRosterEntry entry;
            entry.jid = QStringLiteral("me@tessaline.net");
            auto resource = std::make_unique<CJabResource>();
            resource->status = MSTATUS::Online;
            entry.resources.append(std::move(resource));
            return entry;
        }());
        window->decorateButton(1);
        // icq goes to 3 and back to 0 while msn stays at 3, so the two agents end in different
        // states.
        window->OnAgentStateChanged(QStringLiteral("icq"), 3);
        window->OnAgentStateChanged(QStringLiteral("icq"), 0);
        window->OnAgentStateChanged(QStringLiteral("msn"), 3);
        window->updateReadNext(1, 1);
        const JabUpdate connected = [] {
            JabUpdate update;
            update.step = JabUpdate::ConnectedStep;
            return update;
        }();
        window->statusUpdate(&connected);
        // Leaves room for the margin of the captures: with the frame at (40, 30), growing it by 10
        // pixels on each side starts the picture at (30, 20), still on the screen.
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(
            saveShot(window->frameGeometry().adjusted(-10, -10, 10, 10), QStringLiteral("main-window.png")));

        // The keyboard focus on the contact list, a link of the rail and the
        // network toggle.
        window->activateWindow();
        // A widget reports focus only while its window is the active one, so the hasFocus checks
        // below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const QList<std::pair<QWidget *, QString>> focused {
            { window->contactView(), QStringLiteral("main-window-list-focus.png") },
            { window->toolbar()->buttons().value(0), QStringLiteral("main-window-rail-focus.png") },
            { window->networkButtons().at(0), QStringLiteral("main-window-toggle-focus.png") }
        };
        for (const auto &[widget, name] : focused) {
            // value(0) yields a null pointer when the rail has no buttons; this stops the test
            // before the pointer is used.
            QVERIFY(widget);
            // The Tab reason marks the focus as coming from the keyboard, for widgets that show
            // their focus mark only then.
            widget->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(widget->hasFocus());
            QVERIFY(saveShot(window->frameGeometry().adjusted(-10, -10, 10, 10), name));
        }
        // Moves the focus off the network toggle, so its mark does not carry over into the menu
        // picture.
        window->contactView()->setFocus(Qt::TabFocusReason);

        // The status menu opens below its button, with the Away submenu.
        // As the button opens it, without the button's modal loop.
        CSkinButton *button = window->systemButton();
        // The point (0, height) is the button's lower left corner: a button 20 high at screen
        // position (50, 60) puts the menu at (50, 80).
        window->statusMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        QTRY_VERIFY(window->statusMenu()->isVisible());
        QMenu *away = nullptr;
        for (QAction *action : window->statusMenu()->actions()) {
            if (action->menu() && action->text() == QStringLiteral("Away"))
                away = action->menu();
        }
        QVERIFY(away);
        // Highlighting the entry is what brings up its submenu, hence the wait for visibility
        // afterwards.
        window->statusMenu()->setActiveAction(away->menuAction());
        QTRY_VERIFY(away->isVisible());
        // The menus can reach beyond the window frame, so the area is the smallest rectangle that
        // holds all three.
        const QRect menus
            = window->frameGeometry().united(window->statusMenu()->geometry()).united(away->geometry());
        QVERIFY(saveShot(menus.adjusted(-10, -10, 10, 10), QStringLiteral("main-window-status-menu.png")));
        // Both menus are closed before the popup is shown, so they cannot cover it in its picture.
        away->hide();
        window->statusMenu()->hide();

        CPopupWindowDockStation station;
        const CUserListItem alice
            = contact(QStringLiteral("alice@tessaline.net"), QStringLiteral("Alice Liddell"));
        station.ShowMessagePopup(&alice, QStringLiteral("Are you coming?"));
        // The jid is the key for the popup, both for finding it here and for closing it at the
        // end.
        CPopupWindow *popup = station.FindPopup(alice.jid);
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(
            saveShot(popup->frameGeometry().adjusted(-10, -10, 10, 10), QStringLiteral("message-popup.png")));
        station.ClosePopup(alice.jid);
    }
};

QTEST_MAIN(TestMainWindowScreens)
#include "tst_mainwindowscreens.moc"
