/*
 * Feeds presence records and messages into a chat window and reads the results back from its
 * participant list, its log and the signals it emits. Each test creates its own window, usually
 * for the same room, and adds participants before it looks up a row, builds a menu or makes a
 * choice. A participant is identified throughout by the full address from its presence, and the
 * nickname serves for display and order. The window can close itself when the user's own presence
 * says so, so its lifetime is checked through the wrapper that holds it.
 */
#include <QtTest>

#include "Common/CAddUserInfo.h"
#include "Common/StatusUtils.h"
#include "chat/CChatUserItem.h"
#include "chat/CLBChatUsers.h"
#include "chat/CMessageEdit.h"
#include "chat/CSendEdit.h"
#include "skin/CSkinPopupMenu.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/chat/ChatFixture.h"
#include "tests/fakes/FakeDesktop.h"

#include <QMenu>

// The participant list of a room window: the presences the controller hands
// over, the order by role, and the participant menu with its requests.

namespace
{

const QString Room = QStringLiteral("lounge@conference.tessaline.net");

// Without the last two arguments this describes an ordinary participant who is present. Passing
// false for available makes it a departure, or a ban when the role is "banned".
CGCPresence presence(
    const QString &jid, const QString &nick, const QString &role = QString(), bool available = true)
{
    CGCPresence info;
    info.room = Room;
    info.jid = Jid(jid);
    info.nickname = nick;
    info.role = role;
    info.available = available ? 1 : 0;
    return info;
}

QStringList shownNames(ChatDlg *window)
{
    // Names are read from top to bottom, so comparing the result checks order as well as content.
    // Needs a room window, since users() is null in a one-to-one chat.
    QStringList names;
    for (int i = 0; i < window->users()->topLevelItemCount(); ++i)
        names << window->users()->topLevelItem(i)->text(0);
    return names;
}

struct MenuItem {
    QString text;
    // Taken from the action's data. An action without data would also read as 0, which is the id
    // of the ban entry.
    int id;
    bool enabled;
};

QList<MenuItem> menuItems(QMenu *menu)
{
    QList<MenuItem> items;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            items.append({ action->text(), action->data().toInt(), action->isEnabled() });
    }
    return items;
}

} // namespace

class TestChatParticipants : public QObject
{
    Q_OBJECT

    ChatEnvironment m_env;

private slots:
    // QSignalSpy can only record arguments whose types the meta-object system knows, and a later
    // test reads this type from a recorded signal.
    void initTestCase() { qRegisterMetaType<CAddUserInfo>(); }
    void init()
    {
        failOnQtWarnings();
        // Options are shared by the whole process, so each test and each data row starts from the
        // same state.
        ChatEnvironment::resetOptions();
    }

    void oneToOneWindowHasNoList()
    {
        ChatWindow window(newChat(QStringLiteral("alice@tessaline.net")));
        // Every later use of users() relies on this difference: only room windows have a list.
        QVERIFY(!window->users());
        // A room presence that reaches such a window must be ignored; it must neither fail on the
        // absent list nor create one.
        window->incomingGCPresence(presence(QStringLiteral("bob@tessaline.net"), QStringLiteral("Bob")));
        QVERIFY(window->findChildren<CLBChatUsers *>().isEmpty());
    }

