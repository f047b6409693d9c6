// The protocol object against the scripted server: the exact stanzas of a
// login, what a real server never sends (id-less pushes, forged replies and
// pushes, broken headers), every stream error, and stanzas split across
// reads.

#include <QCryptographicHash>
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "jabber/CJXmlHandler.h"
#include "jabber/CProtocol.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/jabber/LogCapture.h"
#include "tests/jabber/PlainServer.h"
#include "tests/jabber/ProtocolRecorder.h"

namespace
{

const QString Host = QStringLiteral("127.0.0.1");
const QString Me = QStringLiteral("alice@127.0.0.1");

// The login digest is the lower-case hex SHA-1 of stream id followed directly by password. For the
// id 3EE948B0 and the password secret, the hashed bytes are "3EE948B0secret". A test that checks
// it must therefore know the stream id the server announced.
QString digestOf(const QString &streamId, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((streamId + password).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The two items differ on purpose: bob has a name, a group and a mutual subscription, carol has
// neither name nor group and a one-way subscription. Tests that compare event lists rely on bob
// coming before carol.
const QByteArray TwoContacts
    = "<item jid='bob@127.0.0.1' name='Bob' subscription='both'><group>Friends</group></item>"
      "<item jid='carol@127.0.0.1' subscription='to'/>";

// The server's half of a login: auth, roster with these items, presence.
// Queued roster requests come between the roster and the presence: the
// script runs as far as the roster when `presence` is false.
void scriptLogin(FakeJabberServer &server, const QByteArray &items = TwoContacts, bool presence = true)
{
    // The login request is matched by its tag name alone, so this helper serves digest and plain
    // logins alike. The tests of the login itself spell out the full stanza instead.
    server.expect("iq").send("<iq type='result' id='{id}'/>");
    server.expectXml("<iq type='get' id='*'><query xmlns='jabber:iq:roster'/></iq>")
        .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
    if (presence)
        server.expect("presence");
}

void start(
    CProtocol &protocol, FakeJabberServer &server, MSTATUS status = MSTATUS::Online, bool plain = false)
{
    protocol.setServer(Host, server.port());
    protocol.setUser("alice", "secret", "Home");
    protocol.login(status, QString(), 1, plain);
}

// The entries carry nothing but an address, as much as the roster tests need to tell contacts
// apart. Each entry is handed over to the roster, which owns it from then on.
CJabRoster savedRoster(const QStringList &jids)
{
    CJabRoster roster;
    for (const QString &jid : jids) {
        auto e = std::make_unique<CJabRosterEntry>();
        e->jid = jid;
        roster.append(std::move(e));
    }
    return roster;
}

// Prints the mismatches before returning, because QVERIFY alone would show no more than the failed
// expression. Call it after waiting for the script or a later event: failures gather as stanzas
// arrive, so an early call could pass before the wrong stanza is in.
bool scriptClean(const FakeJabberServer &server)
{
    if (!server.failures().isEmpty())
        qWarning() << server.failures();
    return server.failures().isEmpty();
}

} // namespace

// Each test scripts a local server, attaches a recorder where it compares signals, starts a login
// and spins the event loop until the outcome shows. The recorder has to be attached before the
// login, since some updates are reported inside the call. In the recorded lines the number after
// "available" is the status: 1 online, 2 away, 3 extended away, 4 do not disturb.
class TestProtocolFake : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Endpoints::setOverride(Endpoints::Key::HomeDomain, Host); }
    void cleanupTestCase() { Endpoints::clearOverrides(); }

    void freshObject()
    {
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        const JabUpdate u = protocol.getUpdate();
        QCOMPARE(u.text, QStringLiteral("Not connected."));
        QCOMPARE(u.pending, 0);
        QCOMPARE(u.step, int(JabUpdate::NotConnectedStep));
        // The steps of a connection lie between 0 and 6. The value for "not connected" has to stay
        // outside that range, or an idle object would look like one that is at some stage of
        // signing on.
        QVERIFY(u.step < 0 || u.step > 6);
        QVERIFY(!protocol.isLoggedIn());
        // There is no container task before a login, so code that hangs its own tasks under it has
        // to wait for one.
        QVERIFY(!protocol.containerTask());
    }

