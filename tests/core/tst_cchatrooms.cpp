// The rooms joined and the join dialogs: one dialog per room whatever the
// case of its name, a bounded number for invitations, closed dialogs
// forgotten, and a list of joined rooms without repeats. What the windows'
// requests and the server's answers make of them, with the windows recorded
// and the scripted server.

#include <QtTest>

#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "core/CChatRooms.h"
#include "core/ChatRoomsView.h"
#include "jabber/types/CJabRoster.h"
#include "tests/core/CoreFixture.h"

#include <memory>
#include <optional>
#include <vector>

namespace
{

// The rooms' windows, as lines of what was asked of them. Join dialogs are
// objects named after their room; deleting one closes it.
class RoomsRecorder : public ChatRoomsView
{
public:
    // One list takes the calls of all the methods below in the order they came. A test compares
    // the whole list, so a call too many, one missing or a changed order fails it.
    QStringList calls;
    // Parent of the join dialogs, which the tests look up here by name. Deleting a child takes it
    // out of the parent, and dialogs still open at the end of a test go with the recorder.
    QObject dialogs;
    // The room whose window is open.
    std::optional<GROUP_PROP> window;

    void openRoomList() override { calls << QStringLiteral("room list"); }
    void showRoomList(QObject *, const QList<GROUP_PROP> &rooms) override
    {
        // Password rooms carry a mark after the name, so an open room lobby and a locked room team
        // give "rooms lobby,team (password)".
        QStringList names;
        for (const GROUP_PROP &room : rooms)
            names << room.name + (room.needPassword ? QStringLiteral(" (password)") : QString());
        calls << QStringLiteral("rooms ") + names.join(QLatin1Char(','));
    }
    void roomListFailed(QObject *, const QString &reason) override
    {
        calls << QStringLiteral("failed ") + reason;
    }
    // The object handed back stands for the window itself, so the rooms can raise it later and see
    // it close when it is deleted.
    QObject *openJoinDialog(const GROUP_PROP &room, bool userAsked) override
    {
        // Both values go in with one arg() call, so a percent sign inside a room name is not taken
        // for the second place. A request by the user ends in "asked", an invitation in "from" and
        // the inviter.
        calls << QStringLiteral("join dialog %1 %2")
                     .arg(room.name,
                         userAsked ? QStringLiteral("asked") : QStringLiteral("from ") + room.inviter);
        auto *dialog = new QObject(&dialogs);
        // The name keeps the case of the request that opened the dialog. When the user later asks
        // for Lobby, the dialog opened for lobby is recorded as "raise lobby".
        dialog->setObjectName(room.name);
        return dialog;
    }
    void openNewRoomDialog(bool join) override { calls << QStringLiteral("new room dialog %1").arg(join); }
    // The parameter hides the member of the same name here: what is raised is the object passed
    // in, not the room in window.
    void raiseWindow(QObject *window) override { calls << QStringLiteral("raise ") + window->objectName(); }
    void showRoomWindow(const GROUP_PROP &room) override
    {
        calls << QStringLiteral("room window ") + room.name;
    }
    // Answers for the one room in window, compared with regard to case. With no window set, or for
    // another name, the result is empty.
    std::optional<GROUP_PROP> roomWindow(const QString &room) const override
    {
        return window && window->name == room ? window : std::nullopt;
    }
    void roomPresence(const CGCPresence &presence) override
    {
        calls << QStringLiteral("presence ") + presence.room;
    }
    void roomMessage(const CGCMessage &message) override { calls << QStringLiteral("line ") + message.room; }
    // With no rooms left the line still ends in its space, "invite menus ", and the row for
    // leaving a room expects exactly that text.
    void listJoinedRooms(const QStringList &rooms) override
    {
        calls << QStringLiteral("invite menus ") + rooms.join(QLatin1Char(','));
    }
};

// The rooms of a profile whose user is tester@home.test, nicknamed Tess.
struct Rooms {
    // Both views are in place before a test starts its session, so nothing from the start goes
    // unrecorded. The user name is set before jid() is read, because the nickname is stored under
    // the user's own address.
    Rooms()
    {
        core.setView(&boxes);
        core.rooms().setView(&windows);
        core.profile().account.username = QStringLiteral("tester");
        CUserInfo own;
        own.NickName = QStringLiteral("Tess");
        core.profile().userDetails.set(core.profile().account.jid(), own);
    }
    CChatRooms &rooms() { return core.rooms(); }
    // The requests of the rooms still waiting for their answer (the room
    // events' listener lives as long as the connection).
    int liveRequests()
    {
        // findChildren() goes down the whole tree below the container, so tasks nested in others
        // count too. Tests compare the result with a count taken before their request, not with
        // zero, since other tasks may be there.
        int live = 0;
        for (const CJTask *task : core.session()->protocol.containerTask()->findChildren<CJTask *>())
            live += qobject_cast<const CJTaskGCPushEvents *>(task) ? 0 : 1;
        return live;
    }

