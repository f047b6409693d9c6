/*
 * Tests the listener that turns the children of a group stanza into presence, message and invite
 * signals. A test feeds stanza text through the task tree of a TaskTestRoot, and an EventLog
 * connected to the listener keeps what comes out for the comparisons. What is heard depends on
 * state built up earlier in the same tree: joinStarted and joinFinished open or close a room, and
 * the user's own presence inside a stanza does so too. Room bundles the common case of a room
 * already joined, while tests of that state itself start from a bare tree.
 */
#include <QtTest>

#include "Common/base/Clock.h"
#include "jabber/tasks/CJTaskGCPushEvents.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// Records every event of a listener in arrival order.
struct EventLog {
    // The lambdas write through this object's address, so the log must stay where it was built and
    // must not be copied. The listener is also the context object of the connections, so they end
    // with the listener and not with the log: no event may be emitted once the log is gone.
    explicit EventLog(CJTaskGCPushEvents *listener)
    {
        QObject::connect(
            listener, &CJTaskGCPushEvents::presence, listener, [this](const CJTaskGCPushEvents::Info &i) {
                order += QStringLiteral("presence");
                presences.append(i);
            });
        QObject::connect(listener, &CJTaskGCPushEvents::message, listener, [this](const CGCMessage &m) {
            order += QStringLiteral("message");
            messages.append(m);
        });
        QObject::connect(listener, &CJTaskGCPushEvents::invite, listener, [this](const GROUP_PROP &r) {
            order += QStringLiteral("invite");
            invites.append(r);
        });
    }
    // Holds the kinds of all events in one sequence, because the three typed lists below lose how
    // presences, messages and invites were interleaved.
    QStringList order;
    QList<CJTaskGCPushEvents::Info> presences;
    QList<CGCMessage> messages;
    QList<GROUP_PROP> invites;
};

// A listener in a tree where the user is in the room "lobby".
struct Room {
    // The declaration order matters: the listener is created from t.root() and the log connects to
    // the listener, so each member needs the one before it already built.
    TaskTestRoot t;
    CJTaskGCPushEvents *listener = new CJTaskGCPushEvents(t.root());
    EventLog log { listener };
    // Marks the room as joined directly, without a join task or a server reply.
    Room() { listener->joinFinished(QStringLiteral("lobby"), true); }
};

} // namespace

class TestCJTaskGCPushEvents : public QObject
{
    Q_OBJECT
private slots:
    // The return value of dispatch tells whether a task took the stanza, which is separate from
    // whether a signal came out of it.
    void takesOnlyGroupElements()
    {
        Room r;
        QVERIFY(r.listener->isPersistent());
        QVERIFY(r.listener->isDisposable());
        // A standard groupchat message is left alone, although it also concerns rooms; this
        // listener goes by the group element.
        QVERIFY(!r.t.io().dispatch(
            r.t.parseStanza(QStringLiteral("<message type='groupchat'><body>x</body></message>"))));
        QVERIFY(!r.t.io().dispatch(r.t.parseStanza(QStringLiteral("<presence/>"))));
        // Unknown children and loose text are passed over silently, yet the stanza still counts as
        // taken.
        QVERIFY(
            r.t.io().dispatch(r.t.parseStanza(QStringLiteral("<group id='lobby'><whatever/>text</group>"))));
        QVERIFY(r.log.order.isEmpty());
    }