    void listFollowsPresencesInRoleOrder()
    {
        ChatWindow window(newRoom(Room));
        CLBChatUsers *list = window->users();
        QVERIFY(list);
        QCOMPARE(list->x(), 384);
        QVERIFY(list->isHeaderHidden());

        // The four arrive out of order on purpose: owner, none, moderator, none.
        window->incomingGCPresence(
            presence(QStringLiteral("zed@tessaline.net/a"), QStringLiteral("Zed"), "owner"));
        window->incomingGCPresence(presence(QStringLiteral("amy@tessaline.net/a"), QStringLiteral("amy")));
        window->incomingGCPresence(
            presence(QStringLiteral("bob@tessaline.net/a"), QStringLiteral("Bob"), "moderator"));
        window->incomingGCPresence(presence(QStringLiteral("ann@tessaline.net/a"), QStringLiteral("Ann")));
        // Higher roles come first. Equal roles are ordered by nickname with case taken into
        // account, so "Ann" precedes "amy" because capital letters have lower codes than small
        // ones.
        QCOMPARE(shownNames(window.get()), (QStringList { "Zed", "Bob", "Ann", "amy" }));
        QVERIFY(!list->findItem(QStringLiteral("zed@tessaline.net/a"))->icon(0).isNull());
        QCOMPARE(list->findItem(QStringLiteral("bob@tessaline.net/a"))->role(), QStringLiteral("moderator"));
        // Keys compare exactly.
        QVERIFY(!list->findItem(QStringLiteral("ZED@tessaline.net/a")));

        // An empty nickname shows the user part; the same key updates its row.
        window->incomingGCPresence(presence(QStringLiteral("amy@tessaline.net/a"), QString(), "owner"));
        // The owner role moves amy from the last place up to the owners, behind Zed since "Z"
        // sorts before "a". The name shown is the part of the address before the @.
        QCOMPARE(shownNames(window.get()), (QStringList { "Zed", "amy", "Bob", "Ann" }));

        // Leaving removes the row; a stranger leaving changes nothing.
        window->incomingGCPresence(presence(QStringLiteral("bob@tessaline.net/a"), "Bob", QString(), false));
        window->incomingGCPresence(presence(QStringLiteral("nobody@tessaline.net/a"), "X", QString(), false));
        QCOMPARE(shownNames(window.get()), (QStringList { "Zed", "amy", "Ann" }));

        // Another participant banned stays listed with the banned icon.
        window->incomingGCPresence(presence(QStringLiteral("ann@tessaline.net/a"), "Ann", "banned", false));
        const CChatUserItem *ann = list->findItem(QStringLiteral("ann@tessaline.net/a"));
        // The role decides here: the same unavailable presence without "banned" would have removed
        // the row, as it did for Bob.
        QVERIFY(ann);
        QCOMPARE(ann->role(), QStringLiteral("banned"));
        // Images of different formats never compare equal, so both sides are converted to one
        // format before the pixels are compared.
        QCOMPARE(ann->icon(0).pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
            QPixmap::fromImage(loadSkinIcon(QStringLiteral("gc_banned")))
                .toImage()
                .convertToFormat(QImage::Format_ARGB32));
        // Somebody else's ban leaves the window open; only the user's own closes it.
        QVERIFY(window.alive());
    }