    // Declared first, so it is built before the two views and destroyed after them. Join dialogs
    // left open in windows are therefore deleted while the core still exists.
    CControllerCore core;
    RecordingControllerView boxes;
    RoomsRecorder windows;
};

// Fills in the name alone. The inviter, the password mark and the rest stay as GROUP_PROP sets
// them, and a test that needs one sets it afterwards.
GROUP_PROP roomNamed(const QString &name)
{
    GROUP_PROP room;
    room.name = name;
    return room;
}

// XMPP pairs an iq answer with its request by id, so each reply has the {id} mark where the id of
// the request belongs. This one is a bare success without content.
const QByteArray Accepted = "<iq type='result' id='{id}'/>";
// Differs from the bare success by the subscribed element inside the group, which is what a join
// needs before the room's window opens.
const QByteArray Subscribed = "<iq type='result' id='{id}'><group id='lobby'><subscribed/></group></iq>";
// The server's words hold markup, which the box shows as text.
const QByteArray Refused
    = "<iq type='error' id='{id}'><error code='403'>Not &lt;b&gt;yours&lt;/b&gt;</error></iq>";
// The reply's XML is unescaped once on reading, giving Not <b>yours</b>, and escaped again for the
// rich text of the box. Without that second step the word would show in bold instead of with its
// tags.
const QString RefusedBox = QStringLiteral("<qt>Not &lt;b&gt;yours&lt;/b&gt;</qt>");

// A new room is asked for by name and has no id yet, while the join below addresses it by id and
// brings the user's nickname. The star takes the place of the id, which the test can't know
// beforehand.
const QString Create = QStringLiteral("<iq type='set' id='*'><group><name>lobby</name></group></iq>");
const QString Join = QStringLiteral(
    "<iq type='set' id='*'><group id='lobby'><subscribe><nickname>Tess</nickname></subscribe></group></iq>");

} // namespace