    // One stanza may carry several events, and they must be signalled in the order of its
    // children, not grouped by kind.
    void eventsInDocumentOrder()
    {
        const QDateTime fixed(QDate(2021, 6, 1), QTime(12, 0), Qt::UTC);
        // The event times come from Clock, since the stanza carries none. Fixing the source makes
        // them exactly comparable.
        Clock::setUtcSource([fixed] { return fixed; });
        Room r;
        QVERIFY(r.t.inject(QStringLiteral(
            "<group id='lobby'><available jid='bob@home.example/a' nickname='Bob'><moderator/></available>"
            "<message from='bob@home.example/a' nickcolor='16711680'>hello</message>"
            "<unavailable jid='carol@home.example/c' nickname='Carol'/></group>")));
        // The extra parentheses keep the commas of the braced list from being read as separators
        // of macro arguments.
        QCOMPARE(r.log.order, (QStringList { "presence", "message", "presence" }));

        const CJTaskGCPushEvents::Info &bob = r.log.presences.at(0);
        QCOMPARE(bob.room, QStringLiteral("lobby"));
        QCOMPARE(bob.jid.full(), QStringLiteral("bob@home.example/a"));
        QCOMPARE(bob.jid.resource(), QStringLiteral("a"));
        QCOMPARE(bob.nickname, QStringLiteral("Bob"));
        QCOMPARE(bob.role, QStringLiteral("moderator"));
        QCOMPARE(bob.available, 1);
        // The clock delivers UTC, but events carry local time, so the expected value has to be
        // converted as well.
        QCOMPARE(bob.time, fixed.toLocalTime());

        const CJTaskGCPushEvents::Info &carol = r.log.presences.at(1);
        QCOMPARE(carol.available, 0);
        // Carol's element has no child, so there is nothing to take a role from.
        QVERIFY(carol.role.isEmpty());

        const CGCMessage &line = r.log.messages.at(0);
        QCOMPARE(line.room, QStringLiteral("lobby"));
        QCOMPARE(line.from, QStringLiteral("bob@home.example/a"));
        QCOMPARE(line.text, QStringLiteral("hello"));
        // The attribute is a decimal number: 16711680 is 255 * 65536, which is 0xFF0000.
        QCOMPARE(line.nickColor, 0xFF0000);
        QVERIFY(line.recipients.isEmpty());
        QVERIFY(!line.outgoing);
        QCOMPARE(line.time, fixed.toLocalTime());
        // The source is static and would outlive this test, so the fixed time is taken out again
        // before the next one runs.
        Clock::setUtcSource({});
    }