    // Members are placed as they come and move when their role or nickname
    // changes: the list always reads as if sorted whole.
    void bigRoomStaysInOrderAsMembersChange()
    {
        ChatWindow window(newRoom(Room));
        constexpr int Members = 600;
        struct Member {
            QString nick;
            QString role;
        };
        // A model of the room kept beside the window, keyed by address like the list, so a
        // repeated put() replaces an entry here just as it updates a row there.
        QMap<QString, Member> members;
        // Sorts the whole model anew on each call, which gives the list's step by step placement
        // an independent result to match. The lambda holds the map by reference and therefore sees
        // later changes.
        const auto expected = [&members] {
            QList<Member> rows = members.values();
            std::stable_sort(rows.begin(), rows.end(), [](const Member &a, const Member &b) {
                // A positive difference puts a first, so higher ranks lead. No two nicknames in
                // this test are equal, so the order is fully determined.
                const int rank = CChatUserItem::roleRank(a.role) - CChatUserItem::roleRank(b.role);
                return rank != 0 ? rank > 0 : QString::compare(a.nick, b.nick, Qt::CaseSensitive) < 0;
            });
            QStringList names;
            for (const Member &m : rows)
                names << m.nick;
            return names;
        };
        // Changes model and window together. Calls that bypass it must update both by hand, as the
        // removal loop does.
        const auto put = [&](int n, const QString &nick, const QString &role) {
            const QString jid = QStringLiteral("m%1@tessaline.net/r").arg(n);
            members[jid] = { nick, role };
            window->incomingGCPresence(presence(jid, nick, role));
        };
        for (int i = 0; i < Members; ++i) {
            // 389 and 600 share no factor, so n takes each value from 0 to 599 exactly once in a
            // scattered order: 0, 389, 178, 567 and so on. Members are thus inserted all over the
            // list and not just at its end.
            const int n = (i * 389) % Members;
            // Number 0 becomes "Bnick0000" and number 1 "anick0001"; the padding to four digits
            // makes text order agree with number order. The owner test comes first, so 350,
            // divisible by both 50 and 7, is an owner.
            put(n, QStringLiteral("%1nick%2").arg(n % 3 ? "a" : "B").arg(n, 4, 10, QLatin1Char('0')),
                n % 50 == 0      ? "owner"
                    : n % 7 == 0 ? "moderator"
                                 : "");
        }
        QCOMPARE(shownNames(window.get()), expected());

        // The selection stays on a member who moves.
        CChatUserItem *moving = window->users()->findItem(QStringLiteral("m10@tessaline.net/r"));
        // Member 10 starts without a role and is the first one promoted below, so the selected row
        // is sure to move.
        window->users()->setCurrentItem(moving);
        // These members get a new role under their old nickname, starting with 10, 47 and 84.
        for (int n = 10; n < Members; n += 37)
            put(n, members[QStringLiteral("m%1@tessaline.net/r").arg(n)].nick, "owner");
        // Here the role stays and the nickname changes. "Zz" sorts after the names in "B" and
        // before those in "a", so rows move within their rank.
        for (int n = 5; n < Members; n += 41)
            put(n, QStringLiteral("Zz%1").arg(n), members[QStringLiteral("m%1@tessaline.net/r").arg(n)].role);
        // A departure is matched by address alone, so the nickname and role can be empty. Member
        // 10 is not among those removed, which keeps the selected row valid.
        for (int n = 3; n < Members; n += 53) {
            const QString jid = QStringLiteral("m%1@tessaline.net/r").arg(n);
            members.remove(jid);
            window->incomingGCPresence(presence(jid, QString(), QString(), false));
        }
        QCOMPARE(shownNames(window.get()), expected());
        // Compares pointers: a move has to reuse the same item, since a replacement would lose the
        // selection and leave this pointer dangling.
        QCOMPARE(window->users()->currentItem(), moving);
        QVERIFY(!window->users()->findItem(QStringLiteral("m3@tessaline.net/r")));

        // Signed off, the room forgets its members.
        window->users()->clear();
        // Clearing must also empty the lookup by address, otherwise findItem() would hand out a
        // deleted row.
        QVERIFY(!window->users()->findItem(QStringLiteral("m10@tessaline.net/r")));
        // Must create a fresh row and not try to update the old one. The expected list is written
        // out because the model still holds all the other members.
        put(10, QStringLiteral("back"), QString());
        QCOMPARE(shownNames(window.get()), QStringList { "back" });
    }

    void nicknamesCompareAsText()
    {
        ChatWindow window(newRoom(Room));
        for (const QString &nick :
            { QStringLiteral("\u00e9mile"), QStringLiteral("Zoe"), QStringLiteral("emma") })
            window->incomingGCPresence(presence(nick.toLower() + QStringLiteral("x@tessaline.net/r"), nick));
        // The order follows character codes, not the alphabet of a locale: "Z" is 90, "e" is 101
        // and "é" is 233, so "émile" comes after "emma".
        QCOMPARE(shownNames(window.get()), (QStringList { "Zoe", "emma", "\u00e9mile" }));
    }

    void ownPresenceUpdatesTheRoomOrClosesIt_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("closes");