    void digestLogin()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // A fixed stream id makes the digest predictable: the client hashes the id it reads from
        // the server's header, and the expected stanza below is computed from the same value.
        server.setStreamId("3EE948B0");
        server
            .expectXml("<iq type='set' id='*'><query xmlns='jabber:iq:auth'><username>alice</username>"
                       "<digest>"
                + digestOf("3EE948B0", "secret") + "</digest><resource>Home</resource></query></iq>")
            .send("<iq type='result' id='{id}'/>");
        server.expectXml("<iq type='get' id='*'><query xmlns='jabber:iq:roster'/></iq>")
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + TwoContacts
                + "</query></iq>");
        // The status, text and priority given to login() are held back until the roster has
        // arrived and then leave in this one presence. It has no "to" and no "type", the form that
        // announces a client to its own server.
        server.expectXml(
            "<presence><show>away</show><status>Back soon</status><priority>1</priority></presence>");

        CProtocol protocol;

        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        protocol.setServer(Host, server.port());
        protocol.setUser("alice", "secret", "Home");
        protocol.login(MSTATUS::Away, "Back soon", 1, false);
        QTRY_VERIFY(protocol.isLoggedIn());
        // The client can count itself as logged in while its presence is still on the way, so the
        // script needs a wait of its own before its failures are read.
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));

        QVERIFY(server.clientHeader().contains("to=\"127.0.0.1\""));
        // The order matters to listeners: the connection first, then each contact as received and
        // as new, and the own resource last. By the time the account shows as available its
        // contacts are known. The final 2 is the away status asked for above.
        QCOMPARE(rec.events(),
            (QStringList { "connected", "received bob@127.0.0.1", "new bob@127.0.0.1",
                "received carol@127.0.0.1", "new carol@127.0.0.1", "available alice@127.0.0.1/Home 2" }));
        // Step numbers name a stage and do not grow with progress: 0 goes with "Connecting...", 6
        // with "Connected.", and 3 is reported before 2. Code that treats them as a rising counter
        // would get this wrong.
        QCOMPARE(rec.steps(), (QList<int> { 0, 3, 2, 6 }));
        QCOMPARE(rec.updates.last().text, QStringLiteral("Connected."));
        QVERIFY(protocol.containerTask());
        QCOMPARE(protocol.roster().count(), 2);
        QCOMPARE(protocol.findContact("BOB@127.0.0.1/x")->groups, QStringList { "Friends" });
        // The account's own entry is kept apart from the contacts: the roster above counts 2,
        // although alice has an entry as well.
        QCOMPARE(protocol.ownEntry().jid, Me);
        QCOMPARE(int(protocol.ownEntry().status()), int(MSTATUS::Away));
    }

    // With the plain flag the password itself takes the place of the digest element. The script
    // ends with the accepted login request, so the test does not wait for the rest of the sign-on.
    void plainLogin()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        server
            .expectXml("<iq type='set' id='*'><query xmlns='jabber:iq:auth'><username>alice</username>"
                       "<password>secret</password><resource>Home</resource></query></iq>")
            .send("<iq type='result' id='{id}'/>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        start(protocol, server, MSTATUS::Online, true);
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
    }

    // Each row is one answer to the login request together with the error text it must lead to. An
    // empty reason means that the server gave none and the client has to supply wording of its
    // own.
    void loginRefused_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("error") << QByteArray(
            "<iq type='error' id='{id}'><error code='401'>Unauthorized</error></iq>")
                               << "Unauthorized";
        // Text from the server is cleaned before it is shown. The direction override U+202E, the
        // control U+0085 and the zero-width space U+200B vanish, while the ordinary space stays,
        // which leaves "Not here". The row is built as a QString and then encoded, so that the
        // escapes reach the wire as UTF-8.
        QTest::newRow("error with controls") << QStringLiteral(
            "<iq type='error' id='{id}'><error code='401'>Not\u202e here\u0085\u200b</error></iq>")
                                                    .toUtf8()
                                             << "Not here";
        // Of the 10000 characters the first MaxServerTextLength are kept and one ellipsis is
        // added, so the resulting text is one character longer than the limit.
        QTest::newRow("error too long")
            << "<iq type='error' id='{id}'><error code='401'>" + QByteArray(10000, 'y') + "</error></iq>"
            << QString(CProtocol::MaxServerTextLength, QLatin1Char('y')) + QChar(0x2026);
        // A server without the digest form lists its fields in a "result".
        QTest::newRow("result asking for fields") << QByteArray(
            "<iq type='result' id='{id}'><query xmlns='jabber:iq:auth'><username/><password/>"
            "<resource/></query></iq>") << "";
    }
    // A refused login is ended by the client itself. It must give exactly one error, fall back to
    // "Not connected." and close its stream in an orderly way.
    void loginRefused()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect("iq").send(reply);
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_COMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.errors.at(0).kind, int(JabError::LoginRefused));
        // For the row with an empty reason the exact wording is left open; the next check still
        // demands that the user gets some text.
        if (!reason.isEmpty())
            QCOMPARE(rec.errors.at(0).text, reason);
        QVERIFY(!rec.errors.at(0).text.isEmpty());
        // The "disconnected" event belongs to a connection that fails or is lost. Here the client
        // hangs up of its own accord, so the error is the one report of what happened.
        QVERIFY(!rec.has("disconnected"));
        QVERIFY(!rec.updates.isEmpty());
        QCOMPARE(rec.updates.last().text, QStringLiteral("Not connected."));
        QVERIFY(!protocol.isActive());
        // The closing tag travels over the socket, so the test waits for the connection to end
        // before asking whether the stream was closed properly.
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY(server.clientEndedStream());
        QVERIFY(!protocol.isLoggedIn());
        QVERIFY(scriptClean(server));
    }

    void registration_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // The recorder writes the outcome as 1 or 0, then a space and the server's text. Success
        // has no text, which is why the expected string ends in a space.
        QTest::newRow("accepted") << QByteArray("<iq type='result' id='{id}'/>") << "registered 1 ";
        QTest::newRow("refused") << QByteArray(
            "<iq type='error' id='{id}'><error code='409'>Username Not Available"
            "</error></iq>") << "registered 0 Username Not Available";
    }
    // Registering is a connection of its own kind: it sends a single request, reports the outcome
    // and stays open. None of the listeners of a normal login exist, so a chat message that
    // arrives on it must go unreported.
    void registration()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server
            .expectXml("<iq type='set' id='*'><query xmlns='jabber:iq:register'><username>newbie</username>"
                       "<password>pw</password></query></iq>")
            .send(reply)
            .send("<message from='bob@127.0.0.1' type='chat'><body>not for a registration</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        protocol.setServer(Host, server.port());
        // The resource is left empty because a registration names none; the expected stanza holds
        // just the user name and the password.
        protocol.setUser("newbie", "pw", QString());
        protocol.registerAccount();
        QTRY_VERIFY(!rec.events("registered").isEmpty());
        QCOMPARE(rec.events("registered"), QStringList { expected });
        QTRY_VERIFY(server.scriptDone());
        // The absence of an event cannot be waited for. The pause gives the chat message, already
        // sent by the server, time to arrive and be wrongly reported.
        QTest::qWait(50);
        QVERIFY(rec.events("message").isEmpty());
        QVERIFY(!protocol.containerTask());
        // Neither outcome closes the connection, so the owner of the object has to call close()
        // once it has read the result.
        QVERIFY(protocol.isActive()); // the owner closes
        protocol.close(false);
        QVERIFY(scriptClean(server));
    }

    // A roster push is a change the server sends unasked. The three pushes here add, rename and
    // remove a contact, and they follow the login so that they meet a filled roster.
    void rosterPushes()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // Without an id, as old servers send them.
        server.send("<iq type='set'><query xmlns='jabber:iq:roster'>"
                    "<item jid='dave@127.0.0.1' subscription='none' ask='subscribe'/></query></iq>");
        // With an id, as every server does: acknowledged.
        server.send("<iq type='set' id='push1' from='alice@127.0.0.1'><query xmlns='jabber:iq:roster'>"
                    "<item jid='bob@127.0.0.1' name='Robert' subscription='both'/></query></iq>");
        // The acknowledgement repeats the push's id and carries no "to", even though this push
        // named a sender. The comparison covers the whole stanza, so an extra attribute would fail
        // the test.
        server.expectXml("<iq type='result' id='push1'/>");
        server.send("<iq type='set' id='push2'><query xmlns='jabber:iq:roster'>"
                    "<item jid='carol@127.0.0.1' subscription='remove'/></query></iq>");
        server.expectXml("<iq type='result' id='push2'/>");

        CProtocol protocol;

        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_VERIFY(server.scriptDone());
        QTRY_VERIFY(rec.has("remove carol@127.0.0.1"));
        QVERIFY(scriptClean(server));
        QVERIFY(rec.has("new dave@127.0.0.1"));
        // The attribute ask='subscribe' means that a subscription request has not been answered
        // yet, and the entry keeps it as a flag of its own beside the subscription state.
        QCOMPARE(protocol.findContact("dave@127.0.0.1")->askPending, 1);
        QVERIFY(rec.has("changed bob@127.0.0.1"));
        QCOMPARE(protocol.findContact("bob@127.0.0.1")->name, QStringLiteral("Robert"));
        QVERIFY(!protocol.findContact("carol@127.0.0.1"));
        // The pushes with an id were answered.
        int results = 0;
        // Each matching stanza adds 1 because the comparison yields a bool. The expected total of
        // 2 shows that the push without an id got no answer: there would be no id to put in it.
        for (const QDomElement &s : server.stanzas())
            results += s.attribute("type") == QLatin1String("result");
        QCOMPARE(results, 2);
    }

    // Only the account itself edits its roster: a push with no sender or
    // from its bare address is applied and acknowledged. Another client of
    // the account, the server's domain, a contact or a stranger is refused
    // as any question no task handles, and nothing changes.
    void rosterPushSenders_data()
    {
        QTest::addColumn<QString>("from"); // empty: no from attribute
        QTest::addColumn<bool>("applied");
        // An empty sender leaves out the attribute. The rows then show where the line runs: the
        // bare own address counts in any letter case, but anything after a slash disqualifies the
        // sender, even the client's own resource and even a slash with nothing behind it.
        QTest::newRow("none") << "" << true;
        QTest::newRow("bare own") << Me << true;
        QTest::newRow("bare own, other case") << "Alice@127.0.0.1" << true;
        QTest::newRow("own other resource") << Me + "/other" << false;
        QTest::newRow("own resource") << Me + "/Home" << false;
        QTest::newRow("own, empty resource") << Me + "/" << false;
        QTest::newRow("server domain") << Host << false;
        QTest::newRow("contact") << "bob@127.0.0.1" << false;
        QTest::newRow("foreign") << "mallory@evil.example" << false;
    }
    void rosterPushSenders()
    {
        QFETCH(QString, from);
        QFETCH(bool, applied);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // The leading space separates the attribute from the one before it. With no sender the
        // whole piece is empty and the stanza has no "from" at all.
        const QByteArray sender = from.isEmpty() ? QByteArray() : " from='" + from.toUtf8() + "'";
        // One push both adds eve and removes bob, whom the login had put in the roster. A refusal
        // that still let one of the two changes through would show in the checks at the end.
        server.send("<iq type='set' id='p1'" + sender
            + "><query xmlns='jabber:iq:roster'><item jid='eve@127.0.0.1' subscription='both'/>"
              "<item jid='bob@127.0.0.1' subscription='remove'/></query></iq>");
        // A refusal is addressed back to the sender, so a refused row needs a non-empty "from".
        // The one row without a sender is an accepted one and takes the short answer.
        if (applied)
            server.expectXml("<iq type='result' id='p1'/>");
        else
            server.expectXml("<iq type='error' to='" + from
                + "' id='p1'><error type='cancel' code='503'>"
                  "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        // Both comparisons run in either direction: in an applied row eve must be there and bob
        // gone, in a refused row eve must be missing and bob still present.
        QCOMPARE(protocol.findContact("eve@127.0.0.1") != nullptr, applied);
        QCOMPARE(protocol.findContact("bob@127.0.0.1") == nullptr, applied);
        QCOMPARE(rec.has("new eve@127.0.0.1"), applied);
        QVERIFY(rec.errors.isEmpty());
    }

    // Replies that carry a request's id but come from someone else do not
    // answer it.
    void forgedReplies()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The forged error comes first on purpose. If the id alone decided, it would end the login
        // as refused before the genuine result is read.
        server.expect("iq")
            .send("<iq type='error' id='{id}' from='mallory@evil.example'><error>Denied</error></iq>")
            .send("<iq type='result' id='{id}'/>");
        // The forged roster would fill the list with one stranger and use up the request. The
        // genuine answer comes from the own bare address, while the login result above has no
        // sender; both forms have to be accepted.
        server.expectXml("<iq type='get' id='*'><query xmlns='jabber:iq:roster'/></iq>")
            .send("<iq type='result' id='{id}' from='mallory@evil.example'><query xmlns='jabber:iq:roster'>"
                  "<item jid='mallory@evil.example' subscription='both'/></query></iq>")
            .send("<iq type='result' id='{id}' from='alice@127.0.0.1'><query xmlns='jabber:iq:roster'>"
                + TwoContacts + "</query></iq>");
        server.expect("presence");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        // Reaching this state already shows that both genuine replies were still awaited after the
        // forged ones had passed.
        QTRY_VERIFY(protocol.isLoggedIn());
        QVERIFY(rec.errors.isEmpty());
        QCOMPARE(protocol.roster().count(), 2);
        QVERIFY(!protocol.findContact("mallory@evil.example"));
        QVERIFY(scriptClean(server));
    }

    // The first column selects the branch in streamErrors() that breaks the connection. Kind 0 is
    // a failure to set up the stream and comes with a text; kind 3 is a lost connection, whose
    // text is not compared.
    void streamErrors_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("closed port") << 0 << 0 << "Connection refused";
        QTest::newRow("unknown host") << 1 << 0 << "Unable to resolve hostname";
        QTest::newRow("not a stream") << 2 << 0 << "Unable to establish stream handshake";
        QTest::newRow("closed before the header") << 3 << 3 << "";
    }
    // Whatever goes wrong, the listener sees the same sequence: "Connecting..." first, then
    // "disconnected", then exactly one error, and "Not connected." as the last update.
    void streamErrors()
    {
        QFETCH(int, setup);
        QFETCH(int, kind);
        QFETCH(QString, text);
        FakeJabberServer server;
        QVERIFY(server.listen());
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        QString host = Host;
        quint16 port = server.port();
        if (setup == 0)
            port = closedLocalPort();
        else if (setup == 1)
            host = QStringLiteral("no-such-host.invalid");
        else if (setup == 2)
            server.setServerHeader("<html><body>");
        else {
            // The server accepts the connection and drops it without sending a stream header. The
            // client did get through to a server, so this counts as a lost connection rather than
            // a failed one.
            server.setHeaderMode(FakeJabberServer::NoHeader);
            server.closeAbruptly();
        }
        protocol.setServer(host, port);
        protocol.setUser("alice", "secret", "Home");
        protocol.login(MSTATUS::Online, QString(), 0, false);
        // No QTRY is used here because the first update is reported inside login(), before the
        // event loop runs again.
        QVERIFY(!rec.updates.isEmpty());
        QCOMPARE(rec.updates.first().text, QStringLiteral("Connecting..."));
        QCOMPARE(rec.updates.first().step, 0);
        // Looking up an unknown name can take far longer than the five seconds QTRY_VERIFY allows
        // by default, hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(!rec.errors.isEmpty(), 30000);
        QCOMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.errors.at(0).kind, kind);
        if (kind == 0)
            QCOMPARE(rec.errors.at(0).text, text);
        // "disconnected" must come before the error, so that a listener has put its state back by
        // the time it shows the reason. The text is taken from the recorded error itself, which
        // lets this comparison serve both kinds.
        QCOMPARE(rec.events(),
            (QStringList {
                "disconnected", QStringLiteral("error %1 %2").arg(kind).arg(rec.errors.at(0).text) }));
        QVERIFY(!rec.updates.isEmpty());
        QCOMPARE(rec.updates.last().text, QStringLiteral("Not connected."));
        QCOMPARE(rec.updates.last().step, int(JabUpdate::NotConnectedStep));
        QVERIFY(!protocol.isActive());
    }

    // offlineRemoval_data() calls this function too, so a change to the column or the rows affects
    // both tests.
    void connectionLost_data()
    {
        QTest::addColumn<bool>("localRoster");
        QTest::newRow("server roster") << false;
        QTest::newRow("local roster") << true;
    }
    // With the server's roster the contacts live as long as the connection and are removed with
    // it. With a local roster they stay and just go offline.
    void connectionLost()
    {
        QFETCH(bool, localRoster);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.send("<presence from='bob@127.0.0.1/Home'/><presence "
                    "from='bob@127.0.0.1/Work'><show>dnd</show></presence>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.setLocalRoster(localRoster);
        // An earlier failure's reason does not stick to the lost connection.
        protocol.setServer(Host, closedLocalPort());
        protocol.login(MSTATUS::Online, QString(), 1, false);
        // The first attempt must have failed before the second begins, or there would be no
        // earlier reason that could leak into the later error. The recorder is attached after this
        // point and so sees the second connection alone.
        QTRY_COMPARE(protocol.lastError().text, QStringLiteral("Connection refused"));
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        // The presence of Work is the last stanza the server sends, so once it is reported both of
        // bob's resources are known. The 4 is the dnd status.
        QTRY_VERIFY(rec.has("available bob@127.0.0.1/Work 4"));
        rec.clear();
        server.closeAbruptly();
        QTRY_COMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.errors.at(0).kind, int(JabError::ConnectionLost));
        // The teardown runs from the inside out: each resource of a contact, then the contacts
        // themselves if they are not kept, then the own resource, and the error last. A listener
        // that reacts to the error therefore finds the state already cleaned up. The space after
        // the 3 is followed by an empty reason.
        QStringList expected { "disconnected", "unavailable bob@127.0.0.1/Home",
            "unavailable bob@127.0.0.1/Work" };
        if (!localRoster)
            expected << "remove bob@127.0.0.1"
                     << "remove carol@127.0.0.1";
        expected << "unavailable alice@127.0.0.1/Home"
                 << "error 3 ";
        QCOMPARE(rec.events(), expected);
        QCOMPARE(protocol.roster().count(), localRoster ? 2 : 0);
        QVERIFY(!protocol.isLoggedIn());
        QVERIFY(!protocol.containerTask());
        // Everything disposable goes with the connection; the queue stays.
        QTRY_COMPARE(protocol.io().root()->children().size(), 1);
    }

    void closeKeepsOrDrops_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("keep") << true;
        QTest::newRow("drop") << false;
    }
    // A close by the owner is not a failure, so it reports neither "disconnected" nor an error.
    // The argument decides whether contacts and their presence survive: true leaves bob listed as
    // available, false empties the roster.
    void closeKeepsOrDrops()
    {
        QFETCH(bool, keep);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.send("<presence from='bob@127.0.0.1/Home'/>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_VERIFY(rec.has("available bob@127.0.0.1/Home 1"));
        rec.clear();
        // close() does its reporting before it returns, so the checks below follow without a wait.
        protocol.close(keep);
        QVERIFY(!rec.has("disconnected"));
        QVERIFY(rec.errors.isEmpty());
        // When dropping, the two reports are for bob's Home and alice's own Home. When keeping,
        // there are none, since the presence shown stays as it was.
        QCOMPARE(rec.events("unavailable").size(), keep ? 0 : 2);
        if (keep)
            QVERIFY(protocol.findContact("bob@127.0.0.1")->isAvailable());
        else
            QVERIFY(protocol.roster().isEmpty());
        QVERIFY(!rec.updates.isEmpty());
        QCOMPARE(rec.updates.last().text, QStringLiteral("Not connected."));
        // The end of the stream still has to cross the socket after close() has returned.
        QTRY_VERIFY(server.clientEndedStream());
    }

    // Stanzas cut into small pieces and several stanzas in one write arrive
    // whole and in order.
    void splitStanzas()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The reply is delivered three bytes at a time, so tags and attribute values are torn
        // apart and the parser has to keep its state between reads.
        server.expect("iq").sendInChunks("<iq type='result' id='{id}'/>", 3);
        server.expect("iq").sendInChunks(
            "<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + TwoContacts + "</query></iq>",
            5);
        server.expect("presence");
        // These three stanzas arrive in one write, the opposite case: a single read holds several
        // stanzas, and each must be handled separately and in its turn.
        server.send("<presence from='bob@127.0.0.1/Home'><status>caf\xc3\xa9</status></presence>"
                    "<message from='bob@127.0.0.1/Home' type='chat'><body>one</body></message>"
                    "<message from='bob@127.0.0.1/Home' type='chat'><body>two \xe2\x82\xac</body></message>");
        // With one byte per piece the two UTF-8 bytes of the accented letter, C3 and A9, can
        // arrive in different reads. A decoder that treated each read as complete text would
        // damage the letter.
        server.sendInChunks(
            "<message from='carol@127.0.0.1/x' type='chat'><body>caf\xc3\xa9 three</body></message>", 1);
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_COMPARE(rec.messages.size(), 3);
        QCOMPARE(rec.messages.at(0).body, QStringLiteral("one"));
        QCOMPARE(rec.messages.at(1).body, QString::fromUtf8("two \xe2\x82\xac"));
        QCOMPARE(rec.messages.at(2).body, QString::fromUtf8("caf\xc3\xa9 three"));
        QCOMPARE(protocol.findContact("bob@127.0.0.1")->firstResource()->statusText,
            QString::fromUtf8("caf\xc3\xa9"));
        QVERIFY(scriptClean(server));
    }

    // A presence set before the login is finished must not be sent at once. It replaces the one
    // given to login() and goes out as the initial presence.
    void presenceDuringAndAfterLogin()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        // The callback runs when the login request arrives, so the client is still waiting for its
        // answer. It returns an empty string because the reply is scripted separately in the next
        // step.
        server.expect("iq", [&](const QDomElement &) {
            protocol.setPresence(MSTATUS::DoNotDisturb, "Meeting", 4); // while authorizing
            return QString();
        });
        server.send("<iq type='result' id='{id}'/>");
        server.expect("iq").send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        // start() asked for online with priority 1, yet do not disturb, "Meeting" and priority 4
        // are expected, since the later setting wins.
        server.expectXml(
            "<presence><show>dnd</show><status>Meeting</status><priority>4</priority></presence>");
        // An empty status text leaves the status element out altogether. The offline presence
        // after it has neither "show" nor "priority", although a priority of 2 is passed in the
        // call below.
        server.expectXml("<presence><show>xa</show><priority>2</priority></presence>");
        server.expectXml("<presence type='unavailable'><status>Gone</status></presence>");
        start(protocol, server);
        QTRY_VERIFY(protocol.isLoggedIn());
        QVERIFY(rec.has("available alice@127.0.0.1/Home 4"));
        protocol.setPresence(MSTATUS::ExtendedAway, QString(), 2);
        protocol.setPresence(MSTATUS::Offline, "Gone", 2);
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        // An offline presence is sent without reporting the own resource.
        QCOMPARE(rec.events("available alice"),
            (QStringList { "available alice@127.0.0.1/Home 4", "available alice@127.0.0.1/Home 3" }));
        // The five are the login request, the roster request and three presences. A presence sent
        // too early, during authorization, would make six.
        QCOMPARE(server.stanzas().size(), 5);
    }

    // Edits made while offline are kept as requests and not lost. The first object plays the
    // earlier run and the second the later one; the saved string is all that passes between them.
    void offlineQueue()
    {
        CProtocol offline;
        offline.setSecurity(unencryptedAllowed());
        offline.updateContact("erin@127.0.0.1", "Erin", "Work");
        QCOMPARE(offline.getUpdate().text, QStringLiteral("Requests pending."));
        // The edit counts as pending even without a connection, while the step still says "not
        // connected". The text is what tells the user that something is waiting.
        QCOMPARE(offline.getUpdate().pending, 1);
        QCOMPARE(offline.getUpdate().step, int(JabUpdate::NotConnectedStep));
        QVERIFY(!offline.findContact("erin@127.0.0.1")); // comes back with the server's push
        const QString saved = offline.queueString();
        QVERIFY(!saved.isEmpty());

        // Restored in a later run, then sent after the login's roster.
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect("iq").send("<iq type='result' id='{id}'/>");
        server.expect("iq").send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        // Queued edits go out as soon as the server's roster is in, ahead
        // of the initial presence.
        server.expectXml("<iq type='set' id='*'><query xmlns='jabber:iq:roster'>"
                         "<item jid='erin@127.0.0.1' name='Erin'><group>Work</group></item></query></iq>");
        // The presence follows the queued edit without waiting for its answer: the script
        // completes although the server has not replied to the edit.
        server.expect("presence");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        // Restoring reports an update at once, so the count of waiting requests is visible before
        // any login.
        protocol.restoreQueue(saved);
        QVERIFY(!rec.updates.isEmpty());
        QCOMPARE(rec.updates.last().pending, 1);
        start(protocol, server);
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        QTRY_VERIFY(protocol.isLoggedIn());
        // Being logged in and being idle are different things. The account is online here, but the
        // step stays at "updating" until the queued edit has been answered.
        QCOMPARE(rec.lastStep(), int(JabUpdate::UpdatingRosterStep));
        QCOMPARE(protocol.getUpdate().text, QStringLiteral("Updating Roster..."));
        // The contact itself comes with this push, not with the result that follows. The result
        // merely settles the request.
        server.send("<iq type='set' id='push9'><query xmlns='jabber:iq:roster'>"
                    "<item jid='erin@127.0.0.1' name='Erin' "
                    "subscription='none'><group>Work</group></item></query></iq>");
        // The size check guards the index in the next statement. Stanza 0 is the login, 1 the
        // roster request and 2 the queued edit, whose id the result must carry.
        QVERIFY(server.stanzas().size() > 2);
        server.send("<iq type='result' id='" + server.stanzas().at(2).attribute("id").toUtf8() + "'/>");
        QTRY_COMPARE(protocol.getUpdate().text, QStringLiteral("Connected."));
        QCOMPARE(protocol.getUpdate().pending, 0);
        QVERIFY(protocol.findContact("erin@127.0.0.1"));
        // An answered edit leaves the queue. If it stayed in the saved string, the next run would
        // send it again.
        QCOMPARE(protocol.queueString(), QString());
        // From the first step 4, updating the roster, the list holds nothing but 4 and 6. The
        // initial presence must not make the object report "connected" while the edit is still
        // open.
        QCOMPARE(rec.steps().mid(rec.steps().indexOf(4)), (QList<int> { 4, 6 }));
    }

    void resources()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // One write takes two resources through their life: Home appears and then changes status
        // and priority, Work appears and leaves with a farewell text. Mixed in are a resource that
        // was never seen, a sender who is no contact, and another client of the own account. The
        // closing message marks the end, since stanzas are handled in order.
        server.send("<presence from='bob@127.0.0.1/Home'><priority>5</priority></presence>"
                    "<presence from='bob@127.0.0.1/Work'><show>away</show><status>Out</status></presence>"
                    "<presence from='bob@127.0.0.1/Home'><show>xa</show><priority>6</priority></presence>"
                    "<presence from='bob@127.0.0.1/Work' type='unavailable'><status>Bye</status></presence>"
                    "<presence from='bob@127.0.0.1/Never' type='unavailable'/>"
                    "<presence from='stranger@127.0.0.1/x'/>"
                    "<presence from='alice@127.0.0.1/Phone'><show>dnd</show></presence>"
                    "<message from='bob@127.0.0.1' type='chat'><body>end</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_COMPARE(rec.messages.size(), 1);
        // The second report for Home is a change, not a new resource, and is reported in the same
        // way. The stranger is missing because presence from outside the roster is dropped.
        QCOMPARE(rec.events("available"),
            (QStringList { "available alice@127.0.0.1/Home 1", "available bob@127.0.0.1/Home 1",
                "available bob@127.0.0.1/Work 2", "available bob@127.0.0.1/Home 3",
                "available alice@127.0.0.1/Phone 4" }));
        // The resource Never was not known, so its departure gives no event.
        QCOMPARE(rec.events("unavailable"), QStringList { "unavailable bob@127.0.0.1/Work" });
        const CJabRosterEntry *bob = protocol.findContact("bob@127.0.0.1");
        QCOMPARE(bob->resources.count(), 1);
        QCOMPARE(bob->firstResource()->priority, 6);
        // The farewell text moves to the contact because its resource is gone. The later departure
        // of Never, which has no text, does not wipe it.
        QCOMPARE(bob->offlineStatusText, QStringLiteral("Bye"));
        QVERIFY(!protocol.findContact("stranger@127.0.0.1"));
        // The own account collects its other clients as resources too: Home from this login and
        // Phone from the presence above.
        QCOMPARE(protocol.ownEntry().resources.count(), 2);
        QCOMPARE(protocol.ownEntry().resources.find("Phone")->status, MSTATUS::DoNotDisturb);
    }

    // Checks both sides of each edit: the stanza that goes to the server and the local entry right
    // after the call. The scripted server answers with results and no pushes, so the local changes
    // must come from the edit itself.
    void contactEdits()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server,
            "<item jid='bob@127.0.0.1' name='Bob' "
            "subscription='both'><group>A</group><group>B</group></item>");
        // Each edit differs in the item alone, which takes the place of %1.
        const QString set = "<iq type='set' id='*'><query xmlns='jabber:iq:roster'>%1</query></iq>";
        server
            .expectXml(
                set.arg("<item jid='bob@127.0.0.1' name='Bobby'><group>A</group><group>B</group></item>"))
            .send("<iq type='result' id='{id}'/>");
        server.expectXml(set.arg("<item jid='bob@127.0.0.1' name='Bobby'><group>C</group></item>"))
            .send("<iq type='result' id='{id}'/>");
        server.expectXml(set.arg("<item jid='bob@127.0.0.1' name='Bobby'/>"))
            .send("<iq type='result' id='{id}'/>");
        server.expectXml(set.arg("<item jid='bob@127.0.0.1' subscription='remove'/>"))
            .send("<iq type='result' id='{id}'/>");
        server.expectXml("<presence to='frank@127.0.0.1' type='subscribe'/>");
        server.expectXml("<presence to='frank@127.0.0.1' type='subscribed'/>");
        server.expectXml("<presence to='gina@127.0.0.1' type='unsubscribe'/>");

        CProtocol protocol;

        protocol.setSecurity(unencryptedAllowed());
        // The local roster makes an edit show at once. With the server's roster the entry would
        // change with a push, and the immediate checks below would fail.
        protocol.setLocalRoster(true);
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_VERIFY(protocol.isLoggedIn());
        protocol.updateContact("bob@127.0.0.1", "Bobby", "A"); // first group kept: all kept
        QCOMPARE(protocol.findContact("bob@127.0.0.1")->groups, (QStringList { "A", "B" }));
        // C is not the contact's first group, so it replaces the whole list: A and B both go. An
        // empty group, as in the next edit, takes the contact out of every group.
        protocol.updateContact("bob@127.0.0.1", "Bobby", "C");
        QCOMPARE(protocol.findContact("bob@127.0.0.1")->groups, QStringList { "C" });
        protocol.updateContact("bob@127.0.0.1", "Bobby", "");
        QVERIFY(protocol.findContact("bob@127.0.0.1")->groups.isEmpty());
        // A native network's contact changes here only.
        protocol.updateContact("123456@icq", "Ann", "ICQ");
        QVERIFY(protocol.findContact("123456@icq"));
        // Waits until the three edits have been answered. The change to the native network's
        // contact adds no request, so it does not hold up the count.
        QTRY_COMPARE(protocol.getUpdate().pending, 0);
        protocol.removeContact("bob@127.0.0.1");
        QVERIFY(!protocol.findContact("bob@127.0.0.1"));
        QVERIFY(rec.has("remove bob@127.0.0.1"));
        protocol.removeContact("nobody@127.0.0.1"); // unknown: nothing
        protocol.subscribe(Jid("frank@127.0.0.1"));
        protocol.authorize(Jid("frank@127.0.0.1"));
        protocol.unsubscribe(Jid("gina@127.0.0.1")); // not in the roster: no removal
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        // Leaves time for stanzas that should not exist, such as one for the native contact or for
        // the unknown address, to reach the server before the count.
        QTest::qWait(50);
        // The login makes three: the login request, the roster request and the presence. The seven
        // others are three edits, one removal and three subscription stanzas.
        QCOMPARE(server.stanzas().size(), 3 + 7);
    }

    void subscriptionsReported()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.send("<presence from='zed@127.0.0.1' type='subscribe'/>"
                    "<presence from='bob@127.0.0.1/x' type='subscribed'/>"
                    "<presence from='bob@127.0.0.1' type='unsubscribe'/>"
                    "<presence from='bob@127.0.0.1' type='unsubscribed'/>"
                    "<message from='bob@127.0.0.1' type='chat'><body>end</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_COMPARE(rec.messages.size(), 1);
        // Four presences lead to three events: "unsubscribe", a contact giving up its view of the
        // account, is not reported. The sender is passed on as it came, so the grant keeps the
        // resource /x.
        QCOMPARE(rec.events("auth"),
            (QStringList {
                "authRequest zed@127.0.0.1", "authGrant bob@127.0.0.1/x", "authRemove bob@127.0.0.1" }));
    }

    void messagesAndFiles()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // The body is set as plain text with a bare ampersand, and escaping is left to the writing
        // of the XML. The colour goes out as a decimal number in its own element.
        server.expectXml("<message to='bob@127.0.0.1' type='chat'><body>Hi &amp; bye</body>"
                         "<nikcolor>255</nikcolor></message>");
        // The same offer is written in three forms within one stanza: separate url, file and desc
        // elements, a readable body with one part per line, and an out-of-band element. A receiver
        // that understands just one of them still gets the link.
        server.expectXml("<message to='bob@127.0.0.1/Home' type='file'><url>http://127.0.0.1:9/k/f</url>"
                         "<file>f.txt</file><desc>A file</desc>"
                         "<body>File offer: f.txt\nhttp://127.0.0.1:9/k/f\nA file</body>"
                         "<x xmlns='jabber:x:oob'><url>http://127.0.0.1:9/k/f</url><desc>A file</desc></x>"
                         "</message>");
        // The incoming offer has no file element and must still be accepted. The second message
        // comes from the bare domain, that is, from the server itself.
        server.send("<message from='bob@127.0.0.1/Home' type='file'><url>http://127.0.0.1:9/q/g</url>"
                    "<desc>Yours</desc></message>"
                    "<message from='127.0.0.1'><body>Server going down</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        // The wait is needed because the file task below is built under containerTask(), which
        // does not exist before a login.
        QTRY_VERIFY(protocol.isLoggedIn());
        CJabMessage m;
        m.to = Jid("bob@127.0.0.1");
        m.type = CJabMessage::Chat;
        m.body = "Hi & bye";
        m.nickColor = 255;
        protocol.sendMessage(m);
        SendFileQuery offer;
        offer.to = "bob@127.0.0.1/Home";
        offer.url = "http://127.0.0.1:9/k/f";
        offer.file = "f.txt";
        offer.description = "A file";
        (new CJTaskSendFile(protocol.containerTask(), offer))->go();
        // The count stays at one because the file offer is reported through its own channel and
        // not as a message as well.
        QTRY_COMPARE(rec.messages.size(), 1);
        // A message from the server's domain gets a fixed sender name instead of the address.
        QCOMPARE(rec.messages.at(0).from.full(), QStringLiteral("System Message"));
        QCOMPARE(rec.files.size(), 1);
        QCOMPARE(rec.files.at(0).url, QStringLiteral("http://127.0.0.1:9/q/g"));
        QCOMPARE(rec.files.at(0).description, QStringLiteral("Yours"));
        QCOMPARE(rec.files.at(0).from, QStringLiteral("bob@127.0.0.1/Home"));
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
    }

    // Room events reach the rest of the client through the protocol object;
    // a stranger cannot invite in the server's name.
    void roomEventsRelayed()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // The invitation from bob comes first, the server's second. If bob's were accepted, it
        // would be the first entry in the list and the name check below would fail.
        server.send("<group id='lobby' from='bob@127.0.0.1/Home'><invite/></group>"
                    "<group id='lounge' from='127.0.0.1'><invite><password>door</password></invite></group>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        QList<GROUP_PROP> invites;
        connect(
            &protocol, &CProtocol::aGCInvite, this, [&](const GROUP_PROP &room) { invites.append(room); });
        start(protocol, server);
        QTRY_COMPARE(invites.size(), 1);
        QCOMPARE(invites.at(0).name, QStringLiteral("lounge"));
        QCOMPARE(invites.at(0).password, QStringLiteral("door"));
        QVERIFY(CJTaskGCPushEvents::of(&protocol.io()));
    }

    // Raw XML bypasses the tasks, but not the rules: it needs a connection, and passwords in it
    // must be masked in the log.
    void rawXml()
    {
        // The capture has to exist before the first call, since the message about the missing
        // connection is logged straight away.
        LogCapture log;
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.sendXml("<presence/>");
        QVERIFY(log.text(DebugProtocol).contains("CProtocol: can't send Xml unless connected.\n"));

        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // The literal is broken after \xa9 because a hex escape in C++ takes in every hex digit
        // that follows. Written in one piece, the "c" of "cret" would become part of the escape.
        server.expectXml(QString::fromUtf8("<iq type='set' id='raw1'><query xmlns='jabber:iq:auth'>"
                                           "<password>top-s\xc3\xa9"
                                           "cret</password></query></iq>"));
        start(protocol, server);
        QTRY_VERIFY(protocol.isLoggedIn());
        // Outside the task tree: no id is added and no task sees it.
        protocol.sendXml(QString::fromUtf8("<iq type='set' id='raw1'><query xmlns='jabber:iq:auth'>"
                                           "<password>top-s\xc3\xa9"
                                           "cret</password></query></iq>"));
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        const QString logged = log.text(DebugProtocol);
        QVERIFY(logged.contains("CProtocol: wrote: [\n"));
        // The log must hold neither the raw password nor the digest of the login, while the stanza
        // around them is still recorded. The accented letter makes sure that masking also works
        // for text beyond ASCII.
        QVERIFY(!logged.contains(QString::fromUtf8("top-s\xc3\xa9"
                                                   "cret")));
        QVERIFY(!logged.contains(digestOf("fake-stream-id", "secret")));
        QVERIFY(logged.contains("<password>********</password>"));
    }

    // A roster far over the stanza limit signs on whole and in the server's
    // order: the reply is bounded item by item, not as one stanza.
    void signsOnWithFiftyThousandContacts()
    {
        constexpr int Contacts = 50000;
        QByteArray items;
        for (int i = 0; i < Contacts; ++i) {
            const QByteArray n = QByteArray::number(i);
            // The number of the contact appears in address and name, and the group cycles through
            // 20 values, so a lost, swapped or mixed-up entry can be spotted by its position.
            items += "<item jid='contact" + n + "@127.0.0.1' name='Contact " + n
                + "' subscription='both'><group>Group " + QByteArray::number(i % 20) + "</group></item>";
        }
        // Guards the purpose of the test: if the stanza limit were raised or the items shrank, the
        // roster might fit under the limit and the test would pass without proving anything.
        QVERIFY(items.size() > 4 * CJXmlHandler::MaxStanzaSize);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server, items);
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        // Both waits are far longer than the default because 50000 items have to be parsed and
        // reported.
        QTRY_VERIFY_WITH_TIMEOUT(protocol.isLoggedIn(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 10000);
        QVERIFY(scriptClean(server));
        QVERIFY(rec.errors.isEmpty());
        const CJabRoster &roster = protocol.roster();
        QCOMPARE(roster.count(), Contacts);
        // The first and the last entry together show that nothing was cut off and that the order
        // held. For the last one, 49999 % 20 gives "Group 19".
        QCOMPARE(roster.at(0)->jid, QStringLiteral("contact0@127.0.0.1"));
        QCOMPARE(roster.at(Contacts - 1)->name, QStringLiteral("Contact %1").arg(Contacts - 1));
        QCOMPARE(roster.at(Contacts - 1)->groups,
            QStringList { QStringLiteral("Group %1").arg((Contacts - 1) % 20) });
        QVERIFY(protocol.findContact(QStringLiteral("contact25000@127.0.0.1")));
    }

    // A login's roster replaces the saved one: contacts it no longer holds
    // go, native networks' contacts stay, the rest is merged.
    void loginRosterSweep()
    {
        // One saved entry for each fate: gone is missing from the server's roster, the icq one
        // belongs to a native network, and Bob matches the server's bob in all but case. The
        // shared name "saved" shows later whether the server's name has replaced it.
        CJabRoster saved;
        for (const char *jid : { "gone@127.0.0.1", "123456@icq", "Bob@127.0.0.1" }) {
            auto e = std::make_unique<CJabRosterEntry>();
            e->jid = QString::fromLatin1(jid);
            e->name = "saved";
            saved.append(std::move(e));
        }
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        server.send("<message from='bob@127.0.0.1/Home' type='chat'><body>still here</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.setLocalRoster(true);
        ProtocolRecorder rec(protocol);
        protocol.setRoster(saved);
        QCOMPARE(
            rec.events("new"), (QStringList { "new gone@127.0.0.1", "new 123456@icq", "new Bob@127.0.0.1" }));
        // Drops the events of loading the saved roster, so that the lists below hold the effects
        // of the login alone.
        rec.clear();
        start(protocol, server);
        QTRY_COMPARE(rec.messages.size(), 1);
        // The merged entry is reported under the server's spelling, bob and not Bob. It counts as
        // changed, so a listener updates the contact it already shows instead of adding a second
        // one.
        QCOMPARE(rec.events("changed"), QStringList { "changed bob@127.0.0.1" });
        QCOMPARE(rec.events("new"), QStringList { "new carol@127.0.0.1" });
        QCOMPARE(rec.events("remove"), QStringList { "remove gone@127.0.0.1" });
        // The three left are the merged bob, the new carol and the native contact.
        QCOMPARE(protocol.roster().count(), 3);
        QCOMPARE(protocol.findContact("BOB@127.0.0.1")->name, QStringLiteral("Bob"));
        QVERIFY(protocol.findContact("123456@icq"));

        // Emptying the roster while online leaves the account listening.
        protocol.clearRoster();
        QVERIFY(protocol.roster().isEmpty());
        QVERIFY(!protocol.findContact("bob@127.0.0.1"));
        // Bob is no longer in the roster, yet his message must still get through: emptying the
        // list may not take the tasks that listen on the connection with it.
        server.send("<message from='bob@127.0.0.1/Home' type='chat'><body>after</body></message>");
        QTRY_COMPARE(rec.messages.size(), 2);
    }

    // Two entries that differ only in case: the earlier is found, and once
    // it is gone the later one.
    void rosterLookup()
    {
        CJabRoster saved;
        // The first two addresses are equal once case and resource are ignored, so they compete
        // for the same lookup. The third must stay untouched by both removals.
        for (const char *jid : { "Dup@127.0.0.1", "dup@127.0.0.1/x", "other@127.0.0.1" }) {
            auto e = std::make_unique<CJabRosterEntry>();
            e->jid = QString::fromLatin1(jid);
            saved.append(std::move(e));
        }
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.setLocalRoster(true);
        protocol.setRoster(saved);
        QCOMPARE(protocol.findContact("DUP@127.0.0.1/y")->jid, QStringLiteral("Dup@127.0.0.1"));
        protocol.removeContact("dup@127.0.0.1");
        // Removing the first entry must bring the second to light. An index that kept one entry
        // for each address and simply erased it would lose the later one.
        QCOMPARE(protocol.findContact("dup@127.0.0.1")->jid, QStringLiteral("dup@127.0.0.1/x"));
        protocol.removeContact("dup@127.0.0.1");
        QVERIFY(!protocol.findContact("dup@127.0.0.1"));
        QVERIFY(protocol.findContact("other@127.0.0.1"));
        QVERIFY(!protocol.findContact("other@127.0.0.2"));
        // Each removal waits for the server under the address it was made for.
        QCOMPARE(protocol.getUpdate().pending, 2);
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The presence is left out of the helper's script because the queued removal comes before
        // it; it is scripted by hand below.
        scriptLogin(server, "", false);
        const QString removal = "<iq type='set' id='*'><query xmlns='jabber:iq:roster'>"
                                "<item jid='%1' subscription='remove'/></query></iq>";
        server.expectXml(removal.arg("Dup@127.0.0.1"));
        server.expect("presence");
        start(protocol, server);
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        // One at a time: the second goes once the first is answered.
        QCOMPARE(server.stanzas().size(), 4);
        // Stanza 2 is the first removal, after the login and roster requests. Answering it
        // releases the second, which carries the stored address with its resource.
        server.send("<iq type='result' id='" + server.stanzas().at(2).attribute("id").toUtf8() + "'/>");
        server.expectXml(removal.arg("dup@127.0.0.1/x")).send("<iq type='result' id='{id}'/>");
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        QTRY_COMPARE(protocol.getUpdate().text, QStringLiteral("Connected."));
        QCOMPARE(protocol.pendingCount(), 0);
    }

    // A contact removed while offline stays removed: the removal survives a
    // restart in the saved queue and reaches the server after the next
    // login's roster, which still holds the contact.
    void offlineRemoval_data() { connectionLost_data(); }
    // Two objects stand for two runs of the program, and the saved queue is the one thing carried
    // from the first to the second.
    void offlineRemoval()
    {
        QFETCH(bool, localRoster);
        CProtocol offline;
        offline.setSecurity(unencryptedAllowed());
        offline.setLocalRoster(localRoster);
        offline.setRoster(savedRoster({ "bob@127.0.0.1", "carol@127.0.0.1" }));
        offline.removeContact("bob@127.0.0.1");
        QCOMPARE(offline.getUpdate().text, QStringLiteral("Requests pending."));
        QCOMPARE(offline.getUpdate().pending, 1);
        // With the server's roster the contact goes with the server's push.
        QCOMPARE(!offline.findContact("bob@127.0.0.1"), localRoster);
        const QString saved = offline.queueString();
        QVERIFY(!saved.isEmpty());

        FakeJabberServer server;
        QVERIFY(server.listen());
        // The server still lists bob, as it never heard of the removal. The script stops short of
        // the presence so that the queued stanza can be placed between.
        scriptLogin(server, TwoContacts, false);
        server.expectXml("<iq type='set' id='*'><query xmlns='jabber:iq:roster'>"
                         "<item jid='bob@127.0.0.1' subscription='remove'/></query></iq>");
        server.expect("presence");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        protocol.setLocalRoster(localRoster);
        // The second run starts without bob, as a client that saved its roster after the removal
        // would. The server's roster then brings him back for a moment.
        protocol.setRoster(savedRoster({ "carol@127.0.0.1" }));
        ProtocolRecorder rec(protocol);
        protocol.restoreQueue(saved);
        QVERIFY(!rec.updates.isEmpty());
        QCOMPARE(rec.updates.last().pending, 1);
        start(protocol, server);
        // Sent after the roster, ahead of the initial presence.
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        QTRY_VERIFY(protocol.isLoggedIn());
        QVERIFY(protocol.findContact("bob@127.0.0.1")); // back with the roster, for now
        QCOMPARE(protocol.getUpdate().pending, 1);
        // The server answers as servers do: the push first, then the result.
        QVERIFY(server.stanzas().size() > 2);
        // The push takes the contact out, and the result, with the id of stanza 2, settles the
        // queued request. Both are needed before the account is back to "Connected.".
        server.send("<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
                    "<item jid='bob@127.0.0.1' subscription='remove'/></query></iq>"
                    "<iq type='result' id='"
            + server.stanzas().at(2).attribute("id").toUtf8() + "'/>");
        server.expectXml("<iq type='result' id='push1'/>");
        QTRY_VERIFY(server.scriptDone());
        QVERIFY(scriptClean(server));
        QTRY_COMPARE(protocol.getUpdate().text, QStringLiteral("Connected."));
        QCOMPARE(protocol.getUpdate().pending, 0);
        QVERIFY(!protocol.findContact("bob@127.0.0.1"));
        QVERIFY(protocol.findContact("carol@127.0.0.1"));
        // The last removal is the one compared because other contacts may be removed earlier,
        // while the server's roster replaces the saved one.
        QCOMPARE(rec.events("remove").last(), QStringLiteral("remove bob@127.0.0.1"));
        QCOMPARE(protocol.queueString(), QString());
    }

    void pendingAndCancel()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptLogin(server);
        // The script matches the request but gives no reply, so the task stays pending until it is
        // cancelled.
        server.expect("iq");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_VERIFY(protocol.isLoggedIn());
        QCOMPARE(protocol.pendingCount(), 0); // listeners never count

        // A request of the rest of the client that waits for its answer.
        class Waiting : public CJTask
        {
        public:
            using CJTask::CJTask;
            // The request carries the task's own id. That id is also the handle by which
            // cancelTask() finds the task below.
            void go() override
            {
                QDomElement iq = doc().createElement("iq");
                iq.setAttribute("type", "get");
                iq.setAttribute("id", id());
                QDomElement q = doc().createElement("query");
                q.setAttribute("xmlns", "jabber:iq:version");
                iq.appendChild(q);
                send(iq);
            }
        };
        auto *waiting = new Waiting(protocol.containerTask());
        waiting->go();
        QCOMPARE(protocol.pendingCount(), 1);
        QCOMPARE(protocol.getUpdate().text, QStringLiteral("Awaiting response..."));
        QCOMPARE(protocol.getUpdate().step, int(JabUpdate::AwaitingResponseStep));
        // An id that no task has must leave the pending request alone.
        protocol.cancelTask("no-such-id");
        QCOMPARE(protocol.pendingCount(), 1);
        protocol.cancelTask(waiting->id());
        // The wait allows for a task that leaves the tree after cancelTask() has returned. The
        // step then has to go back to "connected", or the user would keep seeing a request that no
        // longer exists.
        QTRY_COMPARE(protocol.pendingCount(), 0);
        QTRY_COMPARE(rec.lastStep(), int(JabUpdate::ConnectedStep));
    }
};

// The guiless variant sets up an application object without a display, which is enough for sockets
// and the event loop. The generated moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProtocolFake)
#include "tst_cprotocol_fake.moc"
