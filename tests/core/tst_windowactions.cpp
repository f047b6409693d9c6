// What the user does in the windows of a running profile reaches the
// controller: every action is triggered on the window the controller made
// (a menu item, a button, the widget's own signal) and its effect is read
// from outside: the stanza the scripted server receives, the profile file,
// the window that opens, the controller's public signals.

#include <QTemporaryDir>
#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "chat/CContactCheckItem.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgMultipleSendMsg.h"
#include "chat/CDlgNewChat.h"
#include "chat/CSendEdit.h"
#include "chat/ChatDlg.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/CDlgUsersSearch.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/CSearchEdit.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/core/SignedOnFixture.h"
#include "tests/skin/DefaultSkin.h"
#include "widgets/CBannerWindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

namespace
{

// Home is handed to useTestEndpoints(), and Bob lies in the same domain. Both names are also
// spelled out in the roster XML and in the effect specs below, so a change here has to be made
// there too.
const QString Home = QStringLiteral("home.test");
const QString User = QStringLiteral("tester");
const QString Bob = QStringLiteral("bob@home.test");

// The item of that id in the menu or its submenus, the menu built first as
// showing it builds it.
QAction *menuItem(QMenu *menu, int id)
{
    // Emitting the signal by hand runs the slots connected to it without opening a popup. The
    // recursion below does the same for a submenu before looking into it.
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            // An action that carries a submenu is not compared itself; only the items inside it
            // are. The search goes depth first and the first match wins.
            if (QAction *inner = menuItem(action->menu(), id))
                return inner;
        } else if (action->data().isValid() && action->data().toInt() == id) {
            // The isValid() test above matters because an empty QVariant converts to 0, and 0 is
            // an id that is looked for here (the Offline status). Without it the first separator
            // or item without data would be taken for that id.
            return action;
        }
    }
    return nullptr;
}

// The widgets of that class, wherever they are parented; the visible ones
// unless all are asked for.
QList<QWidget *> widgetsOf(const char *className, bool all = false)
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::allWidgets()) {
        // inherits() goes by the meta-object's class names, so a subclass of the named class
        // counts as well.
        if (widget->inherits(className) && (all || widget->isVisible()))
            found << widget;
    }
    return found;
}

QList<QWidget *> visibleOf(const char *className)
{
    return widgetsOf(className);
}

// "tag name=value ...": the element's tag and those attributes; "text()"
// names the element's text.
bool matchesElement(const QDomElement &element, const QString &spec)
{
    // Specs are cut at spaces, so a value in a spec can't contain one.
    const QStringList parts = spec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || element.tagName() != parts.first())
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts.at(i).indexOf(QLatin1Char('='));
        const QString name = parts.at(i).left(eq);
        // attribute() gives an empty string for an attribute that is not there, so a missing one
        // fails against any non-empty value. Attributes the spec does not name are ignored.
        const QString value = name == QLatin1String("text()") ? element.text() : element.attribute(name);
        if (value != parts.at(i).mid(eq + 1))
            return false;
    }
    return true;
}

// "stanza spec > inner spec > ...": the stanza, and inside it an element of
// the next spec, and so on down.
bool matches(const QDomElement &stanza, const QString &spec)
{
    // "iq type=set > group id=lobby > subscribe" gives three levels. The separator includes its
    // spaces.
    const QStringList levels = spec.split(QStringLiteral(" > "));
    // The first level is tested on the stanza itself and not searched for inside it.
    if (!matchesElement(stanza, levels.first()))
        return false;
    // A std::function, because the lambda has to call itself by name. It captures itself by
    // reference, which holds since it is only called before this function returns.
    const std::function<bool(const QDomElement &, qsizetype)> below = [&](const QDomElement &outer,
                                                                          qsizetype level) {
        // All levels are used up, so the whole path was found. A spec with one level gets here on
        // the first call, as the search starts at level 1.
        if (level == levels.size())
            return true;
        const QDomNodeList all = outer.elementsByTagName(levels.at(level).section(QLatin1Char(' '), 0, 0));
        for (int i = 0; i < all.size(); ++i) {
            const QDomElement inner = all.at(i).toElement();
            // When an element fits but the rest of the path is not below it, the loop goes on to
            // the next candidate, so an early near miss does not hide a later match.
            if (matchesElement(inner, levels.at(level)) && below(inner, level + 1))
                return true;
        }
        return false;
    };
    return below(stanza, 1);
}

} // namespace

