/*
 * Tests the outgoing side of group chat: tasks that create, list, join and leave rooms, invite
 * users, change roles and send lines. A test builds a task in a TaskTestRoot tree, starts it with
 * go(), compares the stanza sent and, where an answer matters, injects a reply and looks at the
 * outcome. Replies are matched by id, and the ids follow a fixed sequence per tree, so the order
 * in which tasks are created decides which literal id a reply must carry. Joining and leaving also
 * change the state of a CJTaskGCPushEvents listener in the same tree, which the last test follows.
 */
#include <QtTest>

#include "jabber/tasks/CJTaskGCPushEvents.h"
#include "jabber/tasks/CJTaskGroupChat.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// Shortens the setup of a room record. The remove flag and the role are not parameters and keep
// their defaults; a test that needs remove sets it afterwards.
GROUP_PROP room(const QString &name, bool isProtected = false, bool needPassword = false,
    const QString &password = QString(), const QString &nickname = QString())
{
    GROUP_PROP r;
    r.name = name;
    r.isProtected = isProtected;
    r.needPassword = needPassword;
    r.password = password;
    r.nickname = nickname;
    return r;
}

} // namespace

class TestCJTaskGroupChat : public QObject
{
    Q_OBJECT
private slots:
    // Callers fill in only some fields and rely on the rest being empty, false or 0. The records
    // are const, so they are checked exactly as constructed.
    void recordDefaults()
    {
        const GROUP_PROP r;
        QVERIFY(r.name.isEmpty() && r.password.isEmpty() && r.nickname.isEmpty() && r.role.isEmpty());
        QVERIFY(!r.isProtected && !r.needPassword && !r.remove);
        GROUP_PROP named = room(QStringLiteral("lobby"));
        QCOMPARE(named.getName(), QStringLiteral("lobby"));

        const CGCMessage m;
        QVERIFY(m.room.isEmpty() && m.from.isEmpty() && m.text.isEmpty() && m.recipients.isEmpty());
        QVERIFY(m.time.isNull() && !m.outgoing && m.nickColor == 0);
        const CJTaskGCSetRole::ROLE role;
        QVERIFY(!role.remove);
    }

    // The password is "s3cret" in all rows, so the stanzas show which flags let it out.
    void createStanzas_data()
    {
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<bool>("needPassword");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("stanza");
        // The record has a password here too, but without needPassword it must not be sent.
        QTest::newRow("open room") << false << false << false
                                   << "<iq type='set' id='aabcd'><group><name>lobby</name></group></iq>";
        QTest::newRow("protected with password")
            << true << true << false
            << "<iq type='set' id='aabcd'><group><name>lobby</name><protected/><needpassword/>"
               "<password>s3cret</password></group></iq>";
        // The two flags are independent: a password may be needed without the protected mark.
        QTest::newRow("password only")
            << false << true << false
            << "<iq type='set' id='aabcd'><group><name>lobby</name><needpassword/><password>s3cret</password>"
               "</group></iq>";
        // Removal overrides the other flags. The room is then named by the id attribute and not by
        // a name element, and the iq type itself is "remove".
        QTest::newRow("remove") << true << true << true
                                << "<iq type='remove' id='aabcd'><group id='lobby'/></iq>";
    }

    void createStanzas()
    {
        QFETCH(bool, isProtected);
        QFETCH(bool, needPassword);
        QFETCH(bool, remove);
        QFETCH(QString, stanza);
        TaskTestRoot t;
        GROUP_PROP r = room(QStringLiteral("lobby"), isProtected, needPassword, QStringLiteral("s3cret"));
        r.remove = remove;
        // The task must be built before the record is changed below, as the test shows that the
        // later change reaches neither the stanza nor room().
        auto *task = new CJTaskGCCreate(t.root(), r);
        r.name = QStringLiteral("changed later"); // the task keeps its own copy
        task->go();
        t.expect(stanza);
        QCOMPARE(task->room().name, QStringLiteral("lobby"));
    }