    // The role is the tag name of a child element, and availability follows from the tag of the
    // event itself.
    void roles_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("available");
        // Two marks still give one role, here the one that stands first.
        QTest::newRow("owner") << "<available jid='o@home.example/x'><owner/><moderator/></available>"
                               << "owner" << 1;
        QTest::newRow("no child") << "<available jid='o@home.example/x'/>"
                                  << "" << 1;
        QTest::newRow("banned") << "<unavailable jid='o@home.example/x'><banned/></unavailable>"
                                << "banned" << 0;
        // Child text must not be mistaken for a child element, so "hi" leaves the role empty.
        QTest::newRow("text is no role") << "<available jid='o@home.example/x'>hi</available>"
                                         << "" << 1;
    }

    // The size is compared before at(0) is used, because at() needs a valid index.
    void roles()
    {
        QFETCH(QString, element);
        QFETCH(QString, role);
        QFETCH(int, available);
        Room r;
        QVERIFY(r.t.inject(QStringLiteral("<group id='lobby'>%1</group>").arg(element)));
        QCOMPARE(r.log.presences.size(), 1);
        QCOMPARE(r.log.presences.at(0).role, role);
        QCOMPARE(r.log.presences.at(0).available, available);
    }

    // These rows pin down how loosely a room line is read: missing or odd parts give defaults and
    // do not suppress the event.
    void messages_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("color");
        QTest::addColumn<QStringList>("recipients");
        // Recipients are collected from the jid of the children whatever their tag, so the element
        // named other counts like item.
        QTest::newRow("private")
            << "<message from='b@home.example/a' nickcolor='255'>hello<recipients>"
               "<item jid='c@home.example/1'/><other jid='d@home.example/2'/></recipients>"
               "</message>"
            << "hello" << 255 << QStringList { "c@home.example/1", "d@home.example/2" };
        QTest::newRow("no colour") << "<message from='b@home.example/a'>hi</message>"
                                   << "hi" << 0 << QStringList();
        // A colour that does not parse ends as 0, the same value as a missing attribute; a
        // receiver can't tell the two apart.
        QTest::newRow("colour not a number") << "<message nickcolor='red'>hi</message>"
                                             << "hi" << 0 << QStringList();
        // Text inside nested elements is joined in document order: "a", "b" and "c" become "abc".
        QTest::newRow("text in parts") << "<message>a<b>b</b>c</message>"
                                       << "abc" << 0 << QStringList();
    }

    void messages()
    {
        QFETCH(QString, element);
        QFETCH(QString, text);
        QFETCH(int, color);
        QFETCH(QStringList, recipients);
        Room r;
        QVERIFY(r.t.inject(QStringLiteral("<group id='lobby'>%1</group>").arg(element)));
        QCOMPARE(r.log.messages.size(), 1);
        QCOMPARE(r.log.messages.at(0).text, text);
        QCOMPARE(r.log.messages.at(0).nickColor, color);
        QCOMPARE(r.log.messages.at(0).recipients, recipients);
    }

    // Whether a password is needed follows from the presence of the password element, not from its
    // content.
    void invitations_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<bool>("needPassword");
        QTest::addColumn<QString>("password");
        QTest::newRow("password")
            << "<invite from='b@home.example'>Join to us<password>pw</password></invite>" << true << "pw";
        // The flag is true although the password is empty, so the flag must be read and not
        // replaced by a test for an empty string.
        QTest::newRow("empty password") << "<invite>Join to us<password/></invite>" << true << "";
        QTest::newRow("open room") << "<invite type='set'>Join to us</invite>" << false << "";
    }

    void invitations()
    {
        QFETCH(QString, element);
        QFETCH(bool, needPassword);
        QFETCH(QString, password);
        TaskTestRoot t;
        auto *listener = new CJTaskGCPushEvents(t.root());
        EventLog log(listener);
        // An invitation is for a room the user is not in yet.
        QVERIFY(t.inject(QStringLiteral("<group id='vault' from='home.example'>%1</group>").arg(element)));
        // The room name comes from the id of the group element, and the invitation is heard
        // although joinFinished was not called for it.
        QCOMPARE(log.invites.size(), 1);
        const GROUP_PROP &room = log.invites.at(0);
        QCOMPARE(room.name, QStringLiteral("vault"));
        QCOMPARE(room.needPassword, needPassword);
        QCOMPARE(room.password, password);
        QVERIFY(!room.isProtected && !room.remove && room.nickname.isEmpty() && room.role.isEmpty());
    }

    // Only the own server speaks for its rooms: a peer must not fake the
    // user's own ban, a member's line or an invitation.
    void onlyTheOwnServerIsHeard_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("heard");
        QTest::newRow("no from") << "" << true;
        QTest::newRow("own domain") << "home.example" << true;
        QTest::newRow("own domain, other case") << "Home.Example" << true;
        // The host the stream is connected to may differ from the account's domain; both count as
        // the own server.
        QTest::newRow("stream host") << "xmpp.home.example" << true;
        // An address with a user part is not the server, even if it is the user's own account.
        QTest::newRow("own account") << "tester@home.example/other" << false;
        QTest::newRow("a user") << "mallory@home.example" << false;
        QTest::newRow("other server") << "evil.example" << false;
        // This address starts with the own domain, so a comparison by prefix would wrongly accept
        // it.
        QTest::newRow("sub-domain of another") << "home.example.evil.example" << false;
    }

    void onlyTheOwnServerIsHeard()
    {
        QFETCH(QString, from);
        QFETCH(bool, heard);
        TaskTestRoot t(QStringLiteral("tester@home.example"), QStringLiteral("xmpp.home.example"));
        auto *listener = new CJTaskGCPushEvents(t.root());
        // The room is joined beforehand, so silence in a row can only be due to the sender.
        listener->joinFinished(QStringLiteral("lobby"), true);
        EventLog log(listener);
        const QString attr = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
        // Taken either way: nobody else has a use for a group element.
        QVERIFY(t.io().dispatch(t.parseStanza(QStringLiteral(
            "<group id='lobby'%1><unavailable jid='tester@home.example/x'><banned/></unavailable>"
            "<message from='bob@home.example/a'>hi</message><invite/></group>")
                                                  .arg(attr))));
        // The stanza has three children, but two events are expected: the message falls away after
        // the ban, while the invite needs no joined room.
        QCOMPARE(log.order, heard ? (QStringList { "presence", "invite" }) : QStringList());
        // The own ban took the user out of the room, so the line after it
        // is no longer for this client.
        QCOMPARE(listener->isJoined(QStringLiteral("lobby")), !heard);
    }

    // Takes one room through its states in a single tree: unknown, joining, joined and refused.
    // The log is not cleared in between, so the expected sizes are running totals.
    void onlyJoinedRoomsAreHeard()
    {
        TaskTestRoot t;
        auto *listener = new CJTaskGCPushEvents(t.root());
        EventLog log(listener);
        const QString events = QStringLiteral("<group id='%1'><available jid='bob@home.example/a'/>"
                                              "<message from='bob@home.example/a'>hi</message></group>");

        QVERIFY(t.inject(events.arg(QStringLiteral("lobby"))));
        QVERIFY(log.order.isEmpty());

        // While the join is under way the member list counts, lines not yet.
        listener->joinStarted(QStringLiteral("lobby"));
        QVERIFY(t.inject(events.arg(QStringLiteral("lobby"))));
        QCOMPARE(log.order, QStringList { "presence" });

        // The user's own presence completes the join.
        QVERIFY(t.inject(
            QStringLiteral("<group id='lobby'><available jid='Tester@home.example/res' nickname='me'>"
                           "<owner/></available></group>")));
        // The address in the stanza is written "Tester", so the own account is recognised
        // regardless of case and resource.
        QVERIFY(listener->isJoined(QStringLiteral("lobby")));
        QVERIFY(t.inject(events.arg(QStringLiteral("lobby"))));
        // The first presence came during the join and the second is the user's own; the last
        // presence and the message come from this stanza.
        QCOMPARE(log.order, (QStringList { "presence", "presence", "presence", "message" }));

        // Another room stays unheard; room names are exact.
        QVERIFY(t.inject(events.arg(QStringLiteral("Lobby"))));
        QCOMPARE(log.order.size(), 4);

        // A refused join undoes what the member list suggested.
        listener->joinFinished(QStringLiteral("lobby"), false);
        QVERIFY(t.inject(events.arg(QStringLiteral("lobby"))));
        QCOMPARE(log.order.size(), 4);
    }

    // The user's own unavailable presence is still signalled, so the reason can be shown, and
    // closes the room for what follows.
    void ownDepartureEndsTheRoom()
    {
        Room r;
        QVERIFY(
            r.t.inject(QStringLiteral("<group id='lobby'><unavailable jid='tester@home.example/x'><kicked/>"
                                      "</unavailable></group>")));
        QCOMPARE(r.log.presences.size(), 1);
        QCOMPARE(r.log.presences.at(0).role, QStringLiteral("kicked"));
        QVERIFY(!r.listener->isJoined(QStringLiteral("lobby")));
        QVERIFY(r.t.inject(QStringLiteral("<group id='lobby'><message>late</message></group>")));
        QVERIFY(r.log.messages.isEmpty());

        // Another member leaving changes nothing for the user.
        r.listener->joinFinished(QStringLiteral("lobby"), true);
        QVERIFY(
            r.t.inject(QStringLiteral("<group id='lobby'><unavailable jid='bob@home.example/x'/></group>")));
        QVERIFY(r.listener->isJoined(QStringLiteral("lobby")));
    }

    // The lookup must pass over tasks of other types, hence the plain CJTask placed before the
    // listener. A tree without a listener and a null pointer both give null.
    void foundInItsTree()
    {
        TaskTestRoot t;
        QCOMPARE(CJTaskGCPushEvents::of(&t.io()), nullptr);
        new CJTask(t.root());
        auto *listener = new CJTaskGCPushEvents(t.root());
        QCOMPARE(CJTaskGCPushEvents::of(&t.io()), listener);
        QCOMPARE(CJTaskGCPushEvents::of(nullptr), nullptr);
    }
};

// Needs no GUI, so a core application is enough. The moc output is included below because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestCJTaskGCPushEvents)
#include "tst_cjtaskgcpushevents.moc"
