// The protocol object against servers that misbehave on purpose: silent
// ones, ones that stop answering half-way, ones that end the stream with an
// error, and ones that flood. Each case checks what the user would be told.

#include <QtTest>

#include "Common/config/Endpoints.h"
#include "jabber/CProtocol.h"
#include "jabber/RosterLimits.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/jabber/LogCapture.h"
#include "tests/jabber/PlainServer.h"
#include "tests/jabber/ProtocolRecorder.h"

namespace
{

const QString Host = QStringLiteral("127.0.0.1");
constexpr int ShortLimitMs = 300;

// When the server falls silent.
enum Silence { SilentServer, AfterHeader, AfterAuth, AfterRegistration, AfterRosterRequest };

void scriptUntil(FakeJabberServer &server, Silence silence)
{
    if (silence == SilentServer) {
        server.setHeaderMode(FakeJabberServer::NoHeader);
        return;
    }
    if (silence == AfterHeader)
        return;
    if (silence == AfterAuth || silence == AfterRegistration) {
        server.expect("iq"); // the request, never answered
        return;
    }
    server.expect("iq").send("<iq type='result' id='{id}'/>");
    server.expect("iq"); // the roster request, never answered
    server.expectXml("<presence><priority>1</priority></presence>");
}

void start(CProtocol &protocol, const FakeJabberServer &server, bool registration = false,
    int limitMs = ShortLimitMs)
{
    protocol.setTimeLimits(limitMs, limitMs);
    protocol.setServer(Host, server.port());
    protocol.setUser("alice", "secret", "Home");
    if (registration)
        protocol.registerAccount();
    else
        protocol.login(MSTATUS::Online, QString(), 1, false);
}

// Logs in against the server, whose roster holds bob, and waits until bob
// is online; the recorder then starts afresh.
bool goOnline(FakeJabberServer &server, CProtocol &protocol, ProtocolRecorder &rec)
{
    if (!server.listen())
        return false;
    server.expect("iq").send("<iq type='result' id='{id}'/>");
    server.expect("iq").send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
                             "<item jid='bob@127.0.0.1' subscription='both'/></query></iq>");
    server.expect("presence");
    server.send("<presence from='bob@127.0.0.1/Home'/>");
    start(protocol, server);
    const bool online = QTest::qWaitFor([&] { return rec.has("available bob@127.0.0.1/Home 1"); });
    rec.clear();
    return online;
}

QByteArray push(const QByteArray &item)
{
    return "<iq type='set' id='p'><query xmlns='jabber:iq:roster'>" + item + "</query></iq>";
}

} // namespace

class TestProtocolHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Endpoints::setOverride(Endpoints::Key::HomeDomain, Host);
        // Of a server's texts in several languages the user's is shown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanupTestCase() { Endpoints::clearOverrides(); }

    // A wait that runs out fails the connection with the report the user
    // sees, on the road of every failed connection.
    void timeLimits_data()
    {
        QTest::addColumn<int>("silence");
        QTest::addColumn<bool>("registration");
        QTest::addColumn<int>("lastStep"); // the step shown while waiting
        QTest::addColumn<int>("sent"); // stanzas the client sent before the wait
        QTest::newRow("silent server") << int(SilentServer) << false << int(JabUpdate::ConnectingStep) << 0;
        QTest::newRow("silent after the header")
            << int(AfterHeader) << false << int(JabUpdate::AuthorizingStep) << 1;
        QTest::newRow("silent after the authentication request")
            << int(AfterAuth) << false << int(JabUpdate::AuthorizingStep) << 1;
        QTest::newRow("registration: silent server")
            << int(SilentServer) << true << int(JabUpdate::ConnectingStep) << 0;
        QTest::newRow("registration: silent after the request") << int(AfterRegistration) << true << -1 << 1;
    }
    void timeLimits()
    {
        QFETCH(int, silence);
        QFETCH(bool, registration);
        QFETCH(int, lastStep);
        QFETCH(int, sent);
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptUntil(server, Silence(silence));
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server, registration);
        QTRY_COMPARE_WITH_TIMEOUT(rec.errors.size(), 1, 5000);
        QCOMPARE(rec.errors.at(0).kind, int(JabError::ConnectFailed));
        QCOMPARE(rec.errors.at(0).text, QStringLiteral("Connection timeout"));
        QCOMPARE(rec.events().mid(rec.events().indexOf("disconnected")),
            (QStringList { "disconnected", "error 0 Connection timeout" }));
        QVERIFY(rec.events("registered").isEmpty());
        const int waiting = rec.updates.size() - 2;
        QVERIFY(waiting >= 0);
        if (lastStep >= 0)
            QCOMPARE(rec.updates.at(waiting).step, lastStep);
        QCOMPARE(server.stanzas().size(), sent);
        QCOMPARE(rec.updates.last().text, QStringLiteral("Not connected."));
        QVERIFY(!protocol.isActive());
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY(server.failures().isEmpty());
    }

    // The roster's limit only ends the wait: the login still announces the
    // presence and completes, with nothing reported as failed.
    void rosterLimitOnlyEndsTheWait()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptUntil(server, AfterRosterRequest);
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_VERIFY_WITH_TIMEOUT(protocol.isLoggedIn(), 5000);
        QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        QVERIFY(rec.errors.isEmpty());
        QVERIFY(rec.has("available alice@127.0.0.1/Home 1"));
        QCOMPARE(protocol.getUpdate().text, QStringLiteral("Connected."));
        // No limit is left running on the online account.
        QTest::qWait(2 * ShortLimitMs);
        QVERIFY(rec.errors.isEmpty());
        QVERIFY(protocol.isLoggedIn());
    }

    // The server's stream end takes the lost-connection road at once, with
    // its stream error's text as the reason, while the server keeps the
    // socket open. After the handshake, input the stream refuses loses the
    // connection too; it never passes for a failed handshake.
    void serverEndsTheStream_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("chunkSize"); // 0: in one write
        const QByteArray ns = "xmlns='urn:ietf:params:xml:ns:xmpp-streams'";
        QTest::newRow("plain end") << QByteArray("</stream:stream>") << "" << 0;
        QTest::newRow("error with text") << "<stream:error><conflict " + ns + "/><text " + ns
                + ">Replaced by new connection</text></stream:error></stream:stream>"
                                         << "Replaced by new connection" << 0;
        QTest::newRow("error without text")
            << "<stream:error><system-shutdown " + ns + "/></stream:error></stream:stream>"
            << "The server is shutting down." << 0;
        QTest::newRow("sent to another host")
            << "<stream:error><see-other-host " + ns
                + ">chat.example.net:5222</see-other-host></stream:error></stream:stream>"
            << "The server sends this account to another server: chat.example.net:5222." << 0;
        QTest::newRow("policy violation without text")
            << "<stream:error><policy-violation " + ns + "/></stream:error></stream:stream>"
            << "The server closed the connection because one of its rules was broken, such as sending too "
               "much too fast."
            << 0;
        QTest::newRow("texts in several languages") << "<stream:error><conflict " + ns + "/><text " + ns
                + " xml:lang='fr'>Remplac"
                  "\xc3\xa9"
                  "e</text><text "
                + ns + " xml:lang='en'>Replaced</text></stream:error></stream:stream>"
                                                    << "Replaced" << 0;
        // What a window gets of the server's words: no bidi override, no
        // control character, no line break, and no more than a line's worth.
        QTest::newRow("error text with controls") << "<stream:error><conflict " + ns + "/><text " + ns + ">"
                + QStringLiteral("Bye\u202e\u0085 now\nsee\u2066you\u200f\u2028soon").toUtf8()
                + "</text></stream:error></stream:stream>"
                                                  << "Bye now see" + QStringLiteral("you soon") << 0;
        QTest::newRow("300 KB error text")
            << "<stream:error><conflict " + ns + "/><text " + ns + ">" + QByteArray(300 * 1024, 'x')
                + "</text></stream:error></stream:stream>"
            << QString(CProtocol::MaxServerTextLength, QLatin1Char('x')) + QChar(0x2026) << 0;

        const QString invalid = QStringLiteral("Invalid data received from server");
        QByteArray deep;
        for (int i = 0; i < 70; ++i)
            deep = "<e>" + deep + "</e>";
        QTest::newRow("not well-formed") << QByteArray("<message><body></message>") << invalid << 0;
        QTest::newRow("DOCTYPE") << QByteArray("<!DOCTYPE x [<!ENTITY a 'b'>]>") << invalid << 0;
        QTest::newRow("too large") << "<message><body>" + QByteArray(1024 * 1024 + 10, 'x') << invalid << 0;
        QTest::newRow("too deep") << "<message>" + deep + "</message>" << invalid << 0;
        QTest::newRow("not UTF-8") << QByteArray("<message><body>\xc0\xaf</body></message>") << invalid << 0;
        // Far under the stanza size limit, but each would hold the reader
        // for seconds; they are refused however they are cut.
        QByteArray flood = "<presence from='bob@127.0.0.1/x'";
        for (int i = 0; i < 20000; ++i)
            flood += " a" + QByteArray::number(i) + "='1'";
        flood += "/>";
        QTest::newRow("attribute flood") << flood << invalid << 0;
        QTest::newRow("attribute flood in pieces") << flood << invalid << 997;
        QTest::newRow("tag too long in pieces")
            << "<presence from='" + QByteArray(65 * 1024, 'x') + "'/>" << invalid << 1000;
    }
    void serverEndsTheStream()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, reason);
        QFETCH(int, chunkSize);
        FakeJabberServer server;
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        QVERIFY(goOnline(server, protocol, rec));
        if (chunkSize > 0)
            server.sendInChunks(input, chunkSize);
        else
            server.send(input);
        QTRY_COMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.events(),
            (QStringList { "disconnected", "unavailable bob@127.0.0.1/Home", "remove bob@127.0.0.1",
                "unavailable alice@127.0.0.1/Home", "error 3 " + reason }));
        QVERIFY(!protocol.isActive());
        QTRY_VERIFY(!server.isClientConnected());
        // A server still writing may see its connection reset instead.
        if (chunkSize == 0)
            QVERIFY(server.clientEndedStream());
    }

    // The stream-error step of the fake ends the stream the same way.
    void streamErrorOfTheFake()
    {
        FakeJabberServer server;
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        QVERIFY(goOnline(server, protocol, rec));
        server.sendStreamError("conflict", "Logged in elsewhere & gone");
        QTRY_COMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.errors.at(0).text, QStringLiteral("Logged in elsewhere & gone"));
    }

    // A roster reply past a bound ends the sign-on with a reason that says
    // what was too large, not as data that could not be read.
    void rosterReplyPastItsBoundsSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("name past its length")
            << "<item jid='bob@127.0.0.1' name='" + QByteArray(16000, 'n') + "'/>"
            << "A contact's name";
        QByteArray many;
        for (int i = 0; i <= RosterLimits::MaxItems; ++i)
            many += "<item jid='c" + QByteArray::number(i) + "@127.0.0.1'/>";
        QTest::newRow("one contact too many") << many << "The server's roster holds more than";
    }
    void rosterReplyPastItsBoundsSaysWhy()
    {
        QFETCH(QByteArray, items);
        QFETCH(QString, refusal);
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect("iq").send("<iq type='result' id='{id}'/>");
        server.expect("iq").send(
            "<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        start(protocol, server);
        QTRY_COMPARE_WITH_TIMEOUT(rec.errors.size(), 1, 20000);
        QCOMPARE(rec.errors.at(0).kind, int(JabError::ConnectionLost));
        QVERIFY2(rec.errors.at(0).text.startsWith(refusal), qPrintable(rec.errors.at(0).text));
        QVERIFY(rec.events("new").isEmpty());
        QVERIFY(!protocol.isLoggedIn());
    }

    // Pushes are bounded like the reply: each field by its length, each
    // item by its size, and the roster by its size in all. A push at a
    // bound is taken; past it the connection ends with a sentence that says
    // what was too large, and nothing of it or of the pushes behind it is
    // merged. (A message behind it was received and is still delivered.)
    void boundsRosterPushes_data()
    {
        QTest::addColumn<QByteArray>("pushes");
        QTest::addColumn<int>("merged"); // contacts added before the end or the message
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("refusal"); // its first words; empty: all taken
        const auto named = [](int length) {
            return push("<item jid='n@127.0.0.1' name='" + QByteArray(length, 'n') + "'/>");
        };
        const auto grouped = [](int length) {
            return push("<item jid='g@127.0.0.1'><group>" + QByteArray(length, 'g') + "</group></item>");
        };
        const auto addressed
            = [](int length) { return push("<item jid='" + QByteArray(length - 10, 'j') + "@127.0.0.1'/>"); };
        QTest::newRow("name at its length") << named(RosterLimits::MaxNameLength) << 1 << 0 << "";
        QTest::newRow("name past its length")
            << named(RosterLimits::MaxNameLength + 1) << 0 << 0 << "A contact's name";
        QTest::newRow("3,000-character name") << named(3000) << 0 << 0 << "A contact's name";
        QTest::newRow("group at its length") << grouped(RosterLimits::MaxGroupLength) << 1 << 0 << "";
        QTest::newRow("group past its length")
            << grouped(RosterLimits::MaxGroupLength + 1) << 0 << 0 << "A group name";
        QTest::newRow("address at its length") << addressed(RosterLimits::MaxJidLength) << 1 << 0 << "";
        QTest::newRow("address past its length")
            << addressed(RosterLimits::MaxJidLength + 1) << 0 << 0 << "A contact's address";
        QTest::newRow("item past its size")
            << push("<item jid='i@127.0.0.1'>" + QByteArray("<group>x</group>").repeated(16400) + "</item>")
            << 0 << 0 << "A contact in";
        QTest::newRow("later item of a push past its length")
            << push("<item jid='a@127.0.0.1'/><item jid='b@127.0.0.1' name='" + QByteArray(2000, 'n') + "'/>")
            << 1 << 0 << "A contact's name";

        // Contacts of 16,000 characters, pushed one by one, leave room for
        // bob (17 characters) and the late contact (14).
        const qint64 room = RosterLimits::MaxTotalSize - 17 - 14;
        const auto contact = [](int i, qint64 held) {
            // The address (17) and "both" (4), a name and groups for the rest.
            QByteArray item = "<item jid='c" + QByteArray::number(i).rightJustified(6, '0')
                + "@127.0.0.1' subscription='both' name='" + QByteArray(qMin<qint64>(1000, held - 21), 'n')
                + "'>";
            for (qint64 left = held - 21 - qMin<qint64>(1000, held - 21); left > 0; left -= 1000)
                item += "<group>" + QByteArray(qMin<qint64>(1000, left), 'g') + "</group>";
            return push(item + "</item>");
        };
        QByteArray atCap;
        const int full = int(room / 16000);
        for (int i = 0; i < full; ++i)
            atCap += contact(i, 16000);
        const QByteArray last = contact(full, room - full * 16000);
        QTest::newRow("roster at its size") << atCap + last << full + 1 << 0 << "";
        QByteArray pastCap = atCap + contact(full, room - full * 16000 + 15);
        QTest::newRow("roster past its size") << pastCap << full << 0 << "The server's roster is too large";
        // A change that makes a contact larger counts too.
        QTest::newRow("roster past its size by a change")
            << atCap + last + contact(0, 16015) << full + 1 << 0 << "The server's roster is too large";
        // The total follows every change: a removal and a change that makes
        // a contact smaller make room, one that makes it larger takes some,
        // and a removal never counts as an addition.
        const auto removal
            = [](const QByteArray &jid) { return push("<item jid='" + jid + "' subscription='remove'/>"); };
        QTest::newRow("removal makes room at its size")
            << atCap + last + removal("c000000@127.0.0.1") + contact(full + 1, 16000) << full + 2 << 1 << "";
        QTest::newRow("removal of a contact it does not hold, at its size")
            << atCap + last + removal("stranger@127.0.0.1") << full + 1 << 0 << "";
        QTest::newRow("smaller contact makes room at its size")
            << atCap + last + contact(0, 1000) + contact(full + 1, 15000) << full + 2 << 0 << "";
        QTest::newRow("larger contact takes room")
            << atCap + contact(0, 16015) + last << full << 0 << "The server's roster is too large";
    }
    void boundsRosterPushes()
    {
        QFETCH(QByteArray, pushes);
        QFETCH(int, merged);
        QFETCH(int, removed);
        QFETCH(QString, refusal);
        FakeJabberServer server;
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        QVERIFY(goOnline(server, protocol, rec));
        server.send(pushes
            + "<iq type='set' id='late'><query xmlns='jabber:iq:roster'><item "
              "jid='late@127.0.0.1'/></query></iq>"
              "<message from='bob@127.0.0.1/Home' type='chat'><body>end</body></message>");
        // A refusal ends the connection: what the server wrote after the
        // refused push may or may not have been read by then.
        QTRY_VERIFY_WITH_TIMEOUT(rec.messages.size() == 1 || !rec.errors.isEmpty(), 20000);
        if (refusal.isEmpty()) {
            QVERIFY(rec.errors.isEmpty());
            QCOMPARE(rec.events("new").size(), merged + 1);
            QCOMPARE(rec.events("remove").size(), removed);
            QCOMPARE(protocol.roster().count(), merged + 2 - removed);
            return;
        }
        QCOMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.errors.at(0).kind, int(JabError::ConnectionLost));
        QVERIFY2(rec.errors.at(0).text.startsWith(refusal), qPrintable(rec.errors.at(0).text));
        QCOMPARE(rec.events("new").size(), merged);
        QVERIFY(!protocol.isActive());
        QTRY_VERIFY(!server.isClientConnected());
    }

    // Pushes count toward the contact cap of the reply: with the roster at
    // the cap a change or a removal is taken, a new contact past it ends the
    // connection with the reason.
    void pushesCountTowardTheContactCap_data()
    {
        QTest::addColumn<QByteArray>("pushes");
        QTest::addColumn<int>("merged");
        QTest::addColumn<bool>("refused");
        const QByteArray first = push("<item jid='new1@127.0.0.1'/>");
        const QByteArray second = push("<item jid='new2@127.0.0.1'/>");
        QTest::newRow("up to the cap") << first << 1 << false;
        QTest::newRow("past the cap") << first + second << 1 << true;
        QTest::newRow("changes and removals at the cap")
            << first + push("<item jid='c0@127.0.0.1' name='Zero'/>")
                + push("<item jid='c1@127.0.0.1' subscription='remove'/>") + second
            << 2 << false;
        QTest::newRow("removal of a contact it does not hold, at the cap")
            << first + push("<item jid='stranger@127.0.0.1' subscription='remove'/>") << 1 << false;
    }
    void pushesCountTowardTheContactCap()
    {
        QFETCH(QByteArray, pushes);
        QFETCH(int, merged);
        QFETCH(bool, refused);
        QByteArray items;
        for (int i = 0; i < RosterLimits::MaxItems - 1; ++i)
            items += "<item jid='c" + QByteArray::number(i) + "@127.0.0.1' subscription='both'/>";
        FakeJabberServer server;
        QVERIFY(server.listen());
        server.expect("iq").send("<iq type='result' id='{id}'/>");
        server.expect("iq").send(
            "<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
        server.expect("presence");
        server.send(pushes + "<message from='c0@127.0.0.1/Home' type='chat'><body>end</body></message>");
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        // Reading a roster this large may take longer than the short limits
        // on a slow (sanitized) build: it must not count as a silent server.
        start(protocol, server, false, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!rec.messages.isEmpty() || !rec.errors.isEmpty(), 30000);
        QCOMPARE(rec.events("new").size(), RosterLimits::MaxItems - 1 + merged);
        if (!refused) {
            QVERIFY(rec.errors.isEmpty());
            QVERIFY(protocol.roster().count() <= RosterLimits::MaxItems);
            return;
        }
        QCOMPARE(rec.errors.size(), 1);
        QCOMPARE(rec.errors.at(0).text, RosterLimits::tooManyItems());
    }

    // A contact keeps at most its limit of live resources: a presence for a
    // new one past it is dropped and logged once, while updates and
    // removals of known ones always apply.
    void resourcesPerContactAreBounded()
    {
        FakeJabberServer server;
        CProtocol protocol;
        protocol.setSecurity(unencryptedAllowed());
        ProtocolRecorder rec(protocol);
        QVERIFY(goOnline(server, protocol, rec)); // bob/Home is the first
        const int limit = CProtocol::MaxResourcesPerContact;
        QByteArray flood;
        for (int i = 1; i < limit + 20; ++i)
            flood += "<presence from='bob@127.0.0.1/r" + QByteArray::number(i) + "'/>";
        flood += "<presence from='bob@127.0.0.1/Home'><show>away</show></presence>"
                 "<presence from='bob@127.0.0.1/r1' type='unavailable'/>"
                 "<presence from='bob@127.0.0.1/late'><show>dnd</show></presence>"
                 "<presence from='bob@127.0.0.1/later'/>"
                 "<message from='bob@127.0.0.1/Home' type='chat'><body>end</body></message>";
        LogCapture log;
        server.send(flood);
        QTRY_COMPARE(rec.messages.size(), 1);
        const CJabRosterEntry *bob = protocol.findContact("bob@127.0.0.1");
        QCOMPARE(bob->resources.count(), limit);
        QCOMPARE(rec.events("available").size(), limit - 1 + 2);
        QCOMPARE(int(bob->resources.find("Home")->status), int(MSTATUS::Away));
        QVERIFY(!bob->resources.find("r1"));
        // The removal made room for one more.
        QCOMPARE(int(bob->resources.find("late")->status), int(MSTATUS::DoNotDisturb));
        QVERIFY(!bob->resources.find("later"));
        QVERIFY(!bob->resources.find(QStringLiteral("r%1").arg(limit)));
        QCOMPARE(log.text(DebugProtocol).count("further ones are ignored"), 1);
    }

};

QTEST_GUILESS_MAIN(TestProtocolHostile)
#include "tst_cprotocol_hostile.moc"