        // The role tells the rows apart only while the user is present. Both unavailable rows,
        // banned or not, end in a closed window.
        QTest::newRow("own role given") << "moderator" << true << false;
        QTest::newRow("own ban") << "banned" << false << true;
        QTest::newRow("own leave") << "" << false << true;
    }

    void ownPresenceUpdatesTheRoomOrClosesIt()
    {
        QFETCH(QString, role);
        QFETCH(bool, available);
        QFETCH(bool, closes);

        FakeDesktop desktop;
        ChatWindow window(newRoom(Room));
        window->show();
        QSignalSpy quit(window.get(), &ChatDlg::actionQuitChatRoom);
        // The address differs from the user's own in letter case, and it is still taken as the
        // user's own presence. The lookup of rows in the list, in contrast, is exact.
        window->incomingGCPresence(
            presence(QStringLiteral("ME@tessaline.net/lounge"), QStringLiteral("Me2"), role, available));
        if (closes) {
            // The window goes away through the event loop and not within the call, so the check is
            // repeated until it succeeds or times out. The spy keeps its records after the window
            // is gone.
            QTRY_VERIFY(!window.alive());
            QCOMPARE(quit.count(), 1);
        } else {
            // The user's new nickname and role end up in the window's room record, which is where
            // later decisions by role can find them.
            QCOMPARE(window->room().nickname, QStringLiteral("Me2"));
            QCOMPARE(window->room().role, role);
            QVERIFY(window->isVisible());
        }
    }

    void menuOffersModerationByOwnRole_data()
    {
        QTest::addColumn<QString>("ownRole");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("disabled");

        // Ids in menu order, not sorted. The first, 8, is the private message entry, as the text
        // check at the end of the test shows.
        const QList<int> basic { 8, 5, 6, 7 };
        QTest::newRow("no role") << "" << basic << QList<int> {};
        // Moderators see kick, ban, allow and the two entries about moderators, but the last two,
        // 2 and 3, are disabled. For an owner the same entries are all enabled.
        QTest::newRow("moderator") << "moderator" << (basic + QList<int> { 4, 0, 1, 2, 3 })
                                   << QList<int> { 2, 3 };
        QTest::newRow("owner") << "owner" << (basic + QList<int> { 4, 0, 1, 2, 3 }) << QList<int> {};
    }

    void menuOffersModerationByOwnRole()
    {
        QFETCH(QString, ownRole);
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, disabled);

        ChatWindow window(newRoom(Room));
        // The own role has to arrive before the menu is built, because the entries depend on it.
        // The row without a role sends nothing and tests the initial state.
        if (!ownRole.isEmpty())
            window->incomingGCPresence(
                presence(QStringLiteral("me@tessaline.net/x"), QStringLiteral("me"), ownRole));
        window->incomingGCPresence(
            presence(QStringLiteral("bob@tessaline.net/a"), QStringLiteral("Bob & Co")));
        // The menu is a child of the list but belongs to the caller. It is declared after the
        // window and so destroyed first, which removes it from its parent and avoids a second
        // deletion.
        std::unique_ptr<CSkinPopupMenu> menu(
            window->buildParticipantMenu(window->users()->findItem(QStringLiteral("bob@tessaline.net/a"))));
        QCOMPARE(menu->parent(), window->users());
        QCOMPARE(menu->GetSection(), QStringLiteral("popup_menu"));
        const QList<MenuItem> items = menuItems(menu.get());
        QList<int> shown;
        for (const MenuItem &item : items) {
            shown << item.id;
            // Covers both directions: listed ids must be disabled and all others enabled.
            QCOMPARE(item.enabled, !disabled.contains(item.id));
        }
        QCOMPARE(shown, ids);
        // The & of the nickname is doubled, since a single one would vanish and underline the next
        // character.
        QCOMPARE(items.at(0).text, QStringLiteral("Send Private Message to Bob && Co"));
    }

    void moderationChoicesGiveRoleRecords_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("revoke");

        QTest::newRow("ban") << 0 << "ban" << false;
        // Allow has no word of its own: it is the ban record with the remove flag set. Disabling a
        // moderator relates to assigning one in the same way.
        QTest::newRow("allow") << 1 << "ban" << true;
        QTest::newRow("assign moderator") << 2 << "moderator" << false;
        QTest::newRow("disable moderator") << 3 << "moderator" << true;
        QTest::newRow("kick") << 4 << "kick" << false;
    }

    void moderationChoicesGiveRoleRecords()
    {
        QFETCH(int, id);
        QFETCH(QString, word);
        QFETCH(bool, revoke);

        ChatWindow window(newRoom(Room));
        window->incomingGCPresence(presence(QStringLiteral("bob@tessaline.net/a"), QStringLiteral("Bob")));
        QSignalSpy roles(window.get(), &ChatDlg::aGroupChatSetRole);
        // Calls the handler directly with the id, so neither a menu nor an own role is needed to
        // test the resulting record.
        window->participantMenuChosen(window->users()->findItem(QStringLiteral("bob@tessaline.net/a")), id);
        QCOMPARE(roles.count(), 1);
        const auto role = roles.at(0).at(0).value<CGCRole>();
        QCOMPARE(role.room, Room);
        // The full address including the part after the slash identifies the participant, not the
        // nickname.
        QCOMPARE(role.jid, QStringLiteral("bob@tessaline.net/a"));
        QCOMPARE(role.role, word);
        QCOMPARE(role.remove, revoke);
    }

    void contactChoicesCarryTheKey()
    {
        ChatWindow window(newRoom(Room));
        window->incomingGCPresence(presence(QStringLiteral("bob@tessaline.net/a"), QStringLiteral("Bob")));
        const CChatUserItem *bob = window->users()->findItem(QStringLiteral("bob@tessaline.net/a"));
        QSignalSpy add(window.get(), &ChatDlg::aAddUser);
        QSignalSpy info(window.get(), &ChatDlg::aInfo);
        QSignalSpy file(window.get(), &ChatDlg::aOpenFileTransferDialog);
        // Each choice must raise its own signal once and none of the others, which the three
        // counts verify together.
        window->participantMenuChosen(bob, ChatDlg::ParticipantAddUser);
        window->participantMenuChosen(bob, ChatDlg::ParticipantDetails);
        window->participantMenuChosen(bob, ChatDlg::ParticipantSendFile);
        QCOMPARE(add.count(), 1);
        const auto request = add.at(0).at(0).value<CAddUserInfo>();
        QCOMPARE(request.jid, QStringLiteral("bob@tessaline.net/a"));
        QCOMPARE(request.nick, QStringLiteral("Bob"));
        // The group stays empty because the participant list has nothing to offer for it.
        QVERIFY(request.group.isEmpty());
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.at(0).at(0).toString(), QStringLiteral("bob@tessaline.net/a"));
        QCOMPARE(file.count(), 1);
        const auto query = file.at(0).at(0).value<SendFileQuery>();
        QCOMPARE(query.to, QStringLiteral("bob@tessaline.net/a"));
        // Only the recipient is known at this point; the other fields are left empty for whoever
        // handles the request.
        QVERIFY(query.url.isEmpty() && query.file.isEmpty() && query.description.isEmpty()
            && query.from.isEmpty());
    }

    void privateMessageLeavesNoRecipientBehind()
    {
        FakeDesktop desktop;
        ChatWindow window(newRoom(Room));
        window->incomingGCPresence(presence(QStringLiteral("bob@tessaline.net/a"), QStringLiteral("Bob")));
        const CChatUserItem *bob = window->users()->findItem(QStringLiteral("bob@tessaline.net/a"));
        QSignalSpy sent(window.get(), &ChatDlg::aGCSend);

        // Empty input: nothing goes out, and no recipient stays for the next send.
        window->participantMenuChosen(bob, ChatDlg::ParticipantPrivateMessage);
        QCOMPARE(sent.count(), 0);
        QVERIFY(window->privateRecipients().isEmpty());

        QTest::keyClicks(window->input(), QStringLiteral("psst"));
        // The same choice as before, but now with text in the input, so this time a message goes
        // out.
        window->participantMenuChosen(bob, ChatDlg::ParticipantPrivateMessage);
        QCOMPARE(sent.count(), 1);
        const auto line = sent.at(0).at(0).value<CGCMessage>();
        QCOMPARE(line.recipients, QStringList { QStringLiteral("bob@tessaline.net/a") });
        // Tests for containment only, so any markup around the typed text does not matter.
        QVERIFY(line.text.contains(QLatin1String("psst")));
        // If Bob stayed in this list, the next ordinary line would reach him alone and not the
        // room.
        QVERIFY(window->privateRecipients().isEmpty());
        // The window shows nothing until the room echoes the line.
        QVERIFY(window->log()->toPlainText().trimmed().isEmpty());

        // The next line goes to the whole room.
        QTest::keyClicks(window->input(), QStringLiteral("all"));
        window->doSend();
        // The second record is the ordinary line; an empty recipient list means that it is
        // addressed to everyone.
        QVERIFY(sent.at(1).at(0).value<CGCMessage>().recipients.isEmpty());
    }

    void rightClickRunsTheMenu()
    {
        ChatWindow window(newRoom(Room));
        window->show();
        // The list needs a real layout before the position of a row can be asked for.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->incomingGCPresence(presence(QStringLiteral("bob@tessaline.net/a"), QStringLiteral("Bob")));
        QSignalSpy info(window.get(), &ChatDlg::aInfo);
        CLBChatUsers *list = window->users();
        // Positions from visualItemRect() are relative to the viewport, so the event goes there,
        // with the global position derived from the same point.
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();

        // Pick "User Details" from the menu as it runs.
        bool shown = false;
        // The timer must be set before the event is sent, because the menu runs its own event loop
        // and blocks sendEvent() until it closes. The zero timer fires inside that loop, and the
        // Return key both triggers the active entry and ends the loop.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            shown = true;
            for (QAction *action : menu->actions()) {
                if (action->data().toInt() == ChatDlg::ParticipantDetails)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        // A failed check inside the lambda leaves only the lambda, so this flag proves that the
        // menu really appeared.
        QVERIFY(shown);
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.at(0).at(0).toString(), QStringLiteral("bob@tessaline.net/a"));
        // The list must not collect menus: the one just used has to be gone once the choice is
        // handled.
        QVERIFY(list->findChildren<QMenu *>().isEmpty());

        // A click beside the rows opens nothing.
        const QPoint below(5, list->viewport()->height() - 2);
        // The list has a single row at the top, so a point two pixels above the bottom edge hits
        // none. No timer is set this time, as no menu should open and wait.
        QContextMenuEvent empty(QContextMenuEvent::Mouse, below, list->viewport()->mapToGlobal(below));
        QApplication::sendEvent(list->viewport(), &empty);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void roomLinesShowTheParticipantsNickname()
    {
        FakeDesktop desktop;
        ChatWindow window(newRoom(Room));
        // The address ends in "bob" while the nickname is "Bobby", so the log can only show
        // "Bobby" by looking the sender up in the list.
        window->incomingGCPresence(
            presence(QStringLiteral("lounge@conference.tessaline.net/bob"), QStringLiteral("Bobby")));
        CGCMessage message;
        message.room = Room;
        message.from = QStringLiteral("lounge@conference.tessaline.net/bob");
        message.text = QStringLiteral("hi");
        window->incomingGCMessage(message);
        // This sender has no row, so the sender text itself is shown in front of the line.
        message.from = QStringLiteral("stranger");
        window->incomingGCMessage(message);
        const QString log = window->log()->toPlainText();
        // Prints the whole log on failure, which a plain QVERIFY would not.
        QVERIFY2(log.contains(QLatin1String("Bobby: hi")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("stranger: hi")), qPrintable(log));
    }
};

QTEST_MAIN(TestChatParticipants)
#include "tst_chatparticipants.moc"
