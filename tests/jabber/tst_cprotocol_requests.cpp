// The requests the protocol object sends: authentication and registration,
// roster, presence, the login sequence, the offline queue, messages and file
// offers, each against an injected server.

#include <QCryptographicHash>
#include <QtTest>

#include "jabber/tasks/CJTaskAuth.h"
#include "jabber/tasks/CJTaskLogin.h"
#include "jabber/tasks/CJTaskMessage.h"
#include "jabber/tasks/CJTaskPresence.h"
#include "jabber/tasks/CJTaskQueue.h"
#include "jabber/tasks/CJTaskRoster.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "jabber/types/JabberText.h"
#include "tests/jabber/LogCapture.h"
#include "tests/jabber/TaskTestRoot.h"

namespace
{

// Checks the exact stanzas that the request tasks write and how they react to replies, with the
// server's side played by injected text. A test prepares a task under a fresh TaskTestRoot, calls
// go(), compares what was sent and then feeds in a reply, which is matched to the task by its id.
// The ids are predictable: the first task under a new root has aabcd and the next ones aabdd and
// aabed, so they can be written into the expected text. The login and the queue run further tasks
// as their children and clean them up through the event loop, while other tasks are followed
// without it. The saved forms of roster edits and of the queue are checked by writing them,
// reading them back and comparing both.
QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

// Each test builds its own TaskTestRoot, so the ids start afresh and the expected stanzas do not
// depend on the order in which the tests run.
class TestRequests : public QObject
{
    Q_OBJECT
private slots:
    void authStanza_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("streamId");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("expected");
        // The fixed parts before and after the password element, shared by the rows. The id aabcd
        // is that of the first task under a new root.
        const QString head = QStringLiteral("<iq type='set' id='aabcd'><query xmlns='jabber:iq:auth'>"
                                            "<username>alice</username>");
        const QString tail = QStringLiteral("<resource>Home</resource></query></iq>");
        // The digest is the SHA-1 of the stream id followed directly by the password, here of
        // "3C1F2Asecret", written as lowercase hex.
        QTest::newRow("digest") << "secret"
                                << "3C1F2A" << false
                                << head + "<digest>" + sha1("3C1F2Asecret") + "</digest>" + tail;
        // The digest input is UTF-8, as the stream is.
        QTest::newRow("digest, non-ASCII password")
            << QString::fromUtf8("gr\xc3\xbc\xc3\x9f") << "id1" << false
            << head + "<digest>" + sha1("id1gr\xc3\xbc\xc3\x9f") + "</digest>" + tail;
        // With no password the stream id alone is hashed. The digest element is still written, so
        // the server gets to decide.
        QTest::newRow("digest, empty password")
            << ""
            << "abc" << false << head + "<digest>" + sha1("abc") + "</digest>" + tail;
        QTest::newRow("digest, empty stream id")
            << "pw"
            << "" << false << head + "<digest>" + sha1("pw") + "</digest>" + tail;
        // The plain form does not use the stream id. The password goes into the XML as text, so
        // its angle brackets have to be escaped.
        QTest::newRow("plain") << "se<c>ret"
                               << "3C1F2A" << true << head + "<password>se&lt;c&gt;ret</password>" + tail;
    }
    void authStanza()
    {
        QFETCH(QString, password);
        QFETCH(QString, streamId);
        QFETCH(bool, plain);
        QFETCH(QString, expected);
        TaskTestRoot t;
        auto *auth = new CJTaskAuth(
            t.root(), QStringLiteral("alice"), password, streamId, QStringLiteral("Home"), plain);
        auth->go();
        t.expect(expected);
        // Sending does not finish the task. It stays open for the server's answer, unlike
        // presences and messages, which are done as soon as they are sent.
        QVERIFY(!auth->isDone());
    }

