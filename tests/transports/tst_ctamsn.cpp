/*
 * Runs MSN sessions against a scripted server on the local machine and compares the events they
 * report with an expected list. A test queues the server's side first, as lines to expect and
 * lines to send, and then lets a client connect or issue commands. Command ids count on through a
 * session, so the lines expected depend on how many commands went before. Since some lines cause
 * no event, a known last line, the sentinel, marks the point where everything sent earlier has
 * been handled. Framing is tested apart, by calling the size function on a buffer filled by hand.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "Common/Options.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/transports/MsnClient.h"
#include "transports/CTransportsMan.h"

namespace
{

using Fake = FakeMsnServer;

// The size rule without a connection: the buffer is set by hand.
class FramingProbe : public CTAMSN
{
public:
    // The result is the length of the first packet, or -1. Since -1 stands both for "wait for
    // more" and for "broken", a caller has to look at the signals to tell the two apart.
    int sizeOf(const QByteArray &buffer)
    {
        // Replaces the whole buffer, so bytes of an earlier call cannot count towards this one.
        receiveBuffer = buffer;
        return GetPacketSize();
    }
};

// The line after which a session that is still up has handled what came
// before it.
const QByteArray Sentinel = Fake::line("ILN 7 NLN end@example.com End");
// The session writes an address with % in place of @, and reports the server's NLN as ONLINE.
const QString SentinelSeen = QStringLiteral("Status end%example.com ONLINE");

// Brings a client to the signed-on state directly, without a redirect. The sign-on uses ids 1 to
// 6, which is why the tests built on it expect their next command to carry id 7.
void signOn(Fake &msn, MsnClient &client)
{
    msn.scriptSignOn(1);
    client.session.Connect();
    MSN_SCRIPT_DONE(msn.notification);
    // The server's script can be finished before the client has read its last line, so the event
    // needs a wait of its own. A failure here returns from this helper only, not from the test
    // that called it.
    QTRY_VERIFY(client.events.contains(QStringLiteral("Connected")));
}

// Where a hostile server strikes.
enum Stage {
    AfterVersion, // instead of the VER reply
    AfterLogin, // instead of the challenge
    AfterAnswer, // instead of accepting the challenge's answer
    // The hostile bytes follow a complete sign-on, so "Connected" comes before their effects.
    SignedOn,
    // The client gets a closed port and the fake server's script is not used.
    NothingListens,
};

} // namespace

// Tests that need a server build their own along with the client, so ids and events start afresh.
// The settings in Options::global() are shared by the whole process, and the manager test resets
// them itself.
class TestCTAMSN : public QObject
{
    Q_OBJECT
private slots:
    // The size is what GetPacketSize() must return; fails says whether the session must also
    // report an error and disconnect. Rows with -1 and no failure are packets that may still be
    // completed by later bytes.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fails");
        // Only the first line counts: 11 characters and the two bytes of the line end make 13, and
        // the INF line stays for the next call.
        QTest::newRow("first of two lines") << QByteArray("VER 1 MSNP2\r\nINF 2 MD5\r\n") << 13 << false;
        QTest::newRow("second line") << QByteArray("INF 2 MD5\r\n") << 11 << false;
        // The line is 9 + 2 = 11 bytes and announces 5 more, so the packet is 16 bytes long. With
        // one byte less, as in the next row, it has to wait.
        QTest::newRow("MSG with its payload") << QByteArray("MSG x y 5\r\nhello") << 16 << false;
        QTest::newRow("MSG one byte short") << QByteArray("MSG x y 5\r\nhell") << -1 << false;
        QTest::newRow("no line end yet") << QByteArray("VER 1 MSNP2") << -1 << false;
        // Under 5 bytes the answer is to wait, even though this line is complete. OUT with its
        // line end is exactly 5 bytes and passes.
        QTest::newRow("fewer than 5 bytes") << QByteArray("OK\r\n") << -1 << false;
        QTest::newRow("the server's OUT alone") << QByteArray("OUT\r\n") << 5 << false;
        // The explicit length is needed: built from the literal alone, the array would end at the
        // NUL after 5 bytes.
        QTest::newRow("a NUL is counted") << QByteArray("ILN 7\0NLN\r\n", 11) << 11 << false;
        // A length that is no number, or is absent, counts as no payload: the packet is just the
        // line, 10 + 2 = 12 bytes, and "hello" is left in the buffer.
        QTest::newRow("MSG length not a number") << QByteArray("MSG x y zz\r\nhello") << 12 << false;
        QTest::newRow("MSG without a length") << QByteArray("MSG x y\r\nhello") << 9 << false;
        // The line takes 13 + 2 = 15 bytes, and 15 + 32752 = 32767 is the most a packet may have.
        // One byte more, 32753, fails further down before any of the payload has arrived.
        QTest::newRow("largest packet")
            << QByteArray("MSG x y 32752\r\n") + QByteArray(32752, 'a') << 32767 << false;
        // A line may have 4095 bytes before its line end. At 4095 without one the session still
        // waits; at 4096 it gives up, whether or not the line end follows.
        QTest::newRow("longest line") << QByteArray(4095, 'A') + "\r\n" << 4097 << false;
        QTest::newRow("a line end still to come") << QByteArray(4095, 'A') << -1 << false;
        QTest::newRow("negative MSG length") << QByteArray("MSG x y -5\r\nhello") << -1 << true;
        // Twenty digits do not fit in 64 bits. Such a length must fail, unlike "zz" above, which
        // is merely taken as no length.
        QTest::newRow("huge MSG length") << QByteArray("MSG x y 99999999999999999999\r\n") << -1 << true;
        QTest::newRow("packet over 32767 bytes") << QByteArray("MSG x y 32753\r\n") << -1 << true;
        QTest::newRow("4096 bytes without a line end") << QByteArray(4096, 'A') << -1 << true;
        QTest::newRow("a line of 4096 bytes") << QByteArray(4096, 'A') + "\r\n" << -1 << true;
    }
    void framing()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, size);
        QFETCH(bool, fails);
        FramingProbe probe;
        QStringList events;
        // The lambdas run inside the emitting call, so the list is complete when sizeOf() returns
        // and no wait is needed.
        connect(&probe, &CTransportSession::Error, [&](TSERROR code) { events << QString::number(code); });
        connect(&probe, &CTransportSession::Disconnected, [&] { events << "Disconnected"; });
        QCOMPARE(probe.sizeOf(buffer), size);
        // The order matters as well: the error is reported first, then the disconnect.
        QCOMPARE(events, fails ? (QStringList { "2", "Disconnected" }) : QStringList());
    }

    // The ids do not start again on the second connection: the exchange with the dispatch server
    // uses 1 to 3, so the sign-on at the notification server begins with 4.
    void signsOnThroughTheRedirect()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        msn.scriptRedirect(1);
        msn.scriptSignOn(4);
        MsnClient client(msn.dispatch.port());
        client.session.Connect();
        MSN_SCRIPT_DONE(msn.dispatch);
        MSN_SCRIPT_DONE(msn.notification);
        // Compares the whole list, so a second "StartConnecting" for the redirected connection
        // would fail the test.
        QTRY_COMPARE(client.events, (QStringList { "StartConnecting", "Connected" }));
        QVERIFY(client.session.isOnline());
        QCOMPARE(msn.dispatch.connectionCount(), 1);
        QCOMPARE(msn.notification.connectionCount(), 1);
    }

    // The numbers after the list's version, as in "12 1 2", are the entry's position and the
    // total. The roster is reported once, after entry 2 of 2 of the FL list; the AL, BL and RL
    // entries cause no event.
    void reportsListsAndPresence()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        MsnClient client(msn.notification.port());
        signOn(msn, client);
        msn.notification.send(Fake::line("LST 8 FL 12 1 2 bob@example.com Bob")
            + Fake::line("LST 8 FL 12 2 2 carol@example.com Carol")
            + Fake::line("LST 8 AL 12 1 1 bob@example.com Bob")
            + Fake::line("LST 8 BL 12 1 1 eve@example.com Eve")
            + Fake::line("LST 8 RL 12 1 1 bob@example.com Bob") + Fake::line("ILN 9 PHN bob@example.com Bob")
            + Fake::line("ILN 9 LUN carol@example.com Carol") + Fake::line("NLN IDL bob@example.com Bob")
            + Fake::line("NLN HDN bob@example.com Bob") + Fake::line("NLN BRB bob@example.com Bob")
            + Fake::line("NLN AWY bob@example.com Bob") + Fake::line("NLN BSY bob@example.com Bob")
            + Fake::line("FLN carol@example.com") + Sentinel);
        QTRY_VERIFY(client.events.contains(SentinelSeen));
        // The words do not map as their spelling suggests: BRB becomes AWAY, AWY becomes NA, and
        // both PHN and BSY become DND. IDL and HDN together give a single ONLINE.
        QCOMPARE(client.eventsSinceSignOn(),
            (QStringList {
                "Contact bob%example.com",
                "Contact carol%example.com",
                "Roster bob%example.com,carol%example.com",
                "Status bob%example.com DND",
                "Status carol%example.com NA",
                "Status bob%example.com ONLINE",
                "Status bob%example.com AWAY",
                "Status bob%example.com NA",
                "Status bob%example.com DND",
                "Status carol%example.com OFFLINE",
                SentinelSeen,
            }));
    }

    // Checks both directions: the lines that calls on the session produce, and the events that the
    // server's ADD and REM lines cause. The ids in the expected lines fix the order of the calls
    // below, so moving a call means renumbering the script.
    void editsListsAndStatus()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        MsnClient client(msn.notification.port());
        signOn(msn, client);
        // An unknown status word sends nothing and uses no id; neither do
        // granting and renaming, which MSN has no command for.
        msn.notification.expect(Fake::line("CHG 7 BRB"), "CHG BRB")
            .expect(Fake::line("ADD 8 FL bob@example.com bob@example.com"), "ADD FL")
            .expect(Fake::line("ADD 9 AL bob@example.com bob@example.com"), "ADD AL")
            .expect(Fake::line("REM 10 FL bob@example.com"), "REM FL")
            .expect(Fake::line("REM 11 AL bob@example.com"), "REM AL")
            .send(Fake::line("ADD 0 RL 13 dave@example.com Dave")
                + Fake::line("ADD 8 FL 14 bob@example.com Bob") + Fake::line("REM 0 RL 15 dave@example.com")
                + Fake::line("REM 10 FL 16 bob@example.com") + Fake::line("ADD 12") + Fake::line("REM 13 RL")
                + Sentinel);
        // AWAY goes out as BRB and takes id 7. The next three calls send nothing, so AddContact()
        // gets 8, RequestAuth() 9, RemoveContact() 10 and RemoveAuth() 11.
        client.session.SetStatus("AWAY", "gone");
        client.session.SetStatus("XYZ", QString());
        client.session.GrantAuth("bob%example.com");
        client.session.UpdateContact(CTransportContact("bob%example.com"));
        CTransportContact bob("bob%example.com");
        // The nick is not sent: the expected ADD line has the address in both places.
        bob.nick = "Bob";
        client.session.AddContact(bob);
        client.session.RequestAuth("bob%example.com");
        client.session.RemoveContact("bob%example.com");
        client.session.RemoveAuth("bob%example.com");
        MSN_SCRIPT_DONE(msn.notification);
        QTRY_VERIFY(client.events.contains(SentinelSeen));
        // Only changes to the RL list are reported, as a request or a removal by the other side;
        // the echoes of the session's own ADD 8 and REM 10 stay silent. The two lines with too few
        // words give one error each and leave the session up.
        QCOMPARE(client.eventsSinceSignOn(),
            (QStringList {
                "AuthRequested dave%example.com",
                "AuthRemoved dave%example.com",
                "Error 2",
                "Error 2",
                SentinelSeen,
            }));
        QVERIFY(msn.notification.unexpected().isEmpty());
    }

    // After "USR ... OK" the session is signed on: a server repeating any
    // step of the sign-on, however often, starts nothing over and gets no
    // answer. The next command's id shows that nothing was sent in between.
    void signsOnOnce_data()
    {
        // The rows differ in which step is repeated; the last one replays the steps in order, as
        // if the sign-on began again. The large counts would also expose work or memory that grows
        // with every repetition.
        QTest::addColumn<QByteArray>("repeated");
        QTest::newRow("the welcome 100,000 times")
            << Fake::line("USR 4 OK alice@example.com Alice").repeated(100000);
        QTest::newRow("the version 100,000 times") << Fake::line("VER 1 MSNP2").repeated(100000);
        QTest::newRow("the policy 100,000 times") << Fake::line("INF 2 MD5").repeated(100000);
        QTest::newRow("the challenge again") << Fake::line("USR 3 MD5 S 1013928519.693957190").repeated(50);
        QTest::newRow("every step") << Fake::line("VER 1 MSNP2") + Fake::line("INF 2 MD5")
                + Fake::line("USR 3 MD5 S 1013928519.693957190")
                + Fake::line("USR 4 OK alice@example.com Alice");
    }
    void signsOnOnce()
    {
        QFETCH(QByteArray, repeated);
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        MsnClient client(msn.notification.port());
        signOn(msn, client);
        // The command is expected only after the flood has been sent. An answer to a repeated step
        // would arrive in its place, or would have used up id 7.
        msn.notification.send(repeated + Sentinel).expect(Fake::line("CHG 7 BRB"), "CHG BRB");
        // Waits before issuing the command, so that the repetitions have been dealt with when the
        // id is taken. The limit of 20 seconds leaves time to work through 100,000 lines.
        QTRY_VERIFY_WITH_TIMEOUT(client.events.contains(SentinelSeen), 20000);
        client.session.SetStatus("AWAY", "gone");
        MSN_SCRIPT_DONE(msn.notification);
        QCOMPARE(client.events.count("Connected"), 1);
        QCOMPARE(client.eventsSinceSignOn(), QStringList { SentinelSeen });
        QVERIFY(msn.notification.unexpected().isEmpty());
        QVERIFY(client.session.isOnline());
    }

    // The command id has 16 bits and starts at 1. The loop uses 1 to 65535, and the next one,
    // 65536, wraps to 0, so the sign-on's first line carries 0 and the following ones count on
    // from there.
    void the65536thCommandCarriesIdZero()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        MsnClient client(msn.notification.port());
        // Commands written with no connection are lost but use their ids.
        for (int i = 1; i < 65536; ++i)
            client.session.SetStatus("ONLINE", QString());
        msn.scriptChallenge(0);
        client.session.Connect();
        MSN_SCRIPT_DONE(msn.notification);
    }

    // The events column leaves out the leading "StartConnecting". If it has no "Disconnected", the
    // session must survive the bytes, and the test then adds the sentinel on both sides. closes
    // makes the server hang up after sending.
    void hostileServer_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QByteArray>("hostile");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("events");
        const QStringList signedOn { "Connected" };
        // The length of 30 keeps the bytes behind the NUL. The line as a whole is refused with one
        // error, and the session goes on.
        QTest::newRow("a NUL inside a line")
            << int(SignedOn) << Fake::line(QByteArray("ILN 7 NLN bob@exa\0mple.com Bob", 30)) << false
            << signedOn + QStringList { "Error 2" };
        // The sentinel follows these two bytes, so the buffer is long enough to be measured and
        // the empty line comes out as a packet of its own. It costs an error but not the
        // connection.
        QTest::newRow("a packet of 2 bytes")
            << int(SignedOn) << QByteArray("\r\n") << false << signedOn + QStringList { "Error 2" };
        QTest::newRow("8 KiB without a line end") << int(SignedOn) << QByteArray(8192, 'A') << false
                                                  << signedOn + QStringList { "Error 2", "Disconnected" };
        QTest::newRow("a negative MSG length")
            << int(SignedOn) << QByteArray("MSG bob@example.com Bob -5\r\nhello") << false
            << signedOn + QStringList { "Error 2", "Disconnected" };
        // The length is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits.
        QTest::newRow("a huge MSG length")
            << int(SignedOn) << Fake::line("MSG bob@example.com Bob 4294967296") << false
            << signedOn + QStringList { "Error 2", "Disconnected" };
        // Only the line is taken as the packet; "hello" is then read as a line of its own and
        // ignored without an error.
        QTest::newRow("a MSG length that is not a number")
            << int(SignedOn) << Fake::line("MSG bob@example.com Bob five") + "hello\r\n"
            << false << signedOn;
        // Ten short lines give three errors; the others are dropped silently. None of them may end
        // the session or report a contact or status made of missing words.
        QTest::newRow("lines missing words")
            << int(SignedOn)
            << Fake::line("ILN 7 NLN") + Fake::line("NLN NLN") + Fake::line("FLN") + Fake::line("LST 8")
                + Fake::line("LST 8 FL 12 1 2") + Fake::line("ADD 12") + Fake::line("REM 12 RL")
                + Fake::line("RNG 1175 127.0.0.1:1863") + Fake::line("XFR 13") + Fake::line("XFR 14 SB")
            << false << signedOn + QStringList { "Error 2", "Error 2", "Error 2" };
        // The session reports the error and stays connected without being signed on, and still
        // handles the sentinel that follows.
        QTest::newRow("a challenge without its text")
            << int(AfterLogin) << Fake::line("USR 3 MD5 S") << false << QStringList { "Error 2" };
        QTest::newRow("a redirect without an address") << int(AfterLogin) << Fake::line("XFR 3 NS") << false
                                                       << QStringList { "Error 0", "Disconnected" };
        // The placeholder is replaced in the test, since a free port is known only at run time.
        QTest::newRow("a redirect to a closed port")
            << int(AfterLogin) << Fake::line("XFR 3 NS 127.0.0.1:%closed% 0") << false
            << QStringList { "Error 0", "Disconnected" };
        QTest::newRow("a close in the middle of the sign-on")
            << int(AfterVersion) << QByteArray() << true << QStringList { "Disconnected" };
        // The refused sign-on shows up only as the disconnect; no error event comes with it.
        QTest::newRow("911 followed by a close")
            << int(AfterAnswer) << Fake::line("911 4") << true << QStringList { "Disconnected" };
        QTest::newRow("nobody listening")
            << int(NothingListens) << QByteArray() << false << QStringList { "Error 0", "Disconnected" };
    }
    // Queues the regular exchange up to the row's stage, then the hostile bytes, and only then
    // creates the client.
    void hostileServer()
    {
        QFETCH(int, stage);
        QFETCH(QByteArray, hostile);
        QFETCH(bool, closes);
        QFETCH(QStringList, events);
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        ScriptedListener &server = msn.notification;
        hostile.replace("%closed%", QByteArray::number(closedLocalPort()));
        // The right answer to the challenge is the MD5 of challenge and password joined, in
        // hexadecimal digits.
        const QByteArray answer = Fake::md5hex(QByteArray(Fake::Challenge) + MsnClient::Password);
        switch (Stage(stage)) {
        case AfterVersion:
            server.expect(Fake::line("VER 1 MSNP2"), "VER");
            break;
        case AfterLogin:
            server.expect(Fake::line("VER 1 MSNP2"), "VER")
                .send(Fake::line("VER 1 MSNP2"))
                .expect(Fake::line("INF 2"), "INF")
                .send(Fake::line("INF 2 MD5"))
                .expect(Fake::line("USR 3 MD5 I alice@example.com"), "USR MD5 I");
            break;
        case AfterAnswer:
            // Covers ids 1 to 3 up to the challenge, so the client's answer carries 4.
            msn.scriptChallenge(1);
            server.expect(Fake::line("USR 4 MD5 S " + answer), "the answer");
            break;
        case SignedOn:
            msn.scriptSignOn(1);
            break;
        case NothingListens:
            break;
        }
        const bool ends = events.contains("Disconnected");
        // A session that stays up shows with the sentinel that it has
        // dealt with what came before.
        if (!ends)
            events << SentinelSeen;
        // The sentinel is added only for a session that should survive; one that ends might never
        // read it.
        if (stage != NothingListens)
            server.send(ends ? hostile : hostile + Sentinel);
        if (closes)
            server.close();

        MsnClient client(stage == NothingListens ? closedLocalPort() : server.port());
        client.session.Connect();
        if (stage != NothingListens)
            MSN_SCRIPT_DONE(server);
        QTRY_VERIFY(client.events.contains(ends ? QStringLiteral("Disconnected") : SentinelSeen));
        // Leaves out "StartConnecting", which comes first in every row, and compares all the rest
        // in order.
        QCOMPARE(client.events.mid(1), events);
        QCOMPARE(client.session.isOnline(), events.contains("Connected") && !ends);
    }

    // The server answers VER but not INF, so only the session's own time limit can end the
    // sign-on. The script's last step waits for the client to close.
    void aSilentServerEndsTheSignOn()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        msn.notification.expect(Fake::line("VER 1 MSNP2"), "VER").send(Fake::line("VER 1 MSNP2"));
        msn.notification.expect(Fake::line("INF 2"), "INF").expectClose();
        MsnClient client(msn.notification.port());
        client.session.setSignOnTimeout(200);
        client.session.Connect();
        MSN_SCRIPT_DONE(msn.notification);
        QTRY_COMPARE(client.events, (QStringList { "StartConnecting", "Error 2", "Disconnected" }));
        QVERIFY(!client.session.isOnline());
    }

    // A transfer after the sign-on gives the next server the sign-on's time;
    // transfers without end stop after a few.
    void transferToASilentServerTimesOut()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        MsnClient client(msn.notification.port());
        signOn(msn, client);
        // The system completes the connection for a listening socket, so the client counts as
        // connected although nobody reads or answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Set after the sign-on and before the transfer: the new limit has to apply to the
        // connection that the transfer opens.
        client.session.setSignOnTimeout(300);
        msn.notification.send(
            Fake::line("XFR 0 NS 127.0.0.1:" + QByteArray::number(silent.serverPort()) + " 0"));
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            client.eventsSinceSignOn(), (QStringList { "Error 2", "Disconnected" }), 5000);
        QVERIFY(!client.session.isOnline());
    }

    // The server sends each new connection back to itself without waiting for a line from the
    // client, so only the session's own count of transfers can end the loop.
    void transferLoopEnds()
    {
        QTcpServer loop;
        QVERIFY(loop.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&loop, &QTcpServer::newConnection, this, [&] {
            // One signal can stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *peer = loop.nextPendingConnection()) {
                ++connections;
                peer->setParent(&loop);
                peer->write("XFR 1 NS 127.0.0.1:" + QByteArray::number(loop.serverPort()) + " 0\r\n");
            }
        });
        MsnClient client(loop.serverPort());
        client.session.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(
            client.events, (QStringList { "StartConnecting", "Error 2", "Disconnected" }), 5000);
        QCOMPARE(connections, 6); // the first and five transfers
        QVERIFY(!client.session.isOnline());
    }

    // The connection breaks while the session signs off: that is the end
    // the sign-off waits for, at once and without an error; a break while
    // signed on is an error.
    void brokenConnection_data()
    {
        QTest::addColumn<bool>("signingOff");
        QTest::newRow("while signing off") << true;
        QTest::newRow("while signed on") << false;
    }
    void brokenConnection()
    {
        QFETCH(bool, signingOff);
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        MsnClient client(msn.notification.port());
        signOn(msn, client);
        QSignalSpy signedOff(&client.session, &CTransportSession::SignedOff);
        if (signingOff) {
            // A limit of 60 seconds against waits of 5 shows that the break ends the sign-off, not
            // the limit running out.
            client.session.setSignOffLimit(60000);
            msn.notification.expect(Fake::line("OUT"), "OUT");
            client.session.SignOff();
            // Once the server has the OUT line, the session is surely waiting for the end of the
            // connection when it breaks.
            MSN_SCRIPT_DONE(msn.notification);
        }
        client.session.breakConnection();
        const QStringList end
            = signingOff ? QStringList { "Disconnected" } : QStringList { "Error 0", "Disconnected" };
        QTRY_COMPARE_WITH_TIMEOUT(client.eventsSinceSignOn(), end, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(signedOff.size(), signingOff ? 1 : 0, 5000);
        QVERIFY(!client.session.isOnline());
        QVERIFY(!client.session.isSigningOff());
    }

    // Takes the way of the application: settings, manager, agent, sign-on, then an invitation that
    // leads to a second connection on which a message arrives.
    void endToEndThroughTheManager()
    {
        Fake msn(MsnClient::Login, MsnClient::Password);
        QVERIFY(msn.listen());
        // Starts from default settings, so only the MSN transport set up below differs from them.
        Options::global() = Options();
        CTransportSettings &settings = Options::global().transports[NetworkMsn];
        settings.strHost = ScriptedListener::host();
        settings.nPort = msn.notification.port();
        settings.strLogin = MsnClient::Login;
        settings.strPassword = MsnClient::Password;
        settings.bAutoConnect = true;

        ScriptedListener &switchboard = msn.addSwitchboard();
        msn.scriptSignOn(1);
        // The RNG line invites the client to the switchboard with a session number and a key. The
        // client has to return both in its ANS line, along with its own login, on a connection
        // whose ids start at 1 again.
        msn.notification.send(Fake::line("LST 8 FL 12 1 1 bob@example.com Bob")
            + Fake::line("LST 8 AL 12 1 0")
            + Fake::line("RNG 1175 " + Fake::address(switchboard) + " CKI 8491.5204 bob@example.com Bob"));
        switchboard.expect(Fake::line("ANS 1 alice@example.com 8491.5204 1175"), "ANS")
            .send(Fake::peerMessage("bob@example.com", Fake::textPayload("hello")));

        CTransportsMan manager;
        QStringList states;
        QStringList roster;
        QList<CMessage> messages;
        connect(&manager, &CTransportsMan::AgentStateChanged, [&](const QString &name, int state) {
            if (name == QLatin1String("msn"))
                states << QString::number(state);
        });
        connect(&manager, &CTransportsMan::aRosterReceived, [&](const QString &name, CJabRoster &list) {
            for (const auto &entry : list)
                roster << name + ' ' + entry->jid;
        });
        connect(&manager, &CTransportsMan::messageReceived,
            [&](const CMessage &message) { messages << message; });
        // Called after the signals are connected, because connecting on its own begins here and
        // the first state change would otherwise be missed.
        manager.Init();
        QVERIFY(qobject_cast<CTAMSN *>(manager.FindAgent("msn")));
        MSN_SCRIPT_DONE(msn.notification);
        MSN_SCRIPT_DONE(switchboard);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(states, (QStringList { "1", "3", "0" }));
        // The manager adds "@msn" to the session's id, giving bob%example.com@msn; the sender of
        // the message below gets the same ending.
        QCOMPARE(roster, QStringList { "msn bob%example.com@msn" });
        QCOMPARE(messages.at(0).type, CMessage::Chat);
        QCOMPARE(messages.at(0).from, QStringLiteral("bob%example.com@msn"));
        QCOMPARE(messages.at(0).text, QStringLiteral("hello"));
        Options::global() = Options();
    }
};

// Runs the tests with an event loop but without a GUI, so no display is needed. The moc include
// below belongs to it, as the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCTAMSN)
#include "tst_ctamsn.moc"