    // The action is used as the tag name inside the group. All rows share a record with the
    // password "pw" and the nickname "Bobby".
    void subscribeStanzas_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("needPassword");
        QTest::addColumn<QString>("stanza");
        QTest::newRow("join") << "subscribe" << false
                              << "<iq type='set' id='aabcd'><group id='lobby'><subscribe>"
                                 "<nickname>Bobby</nickname></subscribe></group></iq>";
        // The password element goes before the nickname and appears only when the record asks for
        // it.
        QTest::newRow("join with password") << "subscribe" << true
                                            << "<iq type='set' id='aabcd'><group id='lobby'><subscribe>"
                                               "<password>pw</password><nickname>Bobby</nickname>"
                                               "</subscribe></group></iq>";
        // A leave is sent as a bare mark, although this row sets needPassword and the record holds
        // a nickname.
        QTest::newRow("leave") << "unsubscribe" << true
                               << "<iq type='set' id='aabcd'><group id='lobby'><unsubscribe/></group></iq>";
    }

    void subscribeStanzas()
    {
        QFETCH(QString, action);
        QFETCH(bool, needPassword);
        QFETCH(QString, stanza);
        TaskTestRoot t;
        auto *task = new CJTaskGCSubscribe(t.root(),
            room(QStringLiteral("lobby"), false, needPassword, QStringLiteral("pw"), QStringLiteral("Bobby")),
            action);
        task->go();
        t.expect(stanza);
        QCOMPARE(task->action(), action);
    }

    // A reply counts as success when exactly one subscribed mark lies somewhere below its first
    // child element. The rows vary the place and number of marks, as well as the type.
    void subscribeReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("subscribed")
            << "<iq type='result' id='aabcd'><group id='lobby'><subscribed/></group></iq>" << true << "";
        // The mark need not be a direct child of the group; any depth below it will do.
        QTest::newRow("nested mark") << "<iq type='result' id='aabcd'><group id='lobby'><x><subscribed/></x>"
                                        "</group></iq>"
                                     << true << "";
        // The type is not looked at: the mark decides.
        QTest::newRow("error type with mark") << "<iq type='error' id='aabcd'><group id='lobby'><subscribed/>"
                                                 "</group><error code='409'>Busy</error></iq>"
                                              << true << "";
        QTest::newRow("result without mark")
            << "<iq type='result' id='aabcd'><group id='lobby'/></iq>" << false << "";
        // Here the mark is itself the first child, so nothing lies below it and the reply counts
        // as a failure.
        QTest::newRow("mark as first child")
            << "<iq type='result' id='aabcd'><subscribed/></iq>" << false << "";
        // Two marks are no better than none: the count has to be exactly one.
        QTest::newRow("two marks")
            << "<iq type='result' id='aabcd'><group><subscribed/><subscribed/></group></iq>" << false << "";
        // The subscribe element echoed in a refusal is not the subscribed mark. The text of the
        // error element becomes the error text.
        QTest::newRow("refused") << "<iq type='error' id='aabcd'><group id='lobby'><subscribe/></group>"
                                    "<error code='401'>Wrong password</error></iq>"
                                 << false << "Wrong password";
        // Without any child the join fails, but no error text is made up for it.
        QTest::newRow("empty reply") << "<iq type='result' id='aabcd'/>" << false << "";
    }

    void subscribeReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        TaskTestRoot t;
        auto *task
            = new CJTaskGCSubscribe(t.root(), room(QStringLiteral("lobby")), QStringLiteral("subscribe"));
        task->go();
        QVERIFY(t.inject(reply));
        // Every row ends the task, whatever the verdict, so a reply that can't be used doesn't
        // leave a join waiting.
        QVERIFY(task->isDone());
        QCOMPARE(task->success(), ok);
        QCOMPARE(task->errorText(), error);
    }

    // The invitation is addressed to the server, as the iq has no "to"; the invited user appears
    // only in the jid attribute.
    void inviteStanza()
    {
        TaskTestRoot t;
        auto *task
            = new CJTaskGCInvite(t.root(), room(QStringLiteral("lobby"), true, true, QStringLiteral("pw")),
                QStringLiteral("carol@home.example"));
        task->go();
        // Only the name of the room goes out, and always the same words.
        t.expect(
            QStringLiteral("<iq type='set' id='aabcd'><group id='lobby'>"
                           "<invite type='set' jid='carol@home.example'>Join to us</invite></group></iq>"));
        QCOMPARE(task->invitee(), QStringLiteral("carol@home.example"));
    }

    // A room line is a bare group element without iq and id, so no reply could be matched to it.
    // Colours are written in decimal: 0xFF0000 goes out as 16711680.
    void messageStanzas_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<int>("color");
        QTest::addColumn<QString>("stanza");
        QTest::newRow("whole room, red") << QStringList() << 0xFF0000
                                         << "<group id='lobby'><message nickcolor='16711680'>hi &amp; bye"
                                            "</message></group>";
        // The recipients element is present only when the list has entries, one item for each.
        // Colour 0 is written out and not omitted.
        QTest::newRow("private") << QStringList { "bob@home.example/a", "carol@home.example/b" } << 0
                                 << "<group id='lobby'><message nickcolor='0'>hi &amp; bye<recipients><item "
                                    "jid='bob@home.example/a'/>"
                                    "<item jid='carol@home.example/b'/></recipients></message></group>";
    }

    void messageStanzas()
    {
        QFETCH(QStringList, recipients);
        QFETCH(int, color);
        QFETCH(QString, stanza);
        TaskTestRoot t;
        CGCMessage m;
        m.room = QStringLiteral("lobby");
        // The sender, the outgoing flag and the time are filled in on purpose: the expected stanza
        // contains none of them, so they are local to this client.
        m.from = QStringLiteral("not sent");
        m.text = QStringLiteral("hi & bye");
        m.recipients = recipients;
        m.nickColor = color;
        m.outgoing = true;
        m.time = QDateTime::currentDateTime();
        auto *task = new CJTaskGCMessage(t.root(), m);
        task->go();
        t.expect(stanza);
        // Nothing answers a room line.
        QVERIFY(task->isDone());
        QVERIFY(task->success());
        // The text comes first, then the recipients.
        QVERIFY(!t.sent().isEmpty());
        // The first child element of the group is the message, and its first node must be the
        // text. The check before it is needed because last() requires a non-empty list.
        QVERIFY(t.sent().last().firstChildElement().firstChild().isText());
    }

    void enumRooms()
    {
        TaskTestRoot t;
        auto *task = new CJTaskGCEnum(t.root(), QString());
        // Must exist before the connection is made, since the lambda below writes to it by
        // reference.
        QList<GROUP_PROP> got;
        // A failed QVERIFY in here leaves just the lambda. The list then stays empty, and the
        // comparison of its size further down fails as well.
        connect(task, &CJTaskGCEnum::aEnumFinished, this, [&](const QList<GROUP_PROP> &rooms) {
            QVERIFY(!task->isDone()); // the list comes before the finish
            got = rooms;
        });
        task->go();
        // An empty name asks with an empty name element; it is not left out.
        t.expect(QStringLiteral("<iq type='get' id='aabcd'><group><name/></group></iq>"));
        // The reply has four children, but the item is no group, so three rooms are expected, in
        // document order.
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'><group id='lobby'/>"
                                        "<group id='vault'><needpassword/></group><item id='skipped'/>"
                                        "<group id='cafe'><protected/></group></iq>")));
        QVERIFY(task->isDone());
        QVERIFY(task->success());
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(0).name, QStringLiteral("lobby"));
        QCOMPARE(got.at(1).name, QStringLiteral("vault"));
        QCOMPARE(got.at(2).name, QStringLiteral("cafe"));
        QCOMPARE(got.at(0).needPassword, false);
        QCOMPARE(got.at(1).needPassword, true);
        QCOMPARE(got.at(2).needPassword, false);
        QCOMPARE(got.at(2).isProtected, false); // only the password mark is read
    }

    // Separates an empty list from a refusal: the first emits the signal with no rooms and
    // succeeds, the second emits nothing. Code that waits only for the list would not learn of a
    // refusal.
    void enumEmptyAndRefused()
    {
        TaskTestRoot t;
        auto *empty = new CJTaskGCEnum(t.root(), QStringLiteral("x"));
        // The spy is attached before go() so that it can't miss an emission.
        QSignalSpy emptyList(empty, &CJTaskGCEnum::aEnumFinished);
        empty->go();
        t.expect(QStringLiteral("<iq type='get' id='aabcd'><group><name>x</name></group></iq>"));
        QVERIFY(t.inject(QStringLiteral("<iq type='result' id='aabcd'/>")));
        QCOMPARE(emptyList.size(), 1);
        QVERIFY(emptyList.at(0).at(0).value<QList<GROUP_PROP>>().isEmpty());
        QVERIFY(empty->success());

        // This second task in the same tree has the next id, "aabdd", which the reply below must
        // use.
        auto *refused = new CJTaskGCEnum(t.root(), QString());
        QSignalSpy noList(refused, &CJTaskGCEnum::aEnumFinished);
        refused->go();
        QVERIFY(
            t.inject(QStringLiteral("<iq type='error' id='aabdd'><error code='503'>No rooms</error></iq>")));
        QVERIFY(refused->isDone());
        QVERIFY(!refused->success());
        QCOMPARE(refused->errorText(), QStringLiteral("No rooms"));
        QCOMPARE(noList.size(), 0);
    }

    // The role is used as the tag name, and the remove flag chooses between the types "set" and
    // "remove"; the iq type stays "set" in both cases.
    void setRoleStanzas_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("stanza");
        QTest::newRow("ban") << "ban" << false
                             << "<iq type='set' id='aabcd'><group id='lobby'>"
                                "<ban type='set' jid='bob@home.example/a'/></group></iq>";
        // Lifting a ban is the same role with remove set, not a role of its own.
        QTest::newRow("allow") << "ban" << true
                               << "<iq type='set' id='aabcd'><group id='lobby'>"
                                  "<ban type='remove' jid='bob@home.example/a'/></group></iq>";
        QTest::newRow("moderator") << "moderator" << false
                                   << "<iq type='set' id='aabcd'><group id='lobby'>"
                                      "<moderator type='set' jid='bob@home.example/a'/></group></iq>";
        QTest::newRow("kick") << "kick" << false
                              << "<iq type='set' id='aabcd'><group id='lobby'>"
                                 "<kick type='set' jid='bob@home.example/a'/></group></iq>";
    }

    void setRoleStanzas()
    {
        QFETCH(QString, role);
        QFETCH(bool, remove);
        QFETCH(QString, stanza);
        TaskTestRoot t;
        // The fields are filled by position: room, address, role, remove. The first three are
        // strings, so changing their order in the struct would still compile and mix them up.
        CJTaskGCSetRole::ROLE r { QStringLiteral("lobby"), QStringLiteral("bob@home.example/a"), role,
            remove };
        auto *task = new CJTaskGCSetRole(t.root(), r);
        task->go();
        t.expect(stanza);
        QCOMPARE(task->role().role, role);
    }

    // Create, invite and role changes finish by the reply's type.
    void typedReplies_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("ok");
        // Three tasks with three reply types each give nine rows. The names must stay in step with
        // the branches on which in typedReplies.
        for (int which = 0; which < 3; ++which) {
            const char *name[] = { "create", "invite", "role" };
            QTest::addRow("%s result", name[which]) << which << "result" << true;
            QTest::addRow("%s error", name[which]) << which << "error" << false;
            // Only "result" means success; a type that is neither result nor error ends the task
            // as failed.
            QTest::addRow("%s other type", name[which]) << which << "set" << false;
        }
    }

    void typedReplies()
    {
        QFETCH(int, which);
        QFETCH(QString, type);
        QFETCH(bool, ok);
        TaskTestRoot t;
        CJTask *task = nullptr;
        if (which == 0)
            task = new CJTaskGCCreate(t.root(), room(QStringLiteral("lobby")));
        else if (which == 1)
            task = new CJTaskGCInvite(
                t.root(), room(QStringLiteral("lobby")), QStringLiteral("c@home.example"));
        else
            task = new CJTaskGCSetRole(t.root(),
                { QStringLiteral("lobby"), QStringLiteral("b@home.example"), QStringLiteral("kick"), false });
        task->go();
        // An answer with another id is not taken and leaves the task open for its own reply.
        QVERIFY(!t.io().dispatch(t.parseStanza(QStringLiteral("<iq type='result' id='aabdd'/>"))));
        // The error element is included even for "result", which shows that a success ignores it
        // and keeps the error text empty.
        QVERIFY(t.inject(
            QStringLiteral("<iq type='%1' id='aabcd'><error code='405'>Not allowed</error></iq>").arg(type)));
        QVERIFY(task->isDone());
        QCOMPARE(task->success(), ok);
        QCOMPARE(task->errorText(), ok ? QString() : QStringLiteral("Not allowed"));
    }

    // Every answer comes from the own server; a user who guessed an id is
    // not heard.
    void repliesOnlyFromOwnServer_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no from") << "" << true;
        QTest::newRow("server") << "home.example" << true;
        QTest::newRow("user") << "mallory@home.example/x" << false;
        QTest::newRow("other server") << "evil.example" << false;
    }

    // Both replies have the right id and a usable payload, so the sender alone decides. The tasks
    // judge replies differently, one by the mark and one by reading a list, yet must keep the same
    // rule.
    void repliesOnlyFromOwnServer()
    {
        QFETCH(QString, from);
        QFETCH(bool, taken);
        TaskTestRoot t;
        auto *join
            = new CJTaskGCSubscribe(t.root(), room(QStringLiteral("lobby")), QStringLiteral("subscribe"));
        auto *list = new CJTaskGCEnum(t.root(), QString());
        join->go();
        list->go();
        const QString fromAttr = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
        QCOMPARE(t.io().dispatch(t.parseStanza(
                     QStringLiteral("<iq type='result' id='aabcd'%1><group><subscribed/></group></iq>")
                         .arg(fromAttr))),
            taken);
        QCOMPARE(t.io().dispatch(t.parseStanza(
                     QStringLiteral("<iq type='result' id='aabdd'%1><group id='x'/></iq>").arg(fromAttr))),
            taken);
        // A reply from a stranger must not end the task, or the real answer would come too late.
        QCOMPARE(join->isDone(), taken);
        QCOMPARE(list->isDone(), taken);
    }

    // A join tells the room listener to take the room's events; a leave
    // stops them at once.
    void joinAndLeaveTellTheListener()
    {
        // The listener is created first and uses up the id "aabcd". The failed join therefore
        // answers to "aabdd", the good one to "aabed" and the leave to "aabfd".
        TaskTestRoot t;
        auto *listener = new CJTaskGCPushEvents(t.root());
        auto *failed
            = new CJTaskGCSubscribe(t.root(), room(QStringLiteral("vault")), QStringLiteral("subscribe"));
        auto *join
            = new CJTaskGCSubscribe(t.root(), room(QStringLiteral("lobby")), QStringLiteral("subscribe"));
        failed->go();
        join->go();
        // Sending the request is not enough: the room counts as joined only after the server's
        // answer.
        QVERIFY(!listener->isJoined(QStringLiteral("lobby")));
        QVERIFY(t.inject(QStringLiteral("<iq type='error' id='aabdd'><error code='401'>No</error></iq>")));
        QVERIFY(t.inject(
            QStringLiteral("<iq type='result' id='aabed'><group id='lobby'><subscribed/></group></iq>")));
        // The two joins run side by side, and the refusal of one must not affect the other.
        QVERIFY(!listener->isJoined(QStringLiteral("vault")));
        QVERIFY(listener->isJoined(QStringLiteral("lobby")));

        auto *leave
            = new CJTaskGCSubscribe(t.root(), room(QStringLiteral("lobby")), QStringLiteral("unsubscribe"));
        leave->go();
        // Checked before any reply is injected: the room is closed by go() itself, so lines still
        // on their way are no longer heard.
        QVERIFY(!listener->isJoined(QStringLiteral("lobby")));
        // The usual answer to a leave holds no subscribed mark.
        QVERIFY(t.inject(
            QStringLiteral("<iq type='result' id='aabfd'><group id='lobby'><unsubscribed/></group></iq>")));
        QVERIFY(leave->isDone());
        // Leaves are judged by the same mark as joins, so a normal leave ends without success. A
        // caller must not read that as still being in the room.
        QVERIFY(!leave->success());
        QVERIFY(!listener->isJoined(QStringLiteral("lobby")));
    }
};

// Runs on a core application without a GUI; the moc output of the class above has to be compiled
// into this same source file.
QTEST_GUILESS_MAIN(TestCJTaskGroupChat)
#include "tst_cjtaskgroupchat.moc"