// Each row of action_data() pairs an action, named by the row's tag, with the effect expected of
// it. For each row init() signs a profile on, action() notes the stanzas and windows there are,
// trigger() performs the action, and action() then waits for something new of the expected kind.
// The helpers use QVERIFY, which only leaves the function it stands in, so callers have to check
// currentTestFailed() or a returned null before going on.
class TestWindowActions : public QObject
{
    Q_OBJECT
private:
    // Declared before m_case, so it is constructed first and destroyed last, outliving the profile
    // and its windows.
    DefaultSkin m_skin;
    SignedOnProfile m_case;

    CMainWindow *mainWindow() const { return m_case.mainWindow(); }
    ContactProfile *contacts() const { return mainWindow()->contactView()->firstProfile(); }
    // Looked up anew on every call, so that no pointer to the row is kept across a roster change.
    // It is used as a null test too, while waiting for Bob's row to alert.
    ContactViewItem *bobRow() const { return contacts()->findItem(Bob); }

    // Signed on to the scripted server with Bob in the roster.
    bool signOn()
    {
        return m_case.signOn(
            User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [](CProfile &p) {
                p.options.bPopupMsgs = false;
                p.account.log = true;
            });
    }

    // The first stanza from that index on that matches; null when none.
    QDomElement findStanza(qsizetype from, const QString &spec) const
    {
        // Callers pass the number of stanzas received before they acted, which keeps the traffic
        // of signing on from matching. If nothing has arrived since, the loop does not run and the
        // result is null.
        const QList<QDomElement> stanzas = m_case.server->stanzas();
        for (qsizetype i = from; i < stanzas.size(); ++i) {
            if (matches(stanzas.at(i), spec))
                return stanzas.at(i);
        }
        return QDomElement();
    }

    // Every spec of a "spec;spec" list is met by a stanza from that index on.
    bool hasStanzas(qsizetype from, const QString &specs) const
    {
        // The specs are looked for independently, each from the same index, so the order in which
        // the stanzas arrive does not matter. A spec can't contain a semicolon.
        for (const QString &spec : specs.split(QLatin1Char(';'))) {
            if (findStanza(from, spec).isNull())
                return false;
        }
        return true;
    }

    // The name is compared exactly, case included. Null when there is no such group, which lets a
    // caller poll until the group appears.
    ContactViewItem *namedGroup(const QString &name) const
    {
        for (ContactViewItem *row : contacts()->groupRows()) {
            if (row->groupName() == name)
                return row;
        }
        return nullptr;
    }

    void selectBob()
    {
        // Bob is made both the current item and a selected one, so an action finds him whichever
        // of the two it reads. His row must exist.
        ContactView *view = mainWindow()->contactView();
        view->setCurrentItem(bobRow());
        bobRow()->setSelected(true);
    }

    // Runs a context-menu item of Bob's row as choosing it does.
    void chooseContextItem(int id)
    {
        // The menu is owned here and must live until the end of the function, as the action found
        // in it is read again in the last line.
        std::unique_ptr<CSkinPopupMenu> menu = contacts()->contextMenu(bobRow());
        QVERIFY(menu);
        QAction *item = menuItem(menu.get(), id);
        QVERIFY2(item, "the item is not in the menu");
        // contextAction() is called directly and not through the QAction, so nothing else here
        // would notice that the item is disabled.
        QVERIFY(item->isEnabled());
        contacts()->contextAction(bobRow(), item->data().toInt());
    }