    // "taken" tells whether the task claims the stanza at all. A stanza that is not taken leaves
    // it unfinished, so such rows also expect no success and no error text.
    void accountReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("result") << "<iq type='result' id='aabcd'/>" << true << true << "";
        // A reply may name the home server as its sender or, as in the row before, name no sender
        // at all.
        QTest::newRow("result from the server")
            << "<iq type='result' id='aabcd' from='home.example'/>" << true << true << "";
        QTest::newRow("error with text")
            << "<iq type='error' id='aabcd'><error code='401'>Unauthorized</error></iq>" << true << false
            << "Unauthorized";
        // With no text in the error, the sentence is made from the condition element instead.
        QTest::newRow("error with a condition only")
            << "<iq type='error' id='aabcd'><error type='auth'>"
               "<not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
            << true << false << "You are not authorized to do this.";
        // The type alone decides that the request failed. The missing error child just leaves the
        // text empty.
        QTest::newRow("error without error child") << "<iq type='error' id='aabcd'/>" << true << false << "";
        // Nothing but the type "result" counts as success, so a reply without a type ends the task
        // as a failure.
        QTest::newRow("no type") << "<iq id='aabcd'/>" << true << false << "";
        // The match rests on the id and the sender; the name of the element is not looked at.
        QTest::newRow("any element with the id")
            << "<message type='result' id='aabcd'/>" << true << true << "";
        QTest::newRow("another id") << "<iq type='result' id='other'/>" << false << false << "";
        // The id fits, but the sender is neither missing nor the home server, so the stanza is not
        // accepted as the answer.
        QTest::newRow("forged by a stranger")
            << "<iq type='result' id='aabcd' from='mallory@evil.example'/>" << false << false << "";
    }
    void accountReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, taken);
        QFETCH(bool, success);
        QFETCH(QString, errorText);
        // Login and registration must treat replies alike, so one table serves both. The fresh
        // root in each round gives either task the id aabcd that the replies name.
        for (bool registering : { false, true }) {
            TaskTestRoot t;
            CJTask *task = nullptr;
            if (registering) {
                auto *reg = new CJTaskRegister(t.root());
                reg->reg(QStringLiteral("u"), QStringLiteral("p"));
                task = reg;
            } else {
                task = new CJTaskAuth(t.root(), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("s"),
                    QStringLiteral("r"), false);
            }
            task->go();
            // Dispatched directly, because whether the stanza was claimed is itself one of the
            // expected values.
            QCOMPARE(t.io().dispatch(t.parseStanza(reply)), taken);
            QCOMPARE(task->isDone(), taken);
            QCOMPARE(task->success(), success);
            QCOMPARE(task->errorText(), errorText);
        }
    }

    // A server that does not know the digest answers with the fields it
    // wants; that result is no login.
    void authResultAskingForFieldsIsRefusal()
    {
        TaskTestRoot t;
        auto *auth = new CJTaskAuth(t.root(), "u", "p", "s", "r", false);
        auth->go();
        // The type says "result", so the decision rests on the children of the query: fields
        // listed there are a request for more data and make the login fail.
        QVERIFY(t.inject("<iq type='result' id='aabcd'><query xmlns='jabber:iq:auth'>"
                         "<username>u</username><password/><resource/></query></iq>"));
        QVERIFY(auth->isDone());
        QVERIFY(!auth->success());
        // The server sent no error text in this reply, so the task has to supply the reason
        // itself.
        QVERIFY(!auth->errorText().isEmpty());

        // An empty auth query in a result is still a login.
        TaskTestRoot t2;
        auto *auth2 = new CJTaskAuth(t2.root(), "u", "p", "s", "r", false);
        auth2->go();
        QVERIFY(t2.inject("<iq type='result' id='aabcd'><query xmlns='jabber:iq:auth'/></iq>"));
        QVERIFY(auth2->success());
    }

    void registerStanza()
    {
        TaskTestRoot t;
        auto *reg = new CJTaskRegister(t.root());
        // Registration sends the name and the password as they are, with neither a digest nor a
        // resource.
        reg->reg(QStringLiteral("newbie"), QStringLiteral("pw"));
        reg->go();
        t.expect("<iq type='set' id='aabcd'><query xmlns='jabber:iq:register'>"
                 "<username>newbie</username><password>pw</password></query></iq>");
    }

    void rosterStanzas_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("expected");
        // The placeholder takes the type of the iq: "get" to fetch the roster, "set" for both
        // kinds of edit.
        const QString head = "<iq type='%1' id='aabcd'><query xmlns='jabber:iq:roster'>";
        QTest::newRow("fetch") << 0 << "" << QStringList() << head.arg("get") + "</query></iq>";
        QTest::newRow("update, two groups") << 1 << "Bob" << QStringList { "Friends", "Work" }
                                            << head.arg("set")
                + "<item jid='bob@home.example' name='Bob'><group>Friends</group>"
                  "<group>Work</group></item></query></iq>";
        // An empty name leaves the attribute out instead of writing an empty one, and an empty
        // list writes no group elements.
        QTest::newRow("update, no name, no groups")
            << 1 << "" << QStringList() << head.arg("set") + "<item jid='bob@home.example'/></query></iq>";
        QTest::newRow("remove") << 2 << "" << QStringList()
                                << head.arg("set")
                + "<item jid='bob@home.example' subscription='remove'/></query></iq>";
    }
    void rosterStanzas()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QStringList, groups);
        QFETCH(QString, expected);
        TaskTestRoot t;
        auto *roster = new CJTaskRoster(t.root());
        // In this table 0 stands for a fetch, 1 for an update and 2 for a removal; the removal
        // rows carry a name and groups only to fill the columns.
        if (kind == 0)
            roster->get();
        else if (kind == 1)
            roster->set("bob@home.example", name, groups);
        else
            roster->remove("bob@home.example");
        roster->go();
        t.expect(expected);
        // Edits have a saved form so that they can wait in a queue across runs. A fetch has none
        // and gives an empty text.
        QCOMPARE(roster->toString().isEmpty(), kind == 0);
    }

    void rosterReplies()
    {
        // Created before the tasks, so that the line logged for the removal further down is
        // captured.
        LogCapture log;
        TaskTestRoot t;
        auto *fetch = new CJTaskRoster(t.root());
        fetch->get();
        fetch->go();
        QVERIFY(t.inject("<iq type='result' id='aabcd'><query xmlns='jabber:iq:roster'>"
                         "<item jid='a@x' name='A' subscription='both'><group>G</group></item>"
                         "<item jid='b@x' subscription='none' ask='subscribe'/></query></iq>"));
        QVERIFY(fetch->success());
        QCOMPARE(fetch->roster().count(), 2);
        QCOMPARE(fetch->roster().at(0)->groups, QStringList { "G" });
        // The attribute ask='subscribe' marks a subscription request that is still open, and
        // becomes a 1 here.
        QCOMPARE(fetch->roster().at(1)->askPending, 1);
        // Items from a fetched roster are not marked as pushes, which lets receivers tell the full
        // list from a single change.
        QVERIFY(!fetch->roster().at(0)->fromPush);

        auto *empty = new CJTaskRoster(t.root());
        empty->get();
        // The task takes its reply though go() was not called: having been prepared by get() is
        // enough. A result without a query is a valid answer and means an empty roster.
        QVERIFY(t.inject("<iq type='result' id='" + empty->id() + "'/>"));
        QVERIFY(empty->success());
        QVERIFY(empty->roster().isEmpty());

        auto *refused = new CJTaskRoster(t.root());
        refused->set("a@x", "A", {});
        // An update can be refused, and the server's text is passed on. The removal below gets the
        // same kind of reply and still succeeds.
        QVERIFY(t.inject("<iq type='error' id='" + refused->id() + "'><error>Forbidden</error></iq>"));
        QVERIFY(!refused->success());
        QCOMPARE(refused->errorText(), QStringLiteral("Forbidden"));

        // A removal cannot fail: an item the server lacks is gone anyway.
        auto *removal = new CJTaskRoster(t.root());
        removal->remove("a@x");
        QVERIFY(t.inject("<iq type='error' id='" + removal->id() + "'/>"));
        QVERIFY(removal->success());
        QVERIFY(log.text(DebugProtocol).contains("[Remove successful]\n"));

        auto *unprepared = new CJTaskRoster(t.root());
        // A task without get(), set() or remove() has asked nothing, so it does not claim a reply
        // even if the id is its own.
        QVERIFY(!t.io().dispatch(t.parseStanza("<iq type='result' id='" + unprepared->id() + "'/>")));
    }

    void rosterSavedForm_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("plain") << 1 << "bob@x"
                               << "Bob" << QStringList { "A", "B" };
        // These values contain the characters the saved form uses itself, and a last group that is
        // empty. The escaping must bring them back unchanged and keep the empty entry.
        QTest::newRow("bars, backslashes, newlines") << 1 << "b|o\\b@x"
                                                     << "Line\nTwo|" << QStringList { "a|b", "c\\d\n", "" };
        QTest::newRow("no groups, no name") << 1 << "c@x"
                                            << "" << QStringList();
        // The kinds here are those of CJTaskRoster, where 1 is Update and 2 is Remove. A removal
        // keeps just the address, so the name and groups must come back empty.
        QTest::newRow("removal") << 2 << "bob@x"
                                 << "" << QStringList();
        QTest::newRow("removal, bars, backslashes") << 2 << "b|o\\b@x\n"
                                                    << "" << QStringList();
    }
    void rosterSavedForm()
    {
        QFETCH(int, kind);
        QFETCH(QString, jid);
        QFETCH(QString, name);
        QFETCH(QStringList, groups);
        TaskTestRoot t;
        auto *saved = new CJTaskRoster(t.root());
        if (kind == CJTaskRoster::Remove)
            saved->remove(jid);
        else
            saved->set(jid, name, groups);
        const QString text = saved->toString();
        // Bars and newlines have to be escaped even if the values contain them, because a saved
        // request becomes one entry in a larger saved text.
        QVERIFY(!text.contains('|'));
        QVERIFY(!text.contains('\n'));
        auto *restored = new CJTaskRoster(t.root());
        QVERIFY(restored->fromString(text));
        // The kind must be restored too. A removal read back as an update would put the contact on
        // the server instead of taking it off.
        QCOMPARE(restored->kind(), kind);
        QCOMPARE(restored->jid(), jid);
        QCOMPARE(restored->name(), name);
        QCOMPARE(restored->groups(), groups);
        // The restored request sends what the saved one would have.
        saved->go();
        // Taking the sent text also empties the record, so the next call returns just the restored
        // task's stanza.
        const QString sent = t.takeSent();
        restored->go();
        // Two tasks under one root have different ids, so the restored task's id is replaced by
        // the saved one's before the stanzas are compared.
        QCOMPARE(t.takeSent().replace(restored->id(), saved->id()), sent);
    }

    // The saved lines are read back by later runs: both forms stay byte for
    // byte, and a line saved before removals were queued reads as before.
    void rosterSavedFormBytes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // A backslash and a p separate the parts. The group list is a joined text inside the line,
        // and each further escaping doubles its backslashes, so the separator between A and B
        // grows from one backslash to two and then to four.
        QTest::newRow("update") << 1 << "CJTaskRoster\\pbob@x\\pBob\\pA\\\\\\\\pB";
        // A removal has five parts: the tag, the address, an empty name, an empty group list and
        // the marker "remove". An update has the first four only, which is how lines without a
        // marker are read as updates.
        QTest::newRow("removal") << 2 << "CJTaskRoster\\pbob@x\\p\\p\\premove";
    }
    void rosterSavedFormBytes()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        TaskTestRoot t;
        auto *saved = new CJTaskRoster(t.root());
        if (kind == CJTaskRoster::Remove)
            saved->remove("bob@x");
        else
            saved->set("bob@x", "Bob", { "A", "B" });
        // Comparing a restored task with a saved one would miss a change made to both writing and
        // reading. The literal text catches it.
        QCOMPARE(saved->toString(), text);
        auto *restored = new CJTaskRoster(t.root());
        QVERIFY(restored->fromString(text));
        QCOMPARE(restored->kind(), kind);
        QCOMPARE(restored->jid(), QStringLiteral("bob@x"));
    }

    void rosterSavedFormRefused_data()
    {
        // The rows hold the parts before joining. Four parts, or five ending in "remove", are the
        // two valid shapes; these rows miss them in number, marker or tag.
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("three parts") << QStringList { "CJTaskRoster", "a@x", "A" };
        // A fifth part is allowed only as the removal marker, so "x" makes the line invalid
        // instead of being ignored.
        QTest::newRow("five parts") << QStringList { "CJTaskRoster", "a@x", "A", "", "x" };
        QTest::newRow("six parts, removal marker")
            << QStringList { "CJTaskRoster", "a@x", "", "", "remove", "" };
        QTest::newRow("other tag") << QStringList { "CJTaskVCard", "a@x", "A", "" };
    }
    void rosterSavedFormRefused()
    {
        QFETCH(QStringList, parts);
        TaskTestRoot t;
        auto *task = new CJTaskRoster(t.root());
        QVERIFY(!task->fromString(joinQueueLines(parts)));
        // A refused line must leave the task as it was. Half-read data would otherwise turn it
        // into a request that could be sent.
        QCOMPARE(task->kind(), int(CJTaskRoster::Unprepared));
    }

    void ownPresence_data()
    {
        // "announced" tells whether the task reports the presence through receivePresence, which
        // it does for all statuses here except offline.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("announced");
        // The priority is left out for an offline presence, so the 3 does not appear in the
        // stanza.
        QTest::newRow("offline") << 0 << "" << 3 << "<presence type='unavailable'/>" << false;
        QTest::newRow("offline with text")
            << 0 << "Bye" << 3 << "<presence type='unavailable'><status>Bye</status></presence>" << false;
        // A priority of 0 is written out, and an empty status text writes no element. Online has
        // no show element, as its absence is what means online.
        QTest::newRow("online") << 1 << "" << 0 << "<presence><priority>0</priority></presence>" << true;
        QTest::newRow("away")
            << 2 << "Lunch" << 5
            << "<presence><show>away</show><status>Lunch</status><priority>5</priority></presence>" << true;
        QTest::newRow("xa, negative priority")
            << 3 << "" << -2 << "<presence><show>xa</show><priority>-2</priority></presence>" << true;
        QTest::newRow("dnd")
            << 4 << "Busy" << 1
            << "<presence><show>dnd</show><status>Busy</status><priority>1</priority></presence>" << true;
    }
    void ownPresence()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, priority);
        QFETCH(QString, expected);
        QFETCH(bool, announced);
        TaskTestRoot t;
        auto *presence = new CJTaskPresence(t.root());
        QSignalSpy spy(presence, &CJTaskPresence::receivePresence);
        presence->set(MSTATUS(status), text, priority);
        presence->go();
        t.expect(expected);
        // No reply follows a presence, so the task has finished by the time go() returns.
        QVERIFY(presence->isDone());
        QVERIFY(presence->success());
        QCOMPARE(spy.size(), announced ? 1 : 0);
        if (announced) {
            // The signal must repeat the status and text that were sent, since its receiver has no
            // stanza to read them from.
            QCOMPARE(spy.at(0).at(0).value<MSTATUS>(), MSTATUS(status));
            QCOMPARE(spy.at(0).at(1).toString(), text);
        }
    }

    void addressedPresence_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("subscribe") << 0 << "<presence to='bob@x/r' type='subscribe'/>";
        QTest::newRow("subscribed") << 1 << "<presence to='bob@x/r' type='subscribed'/>";
        QTest::newRow("unsubscribe") << 2 << "<presence to='bob@x/r' type='unsubscribe'/>";
        QTest::newRow("unsubscribed") << 3 << "<presence to='bob@x/r' type='unsubscribed'/>";
        QTest::newRow("unavailable") << 4 << "<presence to='bob@x/r' type='unavailable'/>";
        // A number outside the known ones gives a presence with an address and no type, which
        // means available.
        QTest::newRow("any other") << 7 << "<presence to='bob@x/r'/>";
    }
    void addressedPresence()
    {
        QFETCH(int, type);
        QFETCH(QString, expected);
        TaskTestRoot t;
        auto *presence = new CJTaskPresence(t.root());
        QSignalSpy spy(presence, &CJTaskPresence::receivePresence);
        presence->sub(Jid("bob@x/r"), type);
        presence->go();
        t.expect(expected);
        QVERIFY(presence->success());
        // A presence for one contact does not change the client's own status, so it is not
        // reported as such.
        QCOMPARE(spy.size(), 0);
    }

    void loginSequence()
    {
        TaskTestRoot t;
        auto *login = new CJTaskLogin(t.root());
        // One list for all the signals, because the order between different signals is what is
        // tested; separate spies would count them but not show how they interleave.
        QStringList events;
        connect(login, &CJTaskLogin::stepChanged, this, [&] { events << "step"; });
        connect(login, &CJTaskLogin::receiveAuth, this, [&] { events << "auth"; });
        connect(login, &CJTaskLogin::receiveRoster, this,
            [&](CJabRoster &r) { events << QStringLiteral("roster %1").arg(r.count()); });
        connect(login, &CJTaskLogin::receivePresence, this, [&](MSTATUS s, const QString &text) {
            events << QStringLiteral("presence %1 %2").arg(int(s)).arg(text);
        });
        connect(login, &CJTask::finished, this,
            [&](CJTask *task) { events << QStringLiteral("finished %1").arg(task->success()); });

        login->go(); // not prepared yet
        QCOMPARE(t.sentCount(), 0);

        // The arguments are the name, password, stream id and resource, then the status, text and
        // priority of the first presence, and last whether the password goes out in plain form.
        login->set("alice", "pw", "sid", "Home", MSTATUS::Away, "Out", 3, true);
        login->go();
        // The id is the second one under this root, as the login task itself has taken the first.
        t.expect("<iq type='set' id='aabdd'><query xmlns='jabber:iq:auth'><username>alice</username>"
                 "<password>pw</password><resource>Home</resource></query></iq>");
        QVERIFY(!login->hasRosterStep());
        // The accepted password starts the roster request at once, inside the call that delivers
        // the reply. This is why hasRosterStep() changes from false to true without the event loop
        // running.
        QVERIFY(t.inject("<iq type='result' id='aabdd'/>"));
        t.expect("<iq type='get' id='aabed'><query xmlns='jabber:iq:roster'/></iq>");
        QVERIFY(login->hasRosterStep());

        // A change while the roster is being fetched is what goes out.
        login->setInitialPresence(MSTATUS::DoNotDisturb, "Busy", 7);
        QVERIFY(t.inject("<iq type='result' id='aabed'><query xmlns='jabber:iq:roster'>"
                         "<item jid='bob@x' subscription='both'/></query></iq>"));
        t.expect("<presence><show>dnd</show><status>Busy</status><priority>7</priority></presence>");
        // The first step is reported when the login starts and the second with the roster request
        // after "auth". The roster is handed over before the presence, so contacts are known when
        // other people's presences begin to arrive. The 4 is DoNotDisturb, set after the login had
        // started with Away.
        QCOMPARE(
            events, (QStringList { "step", "auth", "step", "roster 1", "presence 4 Busy", "finished 1" }));
        QVERIFY(login->success());
        // The root hears only about the login as a whole. Its three inner steps are not reported
        // there.
        QCOMPARE(t.doneTasks().size(), 1);

        // Finished steps are gone only after the event loop has run, never
        // inside the call that reported them.
        QCOMPARE(login->children().size(), 3);
        QTRY_COMPARE(login->children().size(), 0);
    }

    void loginRefused()
    {
        TaskTestRoot t;
        auto *login = new CJTaskLogin(t.root());
        QSignalSpy steps(login, &CJTaskLogin::stepChanged);
        QSignalSpy rosters(login, &CJTaskLogin::receiveRoster);
        login->set("alice", "bad", "sid", "Home", MSTATUS::Online, "", 0, false);
        login->go();
        // Drops the password request from the record, so that expectNoPacket() at the end speaks
        // only about what follows the refusal.
        t.takeSent();
        QVERIFY(t.inject("<iq type='error' id='aabdd'><error code='401'>Unauthorized</error></iq>"));
        QVERIFY(login->isDone());
        QVERIFY(!login->success());
        // The text comes from the inner password step and has to be handed up to the login, which
        // is what callers see.
        QCOMPARE(login->errorText(), QStringLiteral("Unauthorized"));
        // Just the first step was reported: after a refusal the sequence stops, and neither the
        // roster nor a presence is requested.
        QCOMPARE(steps.size(), 1);
        QCOMPARE(rosters.size(), 0);
        t.expectNoPacket();
    }

    void loginRosterErrorAndOfflineStart()
    {
        TaskTestRoot t;
        auto *login = new CJTaskLogin(t.root());
        QSignalSpy rosters(login, &CJTaskLogin::receiveRoster);
        QSignalSpy presences(login, &CJTaskLogin::receivePresence);
        login->set("alice", "pw", "sid", "Home", MSTATUS::Offline, "", 0, false);
        login->go();
        t.takeSent();
        QVERIFY(t.inject("<iq type='result' id='aabdd'/>"));
        t.takeSent();
        // A roster that cannot be fetched does not stop the login. The presence is still sent, and
        // the login counts as successful.
        QVERIFY(t.inject("<iq type='error' id='aabed'><error>Internal</error></iq>"));
        t.expect("<presence type='unavailable'/>");
        // The roster is handed over after an error as well, so a receiver that waits for it is not
        // left hanging.
        QCOMPARE(rosters.size(), 1);
        // The login reports an offline start too, although the presence task itself stays silent
        // for that status, as ownPresence() shows.
        QCOMPARE(presences.size(), 1);
        QCOMPARE(presences.at(0).at(0).value<MSTATUS>(), MSTATUS::Offline);
        QVERIFY(login->success());
    }

    void queueOrder()
    {
        TaskTestRoot t;
        auto *queue = new CJTaskQueue(t.root());
        QSignalSpy counts(queue, &CJTaskQueue::countChanged);
        // The queue is the parent of its items, so their ends are handled by the queue and do not
        // show up at the root.
        auto *first = new CJTaskRoster(queue);
        first->set("a@x", "A", {});
        queue->add(first);
        auto *second = new CJTaskRoster(queue);
        second->set("b@x", "B", {});
        queue->add(second);
        QCOMPARE(queue->count(), 2);
        QCOMPARE(counts.size(), 2);
        QCOMPARE(t.sentCount(), 0); // stopped: only collected

        queue->go();
        t.expect("<iq type='set' id='aabdd'><query xmlns='jabber:iq:roster'><item jid='a@x' "
                 "name='A'/></query></iq>");
        // One request is out at a time. The second has to wait for the answer to the first, which
        // keeps edits of the same contact in the order they were made.
        t.expectNoPacket();
        QVERIFY(t.inject("<iq type='result' id='aabdd'/>"));
        // The finished item counts until the queue has removed it.
        QCOMPARE(queue->count(), 2);
        t.expectNoPacket();
        // Polling runs the event loop, which removes the finished item; only then is the next one
        // sent.
        QTRY_COMPARE(queue->count(), 1);
        t.expect("<iq type='set' id='aabed'><query xmlns='jabber:iq:roster'><item jid='b@x' "
                 "name='B'/></query></iq>");
        // A refused item is dropped like a successful one.
        QVERIFY(t.inject("<iq type='error' id='aabed'/>"));
        // Keeping a refused item would block the ones behind it, since the queue sends nothing
        // past its first item.
        QTRY_COMPARE(queue->count(), 0);
        QVERIFY(t.doneTasks().isEmpty()); // items are announced by the queue only
    }

    void queueStopAndResend()
    {
        TaskTestRoot t;
        auto *queue = new CJTaskQueue(t.root());
        auto *item = new CJTaskRoster(queue);
        item->set("a@x", "A", {});
        queue->add(item);
        queue->go();
        const QString sent = t.takeSent();
        queue->stop();
        // Stopping keeps an unanswered item, because nobody knows whether the server has handled
        // it.
        QCOMPARE(queue->count(), 1);
        queue->go();
        // Sending the edit again does no harm, as it describes the whole item, and the same id
        // lets an answer be matched as before.
        QCOMPARE(t.takeSent(), sent); // same stanza, same id

        // Stopped between the answer and the removal: the item is done with,
        // and a restart sends nothing twice.
        auto *next = new CJTaskRoster(queue);
        next->set("b@x", "B", {});
        queue->add(next);
        QVERIFY(t.inject("<iq type='result' id='" + item->id() + "'/>"));
        queue->stop();
        // Two items were in the queue, one of them answered. The count of 1 shows that stop()
        // drops the answered one itself instead of leaving it to the pending removal.
        QCOMPARE(queue->count(), 1);
        queue->go();
        t.expect("<iq type='set' id='" + next->id()
            + "'><query xmlns='jabber:iq:roster'><item jid='b@x' name='B'/></query></iq>");
        // The removal pending from before must neither drop nor resend the
        // item now running.
        QTest::qWait(0);
        // Gives the removal scheduled before the stop a chance to run. Only then do the checks
        // below mean that it left the new item alone.
        QCoreApplication::processEvents();
        QCOMPARE(queue->count(), 1);
        t.expectNoPacket();
        QVERIFY(t.inject("<iq type='result' id='" + next->id() + "'/>"));
        QTRY_COMPARE(queue->count(), 0);
    }

    void queueSavedForm()
    {
        TaskTestRoot t;
        auto *queue = new CJTaskQueue(t.root());
        QCOMPARE(queue->toString(), QString());
        auto *one = new CJTaskRoster(queue);
        // The name and groups contain the separators of the inner texts, so the nested escaping of
        // group list, item and queue is tested together.
        one->set("a|b@x", "N\\1", { "G|1", "G\n2" });
        queue->add(one);
        QCOMPARE(queue->toString(), joinQueueLines({ one->toString() }));
        auto *two = new CJTaskRoster(queue);
        two->set("c@x", "", {});
        queue->add(two);
        auto *three = new CJTaskRoster(queue);
        // The address is the same as in the first update. The queue does not merge the two
        // requests, since their order decides the outcome.
        three->remove("a|b@x");
        queue->add(three);
        const QString saved = queue->toString();

        TaskTestRoot t2;
        auto *restored = new CJTaskQueue(t2.root());
        QVERIFY(restored->fromString(saved));
        QCOMPARE(restored->count(), 3);
        // At least three and not exactly three, as the queue may own other objects too. The
        // restored items are the first children, in the order they were saved.
        QVERIFY(restored->children().size() >= 3);
        auto *r1 = qobject_cast<CJTaskRoster *>(restored->children().at(0));
        auto *r2 = qobject_cast<CJTaskRoster *>(restored->children().at(1));
        auto *r3 = qobject_cast<CJTaskRoster *>(restored->children().at(2));
        QCOMPARE(r1->kind(), int(CJTaskRoster::Update));
        QCOMPARE(r1->jid(), QStringLiteral("a|b@x"));
        QCOMPARE(r1->name(), QStringLiteral("N\\1"));
        QCOMPARE(r1->groups(), (QStringList { "G|1", "G\n2" }));
        QCOMPARE(r2->jid(), QStringLiteral("c@x"));
        QCOMPARE(r3->kind(), int(CJTaskRoster::Remove));
        QCOMPARE(r3->jid(), QStringLiteral("a|b@x"));
        QCOMPARE(restored->toString(), saved);

        auto *none = new CJTaskQueue(t2.root());
        // An empty text is the saved form of an empty queue, so reading it succeeds and adds
        // nothing.
        QVERIFY(none->fromString(QString()));
        QCOMPARE(none->count(), 0);
        // A line that cannot be read as a request is skipped without failing the whole text, so
        // one bad entry does not cost the others.
        QVERIFY(none->fromString(joinQueueLines({ "not a request" })));
        QCOMPARE(none->count(), 0);
    }

    void outgoingMessage_data()
    {
        // The type is given as a plain number, so the table also pins which number gives which
        // type attribute. Types 0 and 2 write none.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("nickColor");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("urlDesc");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chat") << 1 << ""
                              << "Hi" << 0 << ""
                              << ""
                              << "<message to='bob@x' type='chat'><body>Hi</body></message>";
        QTest::newRow("normal") << 0 << ""
                                << "Hi" << 0 << ""
                                << ""
                                << "<message to='bob@x'><body>Hi</body></message>";
        QTest::newRow("error") << 2 << ""
                               << "Hi" << 0 << ""
                               << ""
                               << "<message to='bob@x'><body>Hi</body></message>";
        QTest::newRow("headline")
            << 3 << "News"
            << "Hi" << 0 << ""
            << ""
            << "<message to='bob@x' type='headline'><subject>News</subject><body>Hi</body></message>";
        QTest::newRow("groupchat") << 4 << ""
                                   << "Hi" << 0 << ""
                                   << ""
                                   << "<message to='bob@x' type='groupchat'><body>Hi</body></message>";
        // An empty body is still written as an empty element here. A bare chat state, tested
        // further below, leaves it out.
        QTest::newRow("invite")
            << 5 << "Room"
            << "" << 0 << ""
            << ""
            << "<message to='bob@x' type='invite'><subject>Room</subject><body/></message>";
        QTest::newRow("avatar") << 6 << ""
                                << "" << 0 << ""
                                << ""
                                << "<message to='bob@x' type='avatar'><body/></message>";
        // The url goes into the standard link element whatever its content, and an empty
        // description is written as an empty element beside it.
        QTest::newRow("event with url")
            << 7 << "chatstatus"
            << "typing" << 0 << "2"
            << ""
            << "<message to='bob@x' type='event'><subject>chatstatus</subject>"
               "<body>typing</body><x xmlns='jabber:x:oob'><url>2</url><desc/></x></message>";
        // A colour is written when it is not 0, so a negative one is kept with its sign. The
        // description has no url to belong to and is dropped.
        QTest::newRow("nick colour")
            << 1 << ""
            << "Hi" << -255 << ""
            << "Ignored without url"
            << "<message to='bob@x' type='chat'><body>Hi</body><nikcolor>-255</nikcolor></message>";
        // The ampersand in the url has to be escaped in the XML. The colour comes before the link,
        // and the expected text fixes that order.
        QTest::newRow("link")
            << 1 << ""
            << "See" << 16711680 << "http://example.org/a?b=1&c=2"
            << "A page"
            << "<message to='bob@x' type='chat'><body>See</body><nikcolor>16711680</nikcolor>"
               "<x xmlns='jabber:x:oob'><url>http://example.org/a?b=1&amp;c=2</url>"
               "<desc>A page</desc></x></message>";
    }
    void outgoingMessage()
    {
        QFETCH(int, type);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(int, nickColor);
        QFETCH(QString, url);
        QFETCH(QString, urlDesc);
        QFETCH(QString, expected);
        TaskTestRoot t;
        CJabMessage m;
        m.to = Jid("bob@x");
        // The sender is not written into the stanza, and neither is the delayed flag set below.
        // Both are set here to show that they leave no trace.
        m.from = Jid("not@written");
        m.type = type;
        m.subject = subject;
        m.body = body;
        m.nickColor = nickColor;
        m.url = url;
        m.urlDesc = urlDesc;
        m.delayed = true;
        auto *task = new CJTaskMessage(t.root(), m);
        // Changed after the task was made but before go(). The expected text holds the old body,
        // so the task must have taken a copy of the message.
        m.body = "changed after construction";
        task->go();
        t.expect(expected);
        QVERIFY(task->isDone());
        QVERIFY(task->success());
    }

    void outgoingMessageCarriesFormattedText()
    {
        TaskTestRoot t;
        CJabMessage m;
        m.to = Jid("bob@x");
        m.type = CJabMessage::Chat;
        m.body = "a < b";
        // The formatted text is markup of its own and travels as plain text inside its element, so
        // it is escaped once more. The "&lt;" in it becomes "&amp;lt;", while the "<" of the plain
        // body becomes "&lt;".
        m.markup = "<font color=\"#000000\">a &lt; b</font>";
        auto *task = new CJTaskMessage(t.root(), m);
        task->go();
        t.expect("<message to='bob@x' type='chat'><body>a &lt; b</body><markup xmlns='tlm:markup'>"
                 "&lt;font color=\"#000000\"&gt;a &amp;lt; b&lt;/font&gt;</markup></message>");
        QVERIFY(task->success());
    }

    // A standard chat state: a notice of its own has no body, a line carries
    // it after its own children.
    void outgoingChatState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // The end of the state element, shared by the rows, which differ in the element's name and
        // in what stands before it.
        const QString ns = QStringLiteral(" xmlns='http://jabber.org/protocol/chatstates'/>");
        using S = CJabMessage::ChatState;
        QTest::newRow("composing") << int(S::Composing) << ""
                                   << "<message to='bob@x/r' type='chat'><composing" + ns + "</message>";
        QTest::newRow("paused") << int(S::Paused) << ""
                                << "<message to='bob@x/r' type='chat'><paused" + ns + "</message>";
        // The order is the body, the formatted text and then the state, so the state element comes
        // last.
        QTest::newRow("active with a line") << int(S::Active) << "Hi"
                                            << "<message to='bob@x/r' type='chat'><body>Hi</body><markup "
                                               "xmlns='tlm:markup'>&lt;b&gt;Hi&lt;/b&gt;"
                                               "</markup><active"
                + ns + "</message>";
    }
    void outgoingChatState()
    {
        QFETCH(int, state);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        TaskTestRoot t;
        CJabMessage m;
        m.to = Jid("bob@x/r");
        m.type = CJabMessage::Chat;
        m.body = body;
        // Formatted text is set only together with a body, so the notice rows show a stanza that
        // holds nothing but the state.
        if (!body.isEmpty())
            m.markup = "<b>" + body + "</b>";
        m.chatState = CJabMessage::ChatState(state);
        auto *task = new CJTaskMessage(t.root(), m);
        task->go();
        t.expect(expected);
        QVERIFY(task->success());
    }

    void fileOffer()
    {
        TaskTestRoot t;
        // The sender's address and the description stay empty. The first leaves no trace in the
        // stanza, the second appears as an empty element in both places that hold a description.
        SendFileQuery q;
        q.to = "bob@x/Home";
        q.url = "http://192.0.2.1:8080/k3y/report.pdf";
        // The file's name is written as given, with its directories, both in the file element and
        // in the first line of the body. Reducing it to the bare name is not done by this task.
        q.file = "/home/me/report.pdf";
        auto *task = new CJTaskSendFile(t.root(), q);
        task->go();
        // The plain body and the standard link carry the offer to other
        // clients and through servers that drop its type.
        t.expect(
            "<message to='bob@x/Home' type='file'><url>http://192.0.2.1:8080/k3y/report.pdf</url>"
            "<file>/home/me/report.pdf</file><desc/>"
            "<body>File offer: /home/me/report.pdf\nhttp://192.0.2.1:8080/k3y/report.pdf</body>"
            "<x xmlns='jabber:x:oob'><url>http://192.0.2.1:8080/k3y/report.pdf</url><desc/></x></message>");
        // The task is done once the offer is sent. Whether the other side takes the file is not
        // part of it.
        QVERIFY(task->success());
    }
};

// Runs with an event loop but without a display, which the deferred removals in the login and the
// queue need. The moc file is included below because the test class is declared in this source
// file.
QTEST_GUILESS_MAIN(TestRequests)
#include "tst_cprotocol_requests.moc"