// QtTest runs the private slots in order, and a slot with a twin ending in _data once for each row
// of that twin. The first tests use a bare CChatRooms and check its bookkeeping alone. From
// joinDialogs on, a whole core runs with recorded views, with the scripted server where requests
// have to be answered and without it otherwise.
class TestCChatRooms : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other slots, so the accounts they set up get their addresses under
    // home.test, the domain used in the expected stanzas and contacts.
    void initTestCase() { Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.test")); }

    // A room's dialog is found again under any case of its name until it
    // closes; then the room may have a new one.
    void oneJoinDialogPerRoom()
    {
        CChatRooms rooms;
        // The test owns the dialogs and the rooms get plain pointers. Declared after rooms, the
        // dialogs still open at the end are deleted before it.
        auto lounge = std::make_unique<QObject>();
        auto other = std::make_unique<QObject>();
        rooms.addJoinDialog(QStringLiteral("Lounge@conference.home.test"), lounge.get());
        rooms.addJoinDialog(QStringLiteral("other@conference.home.test"), other.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("lounge@Conference.home.test")), lounge.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("other@conference.home.test")), other.get());
        // The whole address is compared, so the part before the @ alone does not find the dialog.
        QVERIFY(!rooms.joinDialog(QStringLiteral("lounge")));
        QCOMPARE(rooms.openJoinDialogs(), 2);

        // Deleting the object is all that closing means here. The rooms get no call about it and
        // must notice by themselves, or the lookup below would return a dangling pointer.
        lounge.reset();
        QVERIFY(!rooms.joinDialog(QStringLiteral("lounge@conference.home.test")));
        QCOMPARE(rooms.openJoinDialogs(), 1);
        auto again = std::make_unique<QObject>();
        // The name comes back in a third spelling. The entry of the closed dialog must not stand
        // in its way, and the other room's dialog must still be found afterwards.
        rooms.addJoinDialog(QStringLiteral("LOUNGE@conference.home.test"), again.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("lounge@conference.home.test")), again.get());
        QCOMPARE(rooms.joinDialog(QStringLiteral("other@conference.home.test")), other.get());
    }

    // An invitation is let in while there is room for one more dialog, and
    // always to a room whose dialog is open (it is raised, not doubled).
    void invitations_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("closed");
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("admitted");
        // The rows are built from the class's own limit, so they hold when it changes. With limit
        // - 1 dialogs open the invitation takes the last place, and with limit open there is none
        // left.
        const int limit = CChatRooms::MaxInviteDialogs;
        QTest::newRow("room to spare") << limit - 1 << 0 << QStringLiteral("new") << true;
        QTest::newRow("full") << limit << 0 << QStringLiteral("new") << false;
        // Room0 is the first dialog the test opens, so the capitals also check that the exception
        // for an open dialog ignores case.
        QTest::newRow("full, its dialog open") << limit << 0 << QStringLiteral("ROOM0") << true;
        QTest::newRow("full until one closed") << limit << 1 << QStringLiteral("new") << true;
        QTest::newRow("all closed") << limit << limit << QStringLiteral("new") << true;
    }
    void invitations()
    {
        QFETCH(int, open);
        QFETCH(int, closed);
        QFETCH(QString, room);
        QFETCH(bool, admitted);
        CChatRooms rooms;
        // Owns the dialogs as the windows would. It is declared after rooms, so those left open
        // are deleted first, while the rooms can still take note.
        std::vector<std::unique_ptr<QObject>> dialogs;
        // Names run from room0 to room(open - 1), so "new" does not match an open dialog in any
        // row.
        for (int i = 0; i < open; ++i) {
            dialogs.push_back(std::make_unique<QObject>());
            rooms.addJoinDialog(QStringLiteral("room%1").arg(i), dialogs.back().get());
        }
        // The last ones close, so that room0's stays open.
        for (int i = 0; i < closed; ++i)
            dialogs.at(open - 1 - i).reset();
        // Asking opens nothing: the count below is still open - closed, for example limit - 1 for
        // a full set with one dialog closed.
        QCOMPARE(rooms.admitsInvitation(room), admitted);
        QCOMPARE(rooms.openJoinDialogs(), open - closed);
    }

    // Joined rooms are listed once each, in the order joined, under the name
    // the server gave; leaving takes a room off, and a second leave finds
    // nothing.
    void joinedRooms()
    {
        CChatRooms rooms;
        // join() returns true when the room is new to the list. The repeat two lines on returns
        // false and leaves the list as it was, without moving the room to the end.
        QVERIFY(rooms.join(QStringLiteral("Lounge")));
        QVERIFY(rooms.join(QStringLiteral("R&D")));
        QVERIFY(!rooms.join(QStringLiteral("Lounge")));
        // The extra parentheses are needed: the preprocessor does not see braces as grouping and
        // would take the comma inside the list for one between macro arguments. A list of one name
        // does without them.
        QCOMPARE(rooms.joined(), (QStringList { "Lounge", "R&D" }));
        QVERIFY(rooms.isJoined(QStringLiteral("R&D")));

        QVERIFY(rooms.leave(QStringLiteral("Lounge")));
        QVERIFY(!rooms.leave(QStringLiteral("Lounge")));
        QVERIFY(!rooms.leave(QStringLiteral("never")));
        QCOMPARE(rooms.joined(), QStringList { "R&D" });
        QVERIFY(!rooms.isJoined(QStringLiteral("Lounge")));

        // Joining again after leaving lists the room at the end.
        QVERIFY(rooms.join(QStringLiteral("Lounge")));
        QCOMPARE(rooms.joined(), (QStringList { "R&D", "Lounge" }));
    }

    // The list of rooms and the join dialogs are apart: a dialog open for a
    // room does not make it joined, and leaving a room keeps its dialog.
    void dialogsAndRoomsApart()
    {
        CChatRooms rooms;
        // Declared after rooms, so it is destroyed first and the rooms see it close like any other
        // dialog.
        QObject dialog;
        rooms.addJoinDialog(QStringLiteral("lounge"), &dialog);
        QVERIFY(!rooms.isJoined(QStringLiteral("lounge")));
        rooms.join(QStringLiteral("lounge"));
        rooms.leave(QStringLiteral("lounge"));
        QCOMPARE(rooms.joinDialog(QStringLiteral("lounge")), &dialog);
    }
    // The join dialogs that the user's requests and invitations open: one
    // per room, raised only for the user, the inviter by the name the user
    // gave, and invitations bounded while the user's own requests are not.
    void joinDialogs_data()
    {
        // Each event is a line of words split at spaces: "invite" with room and inviter, "ask"
        // with a room for the user's own request, and "close" with a room. The calls are the
        // recorder's lines for the whole row.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("calls");
        const QString stranger = QStringLiteral("eve@else.test/x");
        // The contact is known by its bare address: /pc is dropped and the roster name put in
        // front. The stranger in the next row has no record and keeps the full address, resource
        // included.
        QTest::newRow("a contact's invitation")
            << QStringList { "invite lobby bob@home.test/pc" }
            << QStringList { "join dialog lobby from Bobby (bob@home.test)" };
        QTest::newRow("a stranger's invitation") << QStringList { "invite lobby " + stranger }
                                                 << QStringList { "join dialog lobby from " + stranger };
        QTest::newRow("the user raises the invitation's dialog") << QStringList { "invite lobby " + stranger,
            "ask Lobby" } << QStringList { "join dialog lobby from " + stranger, "raise lobby" };
        // The invitation names the same room in another case, so it neither opens a second dialog
        // nor raises the first. The one line expected comes from the user's request.
        QTest::newRow("an invitation leaves the open dialog where it is") << QStringList { "ask lobby",
            "invite LOBBY " + stranger } << QStringList { "join dialog lobby asked" };
        QTest::newRow("a closed dialog opens anew")
            << QStringList { "ask lobby", "close lobby", "invite lobby " + stranger }
            << QStringList { "join dialog lobby asked", "join dialog lobby from " + stranger };
        QStringList events;
        QStringList calls;
        // Runs one past the limit on purpose. The invitation to the last room finds all places
        // taken and adds an event but no call.
        for (int i = 0; i <= CChatRooms::MaxInviteDialogs; ++i) {
            events << QStringLiteral("invite room%1 %2").arg(i).arg(stranger);
            if (i < CChatRooms::MaxInviteDialogs)
                calls << QStringLiteral("join dialog room%1 from %2").arg(i).arg(stranger);
        }
        // The room whose invitation was turned away. The user asking for it gets a dialog all the
        // same, one more than invitations may open.
        const QString last = QStringLiteral("room%1").arg(CChatRooms::MaxInviteDialogs);
        events << "ask " + last;
        calls << "join dialog " + last + " asked";
        QTest::newRow("invitations to many rooms") << events << calls;
    }
    void joinDialogs()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, calls);
        Rooms run;
        // No server is passed, so this runs signed off: opening, raising and counting join dialogs
        // needs no connection.
        QVERIFY(startSession(run.core));
        CJabRosterEntry bob;
        bob.jid = QStringLiteral("bob@home.test");
        bob.name = QStringLiteral("Bobby");
        bob.subscription = QStringLiteral("both");
        // Bob has to be in the contact book before the events run, as the inviter's name is taken
        // from there.
        run.core.contacts().addFromRoster(bob);
        for (const QString &event : std::as_const(events)) {
            const QStringList words = event.split(QLatin1Char(' '));
            if (words.at(0) == QLatin1String("invite")) {
                GROUP_PROP room = roomNamed(words.at(1));
                room.inviter = words.at(2);
                run.rooms().hand_OnGCInvite(room);
            } else if (words.at(0) == QLatin1String("ask")) {
                run.rooms().hand_OnJoinChat(roomNamed(words.at(1)));
            } else {
                // Finds the dialog by the exact name it was opened under, so a row has to close it
                // in the same spelling. Deleting it is how the rooms learn of the closing.
                delete run.windows.dialogs.findChild<QObject *>(words.at(1));
            }
        }
        // The recorded lines cover the invitations turned away as well, since these leave no line.
        // The empty list of boxes below shows that no message tells the user about them either.
        QCOMPARE(run.windows.calls, calls);
        QVERIFY(run.boxes.boxes.isEmpty());
    }

    // What the rooms send for each request, what the server's answer does to
    // the windows and which refusal shows the server's words; every request
    // is gone once answered.
    void requestsAndAnswers_data()
    {
        // The lists sent and replies run side by side: reply i answers stanza i, so a row needs as
        // many of one as of the other. An empty box means that no message box may appear.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("box");
        // The role is not written as an attribute: the kick filled in by the test goes out as the
        // name of the element.
        const QString role = QStringLiteral(
            "<iq type='set' id='*'><group id='lobby'><kick type='set' jid='bob@home.test'/></group></iq>");
        // The test passes just the contact and the room, so the text of the invitation comes from
        // the rooms themselves.
        const QString invite
            = QStringLiteral("<iq type='set' id='*'><group id='lobby'>"
                             "<invite type='set' jid='bob@home.test'>Join to us</invite></group></iq>");
        // The room's window is shown first, then the Invite menus get the list with the new room
        // in it.
        const QStringList joined { "room window lobby", "invite menus lobby" };
        // One call by the user leads to two requests: the join goes out by itself once the
        // creation is accepted. The windows hear nothing until the second answer.
        QTest::newRow("create, then join")
            << "create" << QStringList { Create, Join } << QList<QByteArray> { Accepted, Subscribed }
            << joined << QString();
        // A refusal ends the chain. Just the creation may reach the server, which the stanza count
        // in the test checks.
        QTest::newRow("create refused") << "create" << QStringList { Create } << QList<QByteArray> { Refused }
                                        << QStringList() << RefusedBox;
        QTest::newRow("join") << "join" << QStringList { Join } << QList<QByteArray> { Subscribed } << joined
                              << QString();
        // The server's word is the subscribed mark, whatever the type says.
        QTest::newRow("join without the mark")
            << "join" << QStringList { Join } << QList<QByteArray> { Accepted } << QStringList()
            << QStringLiteral("<qt></qt>");
        // The answer names the room but lacks the subscribed mark, so no window opens, and the box
        // holds the text of the error element alone.
        QTest::newRow("join refused")
            << "join" << QStringList { Join }
            << QList<QByteArray> { "<iq type='error' id='{id}'><group id='lobby'/><error code='401'>Wrong "
                                   "password</error></iq>" }
            << QStringList() << QStringLiteral("<qt>Wrong password</qt>");
        QTest::newRow("role change") << "role" << QStringList { role } << QList<QByteArray> { Accepted }
                                     << QStringList() << QString();
        QTest::newRow("role change refused")
            << "role" << QStringList { role } << QList<QByteArray> { Refused } << QStringList() << RefusedBox;
        QTest::newRow("invitation") << "invite" << QStringList { invite } << QList<QByteArray> { Accepted }
                                    << QStringList() << QString();
        QTest::newRow("invitation refused") << "invite" << QStringList { invite }
                                            << QList<QByteArray> { Refused } << QStringList() << RefusedBox;
        // The room is off the Invite menus at once; the answer changes nothing.
        QTest::newRow("leave, refused all the same")
            << "leave"
            << QStringList { QStringLiteral(
                   "<iq type='set' id='*'><group id='lobby'><unsubscribe/></group></iq>") }
            << QList<QByteArray> { Refused } << QStringList { "invite menus " } << QString();
    }
    void requestsAndAnswers()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, sent);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QStringList, calls);
        QFETCH(QString, box);
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The login is scripted ahead of the row's own stanzas, and all of it before the session
        // starts, so the server has its answers ready when the client connects.
        scriptCoreLogin(server);
        for (int i = 0; i < sent.size(); ++i)
            server.expectXml(sent.at(i)).send(replies.at(i));
        Rooms run;
        QVERIFY(startSession(run.core, &server));
        // Both counts are taken after the login and before the request, so that what the session
        // sent or keeps running by itself is not put down to the request.
        const int before = int(server.stanzas().size());
        const int idle = run.liveRequests();

        // The second argument decides: true joins at once, false creates the room first and joins
        // it afterwards.
        if (request == QLatin1String("create") || request == QLatin1String("join")) {
            run.rooms().hand_OnNewChat(roomNamed(QStringLiteral("lobby")), request == QLatin1String("join"));
        } else if (request == QLatin1String("role")) {
            CJTaskGCSetRole::ROLE kick;
            kick.room = QStringLiteral("lobby");
            kick.jid = QStringLiteral("bob@home.test");
            kick.role = QStringLiteral("kick");
            run.rooms().hand_GroupChatSetRole(kick);
        } else if (request == QLatin1String("invite")) {
            // Among these requests, the invitation alone has the room's window open, so
            // roomWindow() can answer for lobby.
            run.windows.window = roomNamed(QStringLiteral("lobby"));
            run.rooms().actionInviteUser(QStringLiteral("bob@home.test"), QStringLiteral("lobby"));
        } else {
            // The room was not joined in this run, yet the request to leave is sent and the menus
            // get the list, which is empty.
            run.rooms().actionQuitChatRoom(QStringLiteral("lobby"));
        }
        // The order of the waits matters. A finished script means that the last reply is out, and
        // after that the return to the idle count shows that the client has dealt with it and let
        // the request go.
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(run.liveRequests(), idle, 5000);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        // The script checks that the expected stanzas came, and this count that no others did.
        // After a refused creation it must be 1, as a join would make it 2.
        QCOMPARE(int(server.stanzas().size()) - before, int(sent.size()));
        QCOMPARE(run.windows.calls, calls);
        // Even a box without words has the text "<qt></qt>", so an empty string is free to mean
        // that no box is expected.
        if (box.isEmpty()) {
            QCOMPARE(run.boxes.boxes.size(), 0);
            return;
        }
        QCOMPARE(run.boxes.boxes.size(), 1);
        const RecordingControllerView::Told &told = run.boxes.boxes.first();
        QCOMPARE(told.box, ControllerView::Box::Warning);
        QCOMPARE(told.caption, makeCaption(QStringLiteral("Error")));
        QCOMPARE(told.text, box);
        QVERIFY(told.overMainWindow);
    }

    // The room list hears of every way its request ends, and nothing once
    // it has closed.
    void roomList_data()
    {
        // An empty reply stands for a server that reads the request and stays silent. The test
        // then also sets a short time limit.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("rooms") << QByteArray("<iq type='result' id='{id}'><group id='lobby'/>"
                                             "<group id='team'><needpassword/></group></iq>")
                               << false << QStringList { "rooms lobby,team (password)" };
        // This error has a condition but no text of its own, so the reason shown is the client's
        // wording for service-unavailable.
        QTest::newRow("refused") << QByteArray(
            "<iq type='error' id='{id}'><error type='cancel'><service-unavailable "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                                 << false << QStringList { "failed The service is not available." };
        QTest::newRow("no answer") << QByteArray() << false
                                   << QStringList { "failed The server did not answer in time." };
        QTest::newRow("closed before the answer")
            << QByteArray("<iq type='result' id='{id}'><group id='lobby'/></iq>") << true << QStringList();
    }
    void roomList()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, closeFirst);
        QFETCH(QStringList, calls);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptCoreLogin(server);
        // Kept as a reference so that the reply can be added or left out. Without one, the script
        // is done as soon as the request has arrived.
        auto &asked = server.expectXml(QStringLiteral("<iq type='get' id='*'><group><name/></group></iq>"));
        if (!reply.isEmpty())
            asked.send(reply);
        Rooms run;
        // For the silent row, 200 ms lets the request run out well within the 5 second wait. The
        // other rows get 60 seconds, so that the limit can't end their request before the answer
        // does.
        run.core.setRequestTimeLimit(reply.isEmpty() ? 200 : 60000);
        QVERIFY(startSession(run.core, &server));
        const int idle = run.liveRequests();
        // On the heap, so that a row can close the list while its request is still under way.
        auto list = std::make_unique<QObject>();
        run.rooms().hand_OnEnumChatRefresh(list.get());
        if (closeFirst)
            list.reset();
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        // The silent row waits for the failure itself. The others wait for the request to end,
        // because the row with the closed list expects no calls and comparing right away would
        // pass before the answer had come.
        if (reply.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(run.windows.calls, calls, 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(run.liveRequests(), idle, 5000);
        QCOMPARE(run.windows.calls, calls);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
    }

    // Signed off, the requests send nothing and change nothing; the room
    // list says why it stays empty, and a line typed in a room still sounds.
    void signedOff_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("roomSounds");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("sounds");
        // Not even the window of the room list is opened, while a refresh from a list already open
        // is told the reason.
        QTest::newRow("room list") << "list" << true << QStringList() << QStringList();
        QTest::newRow("refresh") << "refresh" << true
                                 << QStringList { "failed You are offline: sign on to read the room list." }
                                 << QStringList();
        QTest::newRow("create") << "create" << true << QStringList() << QStringList();
        QTest::newRow("join") << "join" << true << QStringList() << QStringList();
        QTest::newRow("leave") << "leave" << true << QStringList() << QStringList();
        QTest::newRow("role") << "role" << true << QStringList() << QStringList();
        QTest::newRow("invite") << "invite" << true << QStringList() << QStringList();
        // The sound belongs to the typing of the line, not to its delivery, so it plays although
        // nothing can be sent. The next row turns it off with the option for rooms.
        QTest::newRow("line") << "line" << true << QStringList() << QStringList { "send.wav" };
        QTest::newRow("line, rooms silent") << "line" << false << QStringList() << QStringList();
    }
    void signedOff()
    {
        QFETCH(QString, request);
        QFETCH(bool, roomSounds);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, sounds);
        RecordedSounds sound;
        // Options are global and outlast a row, so each row sets both values itself and does not
        // depend on the one before.
        Options::global().bPlaySoundInGroupChat = roomSounds;
        Options::global().send = QStringLiteral("send.wav");
        Rooms run;
        // With the profile's sounds on, the option for rooms is the one thing that differs between
        // the two rows for a line.
        run.core.profile().useSound = true;
        // Started without a server, the session exists but is not signed on, which is the state
        // this test is about.
        QVERIFY(startSession(run.core));
        // The room's window is open, so a request that does nothing is held back by the missing
        // connection and not by a missing room.
        run.windows.window = roomNamed(QStringLiteral("lobby"));
        QObject list;
        if (request == QLatin1String("list"))
            run.rooms().hand_OnEnumChat();
        else if (request == QLatin1String("refresh"))
            run.rooms().hand_OnEnumChatRefresh(&list);
        else if (request == QLatin1String("create") || request == QLatin1String("join"))
            run.rooms().hand_OnNewChat(roomNamed(QStringLiteral("lobby")), request == QLatin1String("join"));
        else if (request == QLatin1String("leave"))
            run.rooms().actionQuitChatRoom(QStringLiteral("lobby"));
        else if (request == QLatin1String("role"))
            run.rooms().hand_GroupChatSetRole(CJTaskGCSetRole::ROLE());
        else if (request == QLatin1String("invite"))
            run.rooms().actionInviteUser(QStringLiteral("bob@home.test"), QStringLiteral("lobby"));
        else
            run.rooms().sendGCMessage(CGCMessage());
        // Sounds are checked in every row, so a request other than a line must also stay silent.
        QCOMPARE(run.windows.calls, calls);
        QCOMPARE(sound.played, sounds);
    }
};

// Runs on a QCoreApplication without a display, which is enough because the windows are recorded
// objects. The moc file is included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestCChatRooms)
#include "tst_cchatrooms.moc"