    void triggerMenu(QMenu *menu, int id)
    {
        QAction *item = menuItem(menu, id);
        QVERIFY2(item, "the item is not in the menu");
        // A disabled item fails here, with a clear cause, and not seconds later as an effect that
        // never came.
        QVERIFY(item->isEnabled());
        item->trigger();
    }

    // A line from Bob in the history, so that the history has a day to show.
    bool giveHistory()
    {
        // The message comes from Bob's full address with a resource, while the history file is
        // looked up under his bare one. The result is false if the file has not appeared within
        // five seconds.
        m_case.server->send("<message from='bob@home.test/Home' type='chat'><body>hi</body></message>");
        return QTest::qWaitFor([] { return QFile::exists(CMsgHistory::filePathFor(Bob)); }, 5000);
    }

    ChatDlg *openBobsChat()
    {
        // The view's double-click handler is called directly, without a mouse event.
        mainWindow()->contactView()->qlv_doubleclick(bobRow());
        ChatDlg *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget *widget : visibleOf("ChatDlg")) {
                    auto *chat = qobject_cast<ChatDlg *>(widget);
                    // Other chat windows may be open, so the address decides and not the class
                    // alone.
                    if (chat && chat->contactJid() == Bob)
                        found = chat;
                }
                return found != nullptr;
            },
            5000);
        // Null after the timeout; the wait's own result is dropped because this pointer says the
        // same.
        return found;
    }

    // The widget of that class shown last, once one is.
    template <class T> T *waitShown(const char *className)
    {
        // T and className must name the same class: if the cast fails, the pointer stays null and
        // the wait runs out. The pointer is set afresh on each poll, so a window that has closed
        // again is not returned.
        T *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const QList<QWidget *> open = visibleOf(className);
                found = open.isEmpty() ? nullptr : qobject_cast<T *>(open.last());
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Bob's row renamed in place to Robert (or a row to that name), in the
    // editor that start opens.
    void renameBob(const std::function<void()> &start, const QString &name = QStringLiteral("Robert"))
    {
        // The editor has to be open when start() returns, since the search below does not wait for
        // it.
        start();
        // A QVERIFY that fails inside start() leaves only that lambda, so the failure has to be
        // picked up here before typing begins.
        if (QTest::currentTestFailed())
            return;
        QLineEdit *editor = nullptr;
        // The in-place editor is a descendant of the view. Hidden line edits are passed over.
        for (QLineEdit *open : mainWindow()->contactView()->findChildren<QLineEdit *>()) {
            if (open->isVisible())
                editor = open;
        }
        QVERIFY2(editor, "no rename editor opened");
        // With the old name selected, typing replaces it: "Bob" becomes "Robert" and not
        // "BobRobert".
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The room lobby joined through the Join Chat Room dialog, the scripted
    // server saying yes; its window, once it shows.
    ChatDlg *joinLobby()
    {
        // Counted before the dialog opens, so that only a join request sent from here on is
        // answered.
        const qsizetype sent = m_case.server->stanzas().size();
        triggerMenu(mainWindow()->editMenu(), CMainWindow::MenuJoinRoom);
        auto *dialog = waitShown<CDlgNewChat>("CDlgNewChat");
        // The same dialog class serves creating and joining a room, so its mode is checked before
        // it is filled in.
        if (!dialog || !dialog->isJoinMode())
            return nullptr;
        dialog->nameEdit()->setText(QStringLiteral("lobby"));
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        QDomElement join;
        if (!QTest::qWaitFor(
                [&] {
                    // The request found is kept in join as well as tested, because its id is
                    // needed for the answer.
                    return !(
                        join = findStanza(sent, QStringLiteral("iq type=set > group id=lobby > subscribe")))
                                .isNull();
                },
                5000))
            return nullptr;
        // An iq result belongs to its request by the id, so the id the client chose is copied into
        // the answer.
        m_case.server->send("<iq type='result' id='" + join.attribute(QStringLiteral("id")).toUtf8()
            + "'><group id='lobby'><subscribed/></group></iq>");
        ChatDlg *room = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                room = ChatDlg::find(QStringLiteral("lobby"));
                return room && room->isVisible();
            },
            5000);
        return room;
    }

    // The action of the row on the real windows.
    void trigger(const QString &action)
    {
        CMainWindow *main = mainWindow();
        // Blocking and removing ask first; the user answers Yes.
        if (action.endsWith(QLatin1String("Block contact"), Qt::CaseInsensitive)
            || action == QLatin1String("main: Delete contact")
            || action == QLatin1String("contact list: Remove"))
            m_case.desktop->answerButton(0);
        // The main window's items that only need choosing, Bob selected
        // where the item acts on the selection.
        const struct {
            // Must equal the row's tag in action_data() to the letter. A tag found neither here
            // nor in the chain below ends in the QFAIL at its end.
            const char *action;
            // A pointer to the getter and not the menu itself, so only the chosen row's menu is
            // asked for.
            CSkinPopupMenu *(CMainWindow::*menu)() const;
            int id;
            bool onBob;
        } items[] = {
            { "main: Block contact", &CMainWindow::viewMenu, CMainWindow::MenuBlockContact, true },
            { "main: Add a contact", &CMainWindow::viewMenu, CMainWindow::MenuAddContact, false },
            { "main: Preferences", &CMainWindow::viewMenu, CMainWindow::MenuPreferences, false },
            { "main: My Details", &CMainWindow::viewMenu, CMainWindow::MenuMyDetails, false },
            { "main: Delete contact", &CMainWindow::viewMenu, CMainWindow::MenuDeleteContact, true },
            { "main: Get List of Chat Rooms", &CMainWindow::editMenu, CMainWindow::MenuListRooms, false },
            { "main: Invite a Friend", &CMainWindow::editMenu, CMainWindow::MenuInviteFriend, false },
            { "main: Send a message", &CMainWindow::editMenu, CMainWindow::MenuSendMessage, true },
            { "main: Create Chat Room", &CMainWindow::editMenu, CMainWindow::MenuCreateRoom, false },
            { "main: Join Chat Room", &CMainWindow::editMenu, CMainWindow::MenuJoinRoom, false },
            { "main: Search users", &CMainWindow::editMenu, CMainWindow::MenuSearchUsers, false },
            { "main: status Offline", &CMainWindow::statusMenu, 0, false },
            { "main: Main Logon Screen", &CMainWindow::fileMenu, CMainWindow::MenuLogonScreen, false },
            { "main: Exit", &CMainWindow::fileMenu, CMainWindow::MenuExit, false },
        };
        for (const auto &item : items) {
            if (action != QLatin1String(item.action))
                continue;
            // Bob is selected before triggerMenu(), which builds the menu and insists that the
            // item is enabled.
            if (item.onBob)
                selectBob();
            triggerMenu((main->*item.menu)(), item.id);
            // Without this return the action would run on into the chain below and fail there as
            // unknown.
            return;
        }
        if (action == QLatin1String("main: Edit contact")) {
            renameBob([&] {
                selectBob();
                triggerMenu(main->viewMenu(), CMainWindow::MenuEditContact);
            });
        } else if (action == QLatin1String("banner: search click")) {
            // A word, not a web address: the banner asks for a search.
            main->bannerWindow()->setUrl(QStringLiteral("friends"));
            QTest::mouseClick(main->bannerWindow(), Qt::LeftButton);
        } else if (action == QLatin1String("main: search box")) {
            main->searchEdit()->setText(QStringLiteral("blue shoes"));
            QTest::keyClick(main->searchEdit(), Qt::Key_Return);
        } else if (action == QLatin1String("multiple send: Send")) {
            triggerMenu(main->editMenu(), CMainWindow::MenuMultipleSend);
            // Taken without waiting, so the dialog must be visible as soon as the menu item has
            // been triggered.
            const QList<QWidget *> open = visibleOf("CDlgMultipleSendMsg");
            QCOMPARE(open.size(), 1);
            auto *dialog = qobject_cast<CDlgMultipleSendMsg *>(open.first());
            for (int i = 0; i < dialog->list()->topLevelItemCount(); ++i) {
                // Tree items are not QObjects, hence dynamic_cast. Top-level rows of another type
                // give null and are left unticked.
                if (auto *row = dynamic_cast<CContactCheckItem *>(dialog->list()->topLevelItem(i)))
                    row->setOn(true);
            }
            dialog->edit()->setPlainText(QStringLiteral("to all"));
            QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        } else if (action == QLatin1String("add contact: Add")) {
            triggerMenu(main->viewMenu(), CMainWindow::MenuAddContact);
            auto *dialog = waitShown<AddUserDlg>("AddUserDlg");
            QVERIFY(dialog);
            dialog->cb_service->setCurrentIndex(0);
            dialog->le_transPrompt->setText(QStringLiteral("carol"));
            dialog->le_nick->setText(QStringLiteral("Carol"));
            QTest::mouseClick(dialog->pb_add, Qt::LeftButton);
        } else if (action == QLatin1String("new room: Create")) {
            triggerMenu(main->editMenu(), CMainWindow::MenuCreateRoom);
            auto *dialog = waitShown<CDlgNewChat>("CDlgNewChat");
            QVERIFY(dialog);
            QVERIFY(!dialog->isJoinMode());
            dialog->nameEdit()->setText(QStringLiteral("lobby"));
            QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        } else if (action == QLatin1String("users search: Search")) {
            triggerMenu(main->editMenu(), CMainWindow::MenuSearchUsers);
            auto *dialog = waitShown<CDlgUsersSearch>("CDlgUsersSearch");
            QVERIFY(dialog);
            QVERIFY(!dialog->fieldEdits().isEmpty());
            dialog->fieldEdits().first()->setText(QStringLiteral("carol"));
            // A click on a disabled button would do nothing, so this is checked first.
            QVERIFY(dialog->pb_search->isEnabled());
            QTest::mouseClick(dialog->pb_search, Qt::LeftButton);
        } else if (action == QLatin1String("room: Send")) {
            ChatDlg *room = joinLobby();
            QVERIFY2(room, "the room window did not open");
            room->input()->setPlainText(QStringLiteral("hello all"));
            room->doSend();
        } else if (action == QLatin1String("room: close")) {
            // Joining sends an iq with the same group too, but that one holds subscribe, so it
            // can't pass for the unsubscribe this row waits for.
            ChatDlg *room = joinLobby();
            QVERIFY2(room, "the room window did not open");
            room->close();
        } else if (action == QLatin1String("settings: OK")) {
            triggerMenu(main->viewMenu(), CMainWindow::MenuPreferences);
            CDlgSettings *dialog = nullptr;
            // value(0) gives null for an empty list, so the macro can evaluate the whole
            // expression again until the dialog is there.
            QTRY_VERIFY((dialog = qobject_cast<CDlgSettings *>(visibleOf("CDlgSettings").value(0))));
            // The file already exists at this point. Removing it while the dialog is open makes
            // its later existence proof that OK wrote it; otherwise the "saved" check would pass
            // at once.
            QVERIFY(QFile::remove(profileFilePath(User)));
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        } else if (action == QLatin1String("contact list: open chat")) {
            QVERIFY(openBobsChat());
        } else if (action == QLatin1String("contact list: Block Contact")) {
            chooseContextItem(ContactProfile::MenuBlock);
        } else if (action == QLatin1String("contact list: Send authorization")) {
            chooseContextItem(ContactProfile::MenuAuthorize);
        } else if (action == QLatin1String("contact list: Request authorization")) {
            chooseContextItem(ContactProfile::MenuRequestAuthorization);
        } else if (action == QLatin1String("contact list: User Details")) {
            chooseContextItem(ContactProfile::MenuUserDetails);
        } else if (action == QLatin1String("contact list: Send File")) {
            chooseContextItem(ContactProfile::MenuSendFile);
        } else if (action == QLatin1String("contact list: Rename")) {
            std::unique_ptr<CSkinPopupMenu> menu = contacts()->contextMenu(bobRow());
            QVERIFY(menu);
            // Rename is the view's own QAction placed in the menu, so the test checks that the
            // menu holds that very object and then triggers it.
            QAction *rename = main->contactView()->renameAction();
            QVERIFY2(menu->actions().contains(rename), "Rename is not in the menu");
            renameBob([&] {
                selectBob();
                QVERIFY(rename->isEnabled());
                rename->trigger();
            });
        } else if (action == QLatin1String("contact list: Rename group")) {
            // Bob put in a group first, as a roster push from the server does.
            m_case.server->send("<iq type='set' id='push-1'><query xmlns='jabber:iq:roster'>"
                                "<item jid='bob@home.test' name='Bob' subscription='both'>"
                                "<group>Friends</group></item></query></iq>");
            ContactViewItem *group = nullptr;
            // The push is handled asynchronously, so the group is polled for. The inner
            // parentheses keep the assignment part of the tested expression.
            QTRY_VERIFY_WITH_TIMEOUT((group = namedGroup(QStringLiteral("Friends"))), 5000);
            renameBob(
                [&] {
                    ContactView *view = main->contactView();
                    view->setCurrentItem(group);
                    group->setSelected(true);
                    QVERIFY(view->renameAction()->isEnabled());
                    view->renameAction()->trigger();
                },
                QStringLiteral("Pals"));
        } else if (action == QLatin1String("contact list: Remove")) {
            std::unique_ptr<CSkinPopupMenu> menu = contacts()->contextMenu(bobRow());
            QVERIFY(menu);
            QAction *remove = main->contactView()->removeAction();
            QVERIFY2(menu->actions().contains(remove), "Remove is not in the menu");
            // Removal acts on the selection, not on the row the menu was made for. The Yes to its
            // question was arranged at the top of this function.
            selectBob();
            remove->trigger();
        } else if (action == QLatin1String("contact list: History")) {
            QVERIFY(giveHistory());
            contacts()->emitHistory(bobRow());
        } else if (action == QLatin1String("chat: send")) {
            ChatDlg *chat = openBobsChat();
            QVERIFY(chat);
            chat->input()->setPlainText(QStringLiteral("hello"));
            chat->doSend();
        } else if (action == QLatin1String("chat: banner search click")) {
            ChatDlg *chat = openBobsChat();
            QVERIFY(chat);
            QVERIFY2(chat->banner(), "the chat window has no banner");
            chat->banner()->setUrl(QStringLiteral("friends"));
            QTest::mouseClick(chat->banner(), Qt::LeftButton);
        } else if (action == QLatin1String("chat: status Away")) {
            ChatDlg *chat = openBobsChat();
            QVERIFY(chat);
            // The id looked for is the Away value times 1000, which is the number the status item
            // carries as its data.
            triggerMenu(chat->statusPopup(), int(MSTATUS::Away) * 1000);
        } else if (action == QLatin1String("chat: file button")) {
            ChatDlg *chat = openBobsChat();
            QVERIFY(chat);
            QTest::mouseClick(chat->fileButton(), Qt::LeftButton);
        } else if (action == QLatin1String("chat: history button")) {
            // The history is on disk before the chat window opens and its button is pressed.
            QVERIFY(giveHistory());
            ChatDlg *chat = openBobsChat();
            QVERIFY(chat);
            QTest::mouseClick(chat->historyButton(), Qt::LeftButton);
        } else if (action == QLatin1String("event reader: Authorize")) {
            m_case.server->send("<presence from='bob@home.test' type='subscribe'/>");
            // The request has to have arrived before the next event is asked for. bobRow() is
            // tested for null on each poll.
            QTRY_VERIFY_WITH_TIMEOUT(bobRow() && bobRow()->isAlerting(), 5000);
            main->doRecvNextEvent();
            CDlgEvent *reader = nullptr;
            QTRY_VERIFY((reader = CDlgEvent::find(Bob)));
            // The label is checked before the click, so the stanza that follows is known to come
            // from Authorize and not from some other button in first place.
            QCOMPARE(reader->firstButton()->text(), QStringLiteral("&Authorize"));
            QTest::mouseClick(reader->firstButton(), Qt::LeftButton);
        } else {
            QFAIL(qPrintable(QStringLiteral("no such action: ") + action));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        // Set once, before init() prepares the first profile, so that every profile signs on
        // against the test domain.
        useTestEndpoints(Home);
    }

    void init()
    {
        // QtTest runs init() before each data row, so no row depends on what an earlier one did to
        // Bob or the windows. prepare() has to come before signOn().
        QVERIFY(m_case.prepare());
        QVERIFY2(signOn(), "the profile did not sign on");
    }

    // Runs after a failed row as well, so its windows and connection do not reach the next one.
    void cleanup() { m_case.reset(); }

    // Effects: "stanza:<tag attr=value ...>" the server receives after the
    // action; "window:<class>" a window of that class opens; "made:<class>"
    // one is made (a single-result search opens unseen); "signed off" the
    // window shows offline and the connection is gone; "blocked" Bob
    // is on the saved block list; "saved" the profile file is written again;
    // "quit:<code>" the controller asks the program to end.
    void action_data()
    {
        QTest::addColumn<QString>("effect");

        // The tag serves as the input too: action() reads it back and passes it to trigger().
        const auto row = [](const char *action, const char *effect) {
            QTest::newRow(action) << QString::fromLatin1(effect);
        };
        row("main: Block contact", "blocked");
        row("main: Add a contact", "window:AddUserDlg");
        row("main: Preferences", "window:CDlgSettings");
        row("main: My Details", "window:CDlgSettings");
        row("main: Get List of Chat Rooms", "window:CDlgEnumChatGroups");
        row("main: Invite a Friend", "window:CDlgInvite");
        row("main: Send a message", "window:ChatDlg");
        row("main: status Offline", "signed off");
        row("main: Edit contact", "stanza:iq type=set > item jid=bob@home.test name=Robert");
        row("main: Delete contact", "stanza:iq type=set > item jid=bob@home.test subscription=remove");
        row("main: Create Chat Room", "window:CDlgNewChat");
        row("main: Join Chat Room", "window:CDlgNewChat");
        row("main: Search users", "window:CDlgUsersSearch");
        row("main: Main Logon Screen", "quit:1");
        row("main: Exit", "quit:0");
        row("banner: search click", "made:CDlgSearch");
        row("main: search box", "window:CDlgSearch");
        row("multiple send: Send", "stanza:message to=bob@home.test");
        // Two specs joined by a semicolon; adding a contact must both store the roster item and
        // ask for the subscription.
        row("add contact: Add",
            "stanza:iq type=set > item jid=carol@home.test name=Carol;"
            "presence type=subscribe to=carol@home.test");
        // Only asks that a name element is there; its text is not compared.
        row("new room: Create", "stanza:iq type=set > group > name");
        row("users search: Search", "stanza:iq type=set > query xmlns=jabber:iq:search");
        row("room: Send", "stanza:group id=lobby > message");
        row("room: close", "stanza:iq type=set > group id=lobby > unsubscribe");
        row("settings: OK", "saved");
        row("contact list: open chat", "window:ChatDlg");
        row("contact list: Block Contact", "blocked");
        row("contact list: Send authorization", "stanza:presence type=subscribed to=bob@home.test");
        row("contact list: Request authorization", "stanza:presence type=subscribe to=bob@home.test");
        row("contact list: User Details", "stanza:iq type=get to=bob@home.test");
        row("contact list: Send File", "window:CDlgFileTransfer");
        row("contact list: Rename", "stanza:iq type=set > item jid=bob@home.test name=Robert");
        row("contact list: Rename group", "stanza:iq type=set > item jid=bob@home.test > group text()=Pals");
        row("contact list: Remove", "stanza:iq type=set > item jid=bob@home.test subscription=remove");
        row("contact list: History", "window:CDlgHistory");
        row("chat: send", "stanza:message type=chat to=bob@home.test");
        row("chat: banner search click", "made:CDlgSearch");
        // Passes on any show element, whatever its text. The presence sent while signing on lies
        // before the counted index and is not considered.
        row("chat: status Away", "stanza:presence > show");
        row("chat: file button", "window:CDlgFileTransfer");
        row("chat: history button", "window:CDlgHistory");
        row("event reader: Authorize", "stanza:presence type=subscribed to=bob@home.test");
    }

    void action()
    {
        QFETCH(QString, effect);
        const QString action = QString::fromLatin1(QTest::currentDataTag());
        // This count, the two window counts and the spy below must be taken before trigger(), or
        // an effect that comes at once would be missed or counted as old.
        const qsizetype sent = m_case.server->stanzas().size();
        const QString kind = effect.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon, later ones included: "stanza:iq type=set > query
        // xmlns=jabber:iq:search" gives the kind "stanza" and the spec "iq type=set > query
        // xmlns=jabber:iq:search".
        const QString what = effect.section(QLatin1Char(':'), 1);
        const QByteArray className = what.toLatin1();
        // Compared with "greater than" later, so a window of the class that was already open does
        // not satisfy the row.
        const int windowsBefore = int(visibleOf(className.constData()).size());
        const int madeBefore = int(widgetsOf(className.constData(), true).size());
        QSignalSpy quit(m_case.run->layer.get(), &CBLayer::quit);

        trigger(action);
        // A check that failed in trigger() only left trigger(). Stopping here avoids a long wait
        // and a second, misleading failure.
        if (QTest::currentTestFailed())
            return;

        if (kind == QLatin1String("stanza")) {
            // On a timeout the message lists the stanzas that did arrive after the action, one to
            // a line.
            QTRY_VERIFY2_WITH_TIMEOUT(hasStanzas(sent, what),
                qPrintable(m_case.server->stanzaTexts().mid(sent).join(QLatin1Char('\n'))), 5000);
        } else if (kind == QLatin1String("window")) {
            QTRY_VERIFY_WITH_TIMEOUT(visibleOf(className.constData()).size() > windowsBefore, 5000);
        } else if (kind == QLatin1String("made")) {
            QTRY_VERIFY_WITH_TIMEOUT(widgetsOf(className.constData(), true).size() > madeBefore, 5000);
        } else if (kind == QLatin1String("signed off")) {
            QTRY_VERIFY_WITH_TIMEOUT(!mainWindow()->isOnline(), 5000);
            // The window's own state is not enough; the server must also have seen the connection
            // end.
            QTRY_VERIFY_WITH_TIMEOUT(!m_case.server->isClientConnected(), 5000);
        } else if (kind == QLatin1String("blocked")) {
            CProfile saved;
            // Read once, without waiting, so the block list must be on disk by the time trigger()
            // returns. A fresh CProfile is loaded, which shows what was stored and not what the
            // running profile holds in memory.
            QVERIFY(saved.load(profileFilePath(User)));
            QVERIFY(saved.blocklist.contains(Bob));
        } else if (kind == QLatin1String("saved")) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(profileFilePath(User)), 5000);
        } else if (kind == QLatin1String("quit")) {
            QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 5000);
            // The first argument of the one recorded signal is the exit code: "quit:1" leaves "1"
            // in what, which must equal it as a number.
            QCOMPARE(quit.at(0).at(0).toInt(), what.toInt());
        } else {
            QFAIL("no such effect");
        }
    }
};

// Creates a QApplication, which the widgets and QApplication::allWidgets() need.
QTEST_MAIN(TestWindowActions)
#include "tst_windowactions.moc"
