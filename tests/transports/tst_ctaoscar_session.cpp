/*
 * Runs whole OSCAR sessions over local TCP against a scripted fake server and checks both what the
 * client sends and which signals it emits. A test first queues the steps of the login and
 * session-server connections, then starts the session; the event loop inside the waiting macros
 * plays the script. The signals are written as text lines into one shared journal, which is
 * compared with an expected list, so order and duplicates count too. Tests that begin with
 * signedOn() get an emptied journal and see only what happened after the sign-on.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <time.h>

#include "Common/Options.h"
#include "Common/base/DebugLog.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeOscarServer.h"
#include "tests/transports/OscarTestSession.h"
#include "transports/CTransportsMan.h"

using Fake = FakeOscarServer;

namespace
{

const QString OwnLogin = QStringLiteral("10001");
const QString Password = QStringLiteral("secret");

// Group 5 "Friends" with the buddies 12345 ("Al") and 222; complete.
QByteArray friendsList(quint32 lastChange = 0x5F000000)
{
    // The group's TLV 0xC8 holds the words 1 and 2, the item ids of its two buddies. The nameless
    // item in group 0 is no buddy: SignOnJournal expects only 12345 and 222 from this list.
    return Fake::contactList(
        { Fake::listItem("Friends", 5, 0, 1, Fake::tlv(0xC8, Fake::word(1) + Fake::word(2))),
            Fake::listItem("12345", 5, 1, 0, Fake::tlv(0x131, "Al")), Fake::listItem("222", 5, 2, 0),
            Fake::listItem("", 0, 0, 4) },
        lastChange);
}

// Everything a session reports, one line per signal.
void record(CTransportSession *session, QStringList *journal)
{
    // The lambdas keep the bare journal pointer, so the journal has to outlive the session. For
    // m_journal, cleanup() sees to that by deleting the session while the test object still
    // exists.
    QObject::connect(session, &CTransportSession::StartConnecting, [=] { *journal << "StartConnecting"; });
    QObject::connect(session, &CTransportSession::Connected, [=] { *journal << "Connected"; });
    QObject::connect(session, &CTransportSession::Disconnected, [=] { *journal << "Disconnected"; });
    // The code is printed as its number, so an expected line reads "Error 0" or "Error 3".
    QObject::connect(
        session, &CTransportSession::Error, [=](TSERROR code) { *journal << QString("Error %1").arg(code); });
    // The text is cut to 40 characters to keep the journal readable. A message of 65,488
    // characters therefore appears as its first 40, and expected texts have to be cut the same
    // way.
    QObject::connect(session, &CTransportSession::IncomingMessage, [=](const CMessage &m) {
        *journal << QString("Message %1>%2|%3").arg(m.from, m.to, m.text.left(40));
    });
    // Status and text are joined without a separator, so with an empty text the line ends in the
    // bare status, as in "Status 222 OFFLINE".
    QObject::connect(session, &CTransportSession::StatusUpdated,
        [=](const QString &id, const QString &status, const QString &text) {
            *journal << QString("Status %1 %2%3").arg(id, status, text);
        });
    QObject::connect(session, &CTransportSession::AuthRequested,
        [=](const CTransportContact &c) { *journal << "AuthRequested " + c.id; });
    QObject::connect(session, &CTransportSession::AuthGranted,
        [=](const CTransportContact &c) { *journal << "AuthGranted " + c.id; });
    QObject::connect(session, &CTransportSession::ContactReceived,
        [=](const CTransportContact &c) { *journal << QString("Contact %1|%2").arg(c.id, c.nick); });
    // The ids keep the order of the reported list, so the comparison also checks the order of the
    // roster.
    QObject::connect(session, &CTransportSession::RosterReceived, [=](const QList<CTransportContact> &list) {
        QStringList ids;
        for (const CTransportContact &c : list)
            ids << c.id;
        *journal << "Roster " + ids.join(',');
    });
}

// The order is part of the check: the whole roster comes first, then each contact, and Connected
// only after them. Buddy 222 has no alias, hence nothing after its bar.
const QStringList SignOnJournal { "StartConnecting", "Roster 12345,222", "Contact 12345|Al", "Contact 222|",
    "Connected" };

// Splits the debug log in two so that a test can count the frame dumps without the headings that
// go with them.
class LogSink : public CDebugSink
{
public:
    // A line that comes with a face name is taken for a dump, one without it for ordinary text.
    void AddLine(int, const QString &text, const QString &face) override
    {
        (face.isEmpty() ? lines : dumps) << text;
    }
    QStringList lines;
    QStringList dumps;
};

} // namespace

// QtTest calls init() before and cleanup() after every test function and every data row, so each
// row has its own server, session and empty journal. A slot ending in _data supplies the rows for
// the slot of the same name.
class TestCTAOscarSession : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Fake> m_server;
    std::unique_ptr<CTAOscar> m_session;
    QStringList m_journal;

    // Creates and connects a session of the given network. The server script has to be queued
    // before the call. The returned pointer gives access to the members of the test subclass,
    // while m_session stays the owner.
    template <typename Network> OscarTestSession<Network> *start()
    {
        auto *session = new OscarTestSession<Network>;
        m_session.reset(session);
        session->setAccount("127.0.0.1", m_server->login.port(), OwnLogin, Password);
        // Recording begins before Connect(), otherwise StartConnecting could be missed.
        record(session, &m_journal);
        session->Connect();
        return session;
    }
    // Signs on with the friends list; false when that failed.
    template <typename Network> OscarTestSession<Network> *signedOn()
    {
        // Both connections are scripted before the client starts, because it goes on to the
        // session server by itself once the login server has redirected it.
        m_server->scriptLogin();
        m_server->scriptBosSignOn(friendsList(), { "12345", "222" });
        auto *session = start<Network>();
        // Ten seconds: the whole suite may run alongside.
        if (!QTest::qWaitFor([&] { return m_server->done(); }, 10000) || m_journal != SignOnJournal) {
            // The journal is compared once, right after the script has ended, and not waited for.
            // QVERIFY cannot be used in a function that returns a value, so the details are
            // printed here and the null pointer makes the caller's QVERIFY fail.
            qWarning() << "not signed on; the journal:" << m_journal << m_server->failures();
            return nullptr;
        }
        // The sign-on lines are checked by now; without this they would head every list the
        // callers compare.
        m_journal.clear();
        return session;
    }
    // Sends the bytes, then a buddy-left marker, and waits for the marker.
    bool playThenMarker(const QByteArray &bytes)
    {
        // TCP keeps the order, so once the marker is reported the session has gone through
        // everything before it. That is how a test can show that some bytes produce no signal,
        // without waiting for a fixed time.
        m_server->bos.send(bytes + Fake::buddyLeft("marker"));
        return QTest::qWaitFor([&] { return m_journal.contains("Status marker OFFLINE"); }, 5000);
    }
    // The QtTest macros return only from this helper. A failure in it is recorded for the running
    // test, but the caller continues with its next line.
    void verifyServer()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_server->done(), 5000);
        QVERIFY2(m_server->failures().isEmpty(), qPrintable(m_server->failures().join('\n')));
    }

private slots:
    void init()
    {
        m_journal.clear();
        m_server = std::make_unique<Fake>(OwnLogin, Password);
        QVERIFY(m_server->listen());
    }
    void cleanup()
    {
        // The session goes first, while the server and the journal it reports to still exist.
        m_session.reset();
        m_server.reset();
        setDebugSink(nullptr);
    }

    void signOnInOrder()
    {
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        verifyServer();
        QVERIFY(session->isOnline());
        QCOMPARE(session->rosterIds(), QStringList({ "12345", "222" }));
        // The default group comes from the list item "Friends", and the value of its member TLV is
        // kept byte for byte: the words 1 and 2.
        QCOMPARE(session->defaultGroup.name, QString("Friends"));
        QCOMPARE(session->defaultGroup.members.value, Fake::word(1) + Fake::word(2));
        // One connection to each server shows that the sign-on needed no second attempt.
        QCOMPARE(m_server->login.connections(), 1);
        QCOMPARE(m_server->bos.connections(), 1);
    }

    void incompleteListDoesNotSignOn()
    {
        m_server->scriptLogin();
        // The items are the same as in signedOn(); the last-change value 0 alone makes the list
        // incomplete.
        m_server->scriptBosSignOn(friendsList(0)); // answered with 21 and 14 only
        auto *session = start<CTAICQ>();
        verifyServer();
        QVERIFY(!session->isOnline());
        QVERIFY(!session->listComplete);
        // Not even a Roster line appears: buddies of an incomplete list are not reported yet.
        QCOMPARE(m_journal, QStringList({ "StartConnecting" }));
    }

    void secondSignOnKeepsOneList()
    {
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        // The sign-off is a frame on channel 4 with an empty body, and the client has to close the
        // connection after it.
        m_server->bos.expect("sign-off", Fake::exactly(Fake::flap(4, {}))).expectClose();
        session->Disconnect();
        // The steps of the first session have to be finished before those of the second are queued
        // on the same two connections.
        QTRY_VERIFY(m_server->done());
        m_server->scriptLogin();
        m_server->scriptBosSignOn(friendsList(), { "12345", "222" });
        // The same object connects again, so it may still hold the first list. Two ids and one
        // group at the end show that the second list did not add copies.
        session->Connect();
        verifyServer();
        QTRY_VERIFY(session->isOnline());
        QCOMPARE(session->rosterIds(), QStringList({ "12345", "222" }));
        QCOMPARE(session->groups.count(), 1);
    }

    void messagesAndAuthorizations()
    {
        QVERIFY(signedOn<CTAICQ>());
        // One decoy has type 2, the same as the message TLV behind the user info. A parser that
        // took the first TLV 2 it met, instead of skipping as many TLVs as the count says, would
        // report "decoy".
        const QList<QByteArray> decoys { Fake::tlv(1, Fake::word(0)), Fake::tlv(2, "decoy"),
            Fake::tlv(6, "x") };
        // The fragment's length of 4 is used up by the zero dword, which leaves no byte for text,
        // so no message may be reported.
        const QByteArray shortFragment = Fake::tlv(2,
            Fake::word(0x0501) + Fake::word(1) + "\1" + Fake::word(0x0101) + Fake::word(4) + Fake::dword(0));
        // All frames go out in one piece, so the session also has to find the frame borders
        // itself. In the channel 4 messages the byte after the sender's number picks the signal: 6
        // is an authorization request, 8 a grant, and 1 yields nothing here.
        QVERIFY(playThenMarker(
            Fake::channel1Message("12345", "hello", decoys) // the TLV after three user-info TLVs
            + Fake::incomingMessage(1, "222", {}, shortFragment) // fragment length 4: no text
            + Fake::incomingMessage(2, "222", {}, Fake::tlv(5, "rendezvous")) // channel 2: nothing
            + Fake::incomingMessage(4, "333", {}, Fake::tlv(5, Fake::dword(333) + "\6\0"))
            + Fake::incomingMessage(4, "444", {}, Fake::tlv(5, Fake::dword(444) + "\x08\0"))
            + Fake::incomingMessage(4, "555", {}, Fake::tlv(5, Fake::dword(555) + "\1\0"))
            + Fake::snac(0x13, 0x19, QByteArray(8, 'c') + Fake::bstring("666") + Fake::word(0))
            + Fake::snac(0x13, 0x1C, Fake::word(0) + Fake::tlv(1, "x") + Fake::bstring("777"))
            + Fake::snac(0x17, 1, Fake::word(1))));
        // Nothing from 555 and no message from 222 may show up. The 0x13 frames lead to the same
        // two authorization signals as channel 4, and the last SNAC, with the word 1, is reported
        // as error 3.
        QCOMPARE(m_journal,
            QStringList({ "Message 12345>10001|hello", "AuthRequested 333", "AuthGranted 444",
                "AuthRequested 666", "AuthGranted 777", "Error 3", "Status marker OFFLINE" }));
        verifyServer();
    }

    void messageText_data()
    {
        QTest::addColumn<bool>("aim");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("received");
        const QByteArray html("<HTML><BODY>hi <B>there</B> &amp; you</BODY></HTML>");
        QTest::newRow("AIM HTML as plain text") << true << html << "hi there & you";
        // The markup stays as it came. The expected text is cut to 40 because the HTML is 51 bytes
        // long and record() cuts it too.
        QTest::newRow("ICQ keeps the bytes") << false << html << QString::fromLatin1(html.left(40));
        // Every byte becomes the character of the same number, with no code page applied: 0xCF
        // arrives as U+00CF.
        QTest::newRow("ICQ 8-bit text")
            << false << QByteArray("\xcf\xf0\xe8") << QString::fromLatin1("\xcf\xf0\xe8");
    }
    void messageText()
    {
        QFETCH(bool, aim);
        QFETCH(QByteArray, text);
        QFETCH(QString, received);
        // The two calls return unrelated pointer types; casting one to the common base gives the
        // conditional a single type. Both networks sign on with the same script.
        QVERIFY(aim ? static_cast<CTAOscar *>(signedOn<CTAAIM>()) : signedOn<CTAICQ>());
        QVERIFY(playThenMarker(Fake::channel1Message("12345", text)));
        QCOMPARE(m_journal.first(), "Message 12345>10001|" + received);
    }

    // An empty status in a row means that the buddy's arrival must not produce a StatusUpdated
    // signal at all.
    void presence_data()
    {
        QTest::addColumn<bool>("aim");
        QTest::addColumn<QList<QByteArray>>("userInfo");
        QTest::addColumn<QString>("status");
        const QByteArray other = Fake::tlv(0x0F, Fake::dword(60));
        QTest::newRow("AIM class 0x0030")
            << true << QList<QByteArray> { Fake::tlv(1, Fake::word(0x30)) } << "AWAY";
        QTest::newRow("AIM class 0x0010")
            << true << QList<QByteArray> { Fake::tlv(1, Fake::word(0x10)) } << "ONLINE";
        // The class stands behind two other TLVs, so it has to be looked up by type and not by
        // position.
        QTest::newRow("AIM class last")
            << true << QList<QByteArray> { other, other, Fake::tlv(1, Fake::word(0x20)) } << "AWAY";
        QTest::newRow("AIM no class") << true << QList<QByteArray> { other } << QString();
        // The class is a word. The same value as a dword is ignored, not read from its first or
        // last two bytes.
        QTest::newRow("AIM class of length 4")
            << true << QList<QByteArray> { Fake::tlv(1, Fake::dword(0x20)) } << QString();
        // Only the low word of the dword counts: 0x10000001 has the low word 0x0001 and gives
        // AWAY, whatever the upper flags are.
        QTest::newRow("ICQ flags 0x1000, away")
            << false << QList<QByteArray> { Fake::tlv(6, Fake::dword(0x10000001)) } << "AWAY";
        // The status comes from TLV 6 although a TLV 1 stands before it; the low word 0x13 gives
        // DND.
        QTest::newRow("ICQ do not disturb last")
            << false
            << QList<QByteArray> { other, Fake::tlv(1, Fake::word(0)), Fake::tlv(6, Fake::dword(0x13)) }
            << "DND";
        // Low words without a known status, such as 0x0100 here and 0x0011 below, are passed over
        // in silence and not mapped to ONLINE.
        QTest::newRow("ICQ code 0x0100")
            << false << QList<QByteArray> { Fake::tlv(6, Fake::dword(0x0100)) } << QString();
        QTest::newRow("ICQ code 0x0011")
            << false << QList<QByteArray> { Fake::tlv(6, Fake::dword(0x0011)) } << QString();
        QTest::newRow("ICQ status of length 2")
            << false << QList<QByteArray> { Fake::tlv(6, Fake::word(1)) } << QString();
    }
    void presence()
    {
        QFETCH(bool, aim);
        QFETCH(QList<QByteArray>, userInfo);
        QFETCH(QString, status);
        QVERIFY(aim ? static_cast<CTAOscar *>(signedOn<CTAAIM>()) : signedOn<CTAICQ>());
        // The report about 222 follows in the next frame and is expected in every row, which shows
        // that an ignored status does not disturb what comes after it.
        QVERIFY(playThenMarker(Fake::buddyArrived("12345", userInfo) + Fake::buddyLeft("222")));
        QStringList expected;
        if (!status.isEmpty())
            expected << "Status 12345 " + status;
        expected << "Status 222 OFFLINE"
                 << "Status marker OFFLINE";
        QCOMPARE(m_journal, expected);
    }

    void offlineMessages()
    {
        // qgetenv() returns a null array for a variable that is not set, so the end of the test
        // can tell "unset" from "empty" when it restores the zone.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // The C library reads TZ again only when told to; the local times checked below depend on
        // it.
        tzset();
        QVERIFY(signedOn<CTAICQ>());
        const quint32 owner = OwnLogin.toUInt();
        // The text is 11 bytes long, ten characters and a closing NUL, and has to arrive without
        // the NUL.
        m_server->bos.send(
            Fake::offlineMessage(owner, 12345, 2024, 7, 15, 10, 30, 1, QByteArray("while away\0", 11))
            + Fake::offlineMessage(owner, 222, 2024, 7, 15, 11, 0, 4, "http://example.org") // a URL: dropped
            + Fake::offlineDone(owner));
        // After the closing record the client has to ask the server to delete the stored messages;
        // the script is not done before that request has come.
        m_server->bos.expect("offline delete", Fake::exactly(Fake::offlineRequest(owner, 0x3E, 0x11)));
        // The spy can be attached after the frames are queued, because the session reads them only
        // when the event loop runs, which happens in verifyServer().
        QSignalSpy messages(m_session.get(), &CTransportSession::IncomingMessage);
        verifyServer();
        QCOMPARE(messages.size(), 1);
        const CMessage message = messages.first().first().value<CMessage>();
        QCOMPARE(message.from, QString("12345"));
        QCOMPARE(message.to, OwnLogin);
        QCOMPARE(message.text, QString("while away"));
        // The stamp is the wall-clock time the server named, in the local zone.
        QCOMPARE(message.time, QDateTime(QDate(2024, 7, 15), QTime(10, 30), Qt::LocalTime));
        // New York is four hours behind UTC in July, so 10:30 there is 14:30 UTC. This would fail
        // if the stamp were taken as UTC, or if the changed zone had no effect.
        QCOMPARE(message.time.toUTC(), QDateTime(QDate(2024, 7, 15), QTime(14, 30), Qt::UTC));
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    }

    void loginRefusedOnChannel4()
    {
        m_server->login.send(Fake::hello());
        m_server->login.expect("login", Fake::exactly(Fake::loginFrame(OwnLogin, Password)));
        // The refusal uses the same channel 4 frame as a redirect, but with an error TLV 8 in
        // place of the address and the cookie.
        m_server->login.send(Fake::flap(4, Fake::tlv(1, OwnLogin.toLatin1()) + Fake::tlv(8, Fake::word(5))));
        m_server->login.close();
        start<CTAICQ>();
        verifyServer();
        // The refusal ends the connection: the server's close is not heard.
        QTRY_COMPARE(m_journal, QStringList({ "StartConnecting", "Disconnected" }));
        QCOMPARE(m_server->bos.connections(), 0);
    }

    // The stage names the trouble. "host:abc" is no keyword: it is itself sent as the address in
    // the redirect. The failed journal has an error before the disconnection, while a connection
    // the server merely closes is reported without one.
    void hostileBeforeSignOn_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("journal");
        const QStringList failed { "StartConnecting", "Error 0", "Disconnected" };
        QTest::newRow("port not a number") << "host:abc" << failed;
        QTest::newRow("refused BOS port") << "refused" << failed;
        // Cut to 16 bits, the port would be the real BOS server's.
        QTest::newRow("BOS port beyond 65535") << "wrapped" << failed;
        QTest::newRow("close after the hello")
            << "hello" << QStringList { "StartConnecting", "Disconnected" };
        QTest::newRow("close after the redirect")
            << "redirect" << QStringList { "StartConnecting", "Disconnected" };
    }
    void hostileBeforeSignOn()
    {
        QFETCH(QString, stage);
        QFETCH(QStringList, journal);
        if (stage == "hello") {
            m_server->login.send(Fake::hello());
            m_server->login.expect("login", Fake::exactly(Fake::loginFrame(OwnLogin, Password)));
            m_server->login.close();
        } else if (stage == "redirect") {
            m_server->scriptLogin();
            m_server->bos.close();
        } else if (stage == "wrapped") {
            // Adding 0x10000 leaves the low 16 bits unchanged: for port 50000 the redirect says
            // 115536, which cut to 16 bits is 50000 again. The count of connections at the end
            // would reveal that.
            m_server->scriptLogin("127.0.0.1:" + QByteArray::number(m_server->bos.port() + 0x10000));
        } else {
            // closedLocalPort() gives a port on which connecting is refused; any other stage goes
            // into the redirect as it stands.
            m_server->scriptLogin(
                stage == "refused" ? "127.0.0.1:" + QByteArray::number(closedLocalPort()) : stage.toLatin1());
        }
        auto *session = start<CTAICQ>();
        verifyServer();
        QTRY_COMPARE(m_journal, journal);
        QVERIFY(!session->isOnline());
        // The flag for an outstanding session-server connection must not survive a failed attempt.
        QVERIFY(!session->bosPending);
        if (stage == "wrapped")
            QCOMPARE(m_server->bos.connections(), 0);
    }

    // Each row sends malformed or excessive bytes to a signed-on session. A non-empty answer is
    // the exact frame the client still has to send. Except for the row that closes, the session
    // has to stay online and report the marker.
    void hostileAfterSignOn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("journal");
        const QStringList markerOnly { "Status marker OFFLINE" };
        // With its headers this text fills a frame of 65,541 bytes: 6 for the frame header and
        // 65,535 for the body, the most a 16-bit length can express. The size is checked below, so
        // a change in the fake cannot quietly weaken the row.
        QByteArray longText = Fake::channel1Message("12345", QByteArray(65488, 'x'));
        // The TLV announces 200 bytes but only the five of "short" follow, so no part of it may be
        // reported as a message.
        QTest::newRow("message TLV past the end") << Fake::snac(4, 7,
            QByteArray(8, 'c') + Fake::word(1) + Fake::bstring("12345") + Fake::dword(0) + Fake::word(2)
                + Fake::word(200) + "short") << QByteArray()
                                                  << markerOnly;
        // The count promises 65,535 TLVs and none follows; the frame has to be dropped without
        // reading beyond its end.
        QTest::newRow("user-info count past the end") << Fake::snac(4, 7,
            QByteArray(8, 'c') + Fake::word(1) + Fake::bstring("12345") + Fake::word(0) + Fake::word(0xFFFF))
                                                      << QByteArray() << markerOnly;
        // The length byte 0xC8 announces 200 characters and five follow. The literal is split
        // because a hex escape takes in all hex digits after it, so "\xC812345" would not be the
        // byte 0xC8 and a name.
        QTest::newRow("name past the end") << Fake::snac(3, 0x0C,
            "\xC8"
            "12345") << QByteArray() << markerOnly;
        // The missing items are not an error to the client: it still activates the list with
        // 0x13/7, and the roster stays as it was.
        QTest::newRow("list of 65535 items and none")
            << Fake::snac(0x13, 6, QByteArray(1, '\0') + Fake::word(0xFFFF)) << Fake::clientSnac(0x13, 7)
            << markerOnly;
        QTest::newRow("list item past the end") << Fake::snac(
            0x13, 6, QByteArray(1, '\0') + Fake::word(1) + Fake::listItem("999", 5, 9, 0).left(8))
                                                << Fake::clientSnac(0x13, 7) << markerOnly;
        // mid(16) takes off the 6-byte frame header and the 10-byte SNAC header, chopped(3) the
        // last three bytes. The rest is wrapped again, so the frame is valid and only the record
        // inside it is short.
        QTest::newRow("offline message cut short") << Fake::snac(
            0x15, 3, Fake::offlineMessage(10001, 12345, 2024, 1, 1, 0, 0, 1, "text").mid(16).chopped(3))
                                                   << QByteArray() << markerOnly;
        QTest::newRow("acknowledgement without a result")
            << Fake::snac(0x13, 0x0E, QByteArray()) << QByteArray() << markerOnly;
        // The body has four bytes, fewer than the ten of a SNAC header, so there is no complete
        // header to act on.
        QTest::newRow("SNAC header cut short")
            << Fake::flap(2, Fake::word(4) + Fake::word(7)) << QByteArray() << markerOnly;
        // All reports are sent at once and none may be lost or merged: the journal needs 5,000
        // equal lines and then the marker.
        QByteArray flood;
        for (int i = 0; i < 5000; ++i)
            flood += Fake::buddyLeft("222");
        QTest::newRow("a flood of 5,000 buddy reports")
            << flood << QByteArray() << QStringList(5000, "Status 222 OFFLINE") + markerOnly;
        QTest::newRow("unknown channels and SNACs") << Fake::flap(3, "x") + Fake::flap(5, QByteArray())
                + Fake::snac(0x99, 1, "x") + Fake::snac(1, 0x99, {})
                                                    << QByteArray() << markerOnly;
        QCOMPARE(longText.size(), 65541);
        QTest::newRow("frame of 65,541 bytes")
            << longText << QByteArray()
            << QStringList { "Message 12345>10001|" + QString(40, 'x'), markerOnly[0] };
        // The header announces 100 bytes, but only 24 follow it before the connection closes. The
        // remainder is dropped and the end is reported without an error.
        QTest::newRow("frame cut short and closed")
            << Fake::flap(2, QByteArray(100, 'z')).left(30) << QByteArray() << QStringList { "Disconnected" };
    }
    void hostileAfterSignOn()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, journal);
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        if (journal.contains("Disconnected")) {
            // No marker here: the frame is incomplete, so the marker's bytes would be taken as
            // part of its body.
            m_server->bos.send(bytes).close();
        } else {
            m_server->bos.send(bytes + Fake::buddyLeft("marker"));
            if (!answer.isEmpty())
                m_server->bos.expect("answer", Fake::exactly(answer));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_journal, journal, 5000);
        verifyServer();
        // Broken lists must leave the roster as the sign-on built it; buddy 999 from the cut item
        // must not appear.
        QCOMPARE(session->rosterIds(), QStringList({ "12345", "222" }));
        QCOMPARE(session->isOnline(), !journal.contains("Disconnected"));
    }

    // What ends the session from the server's side closes the connection
    // at once: nothing that follows on it is read.
    void serverEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("signsOff"); // the client's own sign-off frame first
        QTest::addColumn<QStringList>("journal");
        QByteArray notStarted = Fake::buddyLeft("dropped");
        // Only the start byte is changed; a proper frame starts with 0x2A. The rest would still be
        // a valid buddy report, so reading on regardless would show "dropped" in the journal.
        notStarted[0] = 0x2B;
        // These frames are valid and would add a message and a status line if the session still
        // read them.
        const QByteArray after = Fake::channel1Message("12345", "late") + Fake::buddyLeft("222");
        const QStringList refused { "Error 0", "Disconnected" };
        // Bytes that are no frame make the client end the session itself: it sends its sign-off
        // and reports error 0. A sign-off by the server, in the later rows, is not answered.
        QTest::newRow("start byte 0x2B") << notStarted + after << true << refused;
        QTest::newRow("not OSCAR at all") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + after << true << refused;
        QTest::newRow("sign-off frame")
            << Fake::flap(4, {}) + after << false << QStringList { "Disconnected" };
        // Reason 1 is turned into TsErrorSignedOnElsewhere, and the error comes before the
        // disconnection.
        QTest::newRow("sign-off with an error code")
            << Fake::flap(4, Fake::tlv(9, Fake::word(1))) + after << false
            << QStringList { QStringLiteral("Error %1").arg(TsErrorSignedOnElsewhere), "Disconnected" };
        // A reason is a word: a TLV 9 of another length holds none.
        QTest::newRow("sign-off with a reason of three bytes")
            << Fake::flap(4, Fake::tlv(9, Fake::word(1) + '\0') + Fake::tlv(0x0B, "http://x/")) + after
            << false << QStringList { "Disconnected" };
        QTest::newRow("sign-off with a reason of one byte")
            << Fake::flap(4, Fake::tlv(9, "\x01")) + after << false << QStringList { "Disconnected" };
        QTest::newRow("sign-off with an empty reason")
            << Fake::flap(4, Fake::tlv(9, {})) + after << false << QStringList { "Disconnected" };
    }
    void serverEndsTheSession()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, signsOff);
        QFETCH(QStringList, journal);
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        m_server->bos.send(bytes);
        if (signsOff)
            m_server->bos.expect("sign-off", Fake::exactly(Fake::flap(4, {})));
        // The fake does not close by itself here, so the script is done only if the client closes.
        m_server->bos.expectClose();
        verifyServer();
        QTRY_COMPARE_WITH_TIMEOUT(m_journal, journal, 5000);
        QVERIFY(!session->isOnline());
    }

    // Offline or Exit while the login server's redirect is on its way: the
    // login connection closes with its sign-off frame, and the session
    // server never hears of the client.
    void leavingWhileTheRedirectComes_data()
    {
        QTest::addColumn<bool>("exit");
        QTest::newRow("Offline") << false;
        QTest::newRow("Exit") << true;
    }
    void leavingWhileTheRedirectComes()
    {
        QFETCH(bool, exit);
        // The script step below captures this variable by reference. It runs only when the server
        // reaches it, after start() has returned and the pointer is set.
        CTAOscar *session = nullptr;
        m_server->login.send(Fake::hello());
        m_server->login.expect("login", Fake::exactly(Fake::loginFrame(OwnLogin, Password)));
        // The redirect is sent just before the call step, so the session leaves while a valid
        // address and cookie are already on their way to it.
        m_server->login.send(Fake::flap(4,
            Fake::tlv(1, OwnLogin.toLatin1())
                + Fake::tlv(5, "127.0.0.1:" + QByteArray::number(m_server->bos.port()))
                + Fake::tlv(6, m_server->cookie())));
        m_server->login.call([&session, exit] {
            if (exit)
                session->SignOff();
            else
                session->Disconnect();
        });
        m_server->login.expect("sign-off", Fake::exactly(Fake::flap(4, {}))).expectClose();
        // The session server is there and would sign the client on.
        m_server->scriptBosSignOn(friendsList(), { "12345", "222" });
        session = start<CTAICQ>();
        // Only the login script is waited for. The steps of the session server are meant to stay
        // unused, so verifyServer() would wait in vain for the whole script.
        QTRY_VERIFY2_WITH_TIMEOUT(m_server->login.scriptDone() || !m_server->failures().isEmpty(),
            qPrintable(m_server->failures().join('\n')), 5000);
        QVERIFY2(m_server->failures().isEmpty(), qPrintable(m_server->failures().join('\n')));
        QTRY_COMPARE(m_journal, QStringList({ "StartConnecting", "Disconnected" }));
        // Gives a connection attempt that is still under way the chance to be counted before the
        // check for none.
        QCoreApplication::processEvents();
        QCOMPARE(m_server->bos.connections(), 0);
        QVERIFY(!session->isOnline());
    }

    // Signing off, the server moves the session to another server instead
    // of ending it: the move is the session's end, and nobody connects to
    // the new server.
    void moveWhileSigningOffEndsTheSession()
    {
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        // Nothing accepts from this server, so a connection would stay pending and be seen by the
        // check at the end.
        QTcpServer next;
        QVERIFY(next.listen(QHostAddress::LocalHost));
        // The limit is far longer than the wait for SignedOff below, so the signal can only come
        // from the server's move and not from the limit running out.
        session->setSignOffLimit(60000);
        QSignalSpy signedOff(session, &CTransportSession::SignedOff);
        m_server->bos.expect("sign-off", Fake::exactly(Fake::flap(4, {})));
        m_server->bos.send(Fake::flap(4,
            Fake::tlv(1, OwnLogin.toLatin1())
                + Fake::tlv(5, "127.0.0.1:" + QByteArray::number(next.serverPort()))
                + Fake::tlv(6, "cookie")));
        m_server->bos.expectClose();
        session->SignOff();
        verifyServer();
        QTRY_COMPARE_WITH_TIMEOUT(signedOff.size(), 1, 5000);
        QCOMPARE(m_journal, QStringList { "Disconnected" });
        QVERIFY(!next.hasPendingConnections());
        QVERIFY(!session->isOnline());
    }

    // Lists after the sign-on add what they bring, once: no second sign-on,
    // no copies of known buddies.
    void laterListsMergeOnce()
    {
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        // Brings one known buddy, one new buddy twice under the item ids 3 and 4, and the known
        // group after its members. Merging may depend neither on the order of the items nor on
        // their ids.
        const QByteArray again = Fake::contactList(
            { Fake::listItem("12345", 5, 1, 0, Fake::tlv(0x131, "Al")), Fake::listItem("333", 5, 3, 0),
                Fake::listItem("333", 5, 4, 0), Fake::listItem("Friends", 5, 0, 1) },
            0x5F000001);
        for (int i = 0; i < 3; ++i) {
            // Every list is activated, even one that brings nothing new.
            m_server->bos.send(Fake::snac(0x13, 6, friendsList()))
                .expect("list activated", Fake::exactly(Fake::clientSnac(0x13, 7)));
            m_server->bos.send(Fake::snac(0x13, 6, again))
                .expect("list activated", Fake::exactly(Fake::clientSnac(0x13, 7)));
            // The new buddy is announced to the server once, in the first round. The script
            // expects exact frames, so a repeated announcement in a later round would fail it.
            if (i == 0)
                m_server->bos.expect(
                    "new buddy 3/4", Fake::exactly(Fake::clientSnac(3, 4, Fake::bstring("333"))));
        }
        QVERIFY(playThenMarker(QByteArray()));
        verifyServer();
        // There is one line for 333 in spite of six items, and neither Roster nor Connected comes
        // again.
        QCOMPARE(m_journal, QStringList({ "Contact 333|", "Status marker OFFLINE" }));
        QCOMPARE(session->rosterIds(), QStringList({ "12345", "222", "333" }));
        QCOMPARE(session->groups.count(), 1);
        QVERIFY(session->isOnline());
    }

    // A server that moves the session to another gives that one the same
    // time to sign on, and a few moves only.
    void migrationToASilentServerTimesOut()
    {
        auto *session = signedOn<CTAICQ>();
        QVERIFY(session);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Shortens the time limit before the move, so that the wait for the second server's
        // sign-on ends soon.
        session->signOnTimer.setInterval(300);
        m_server->bos.send(Fake::flap(4,
            Fake::tlv(1, OwnLogin.toLatin1())
                + Fake::tlv(5, "127.0.0.1:" + QByteArray::number(silent.serverPort()))
                + Fake::tlv(6, "cookie")));
        // The old connection is left with a sign-off before the client turns to the new address.
        m_server->bos.expect("sign-off", Fake::exactly(Fake::flap(4, {}))).expectClose();
        verifyServer();
        // The listening socket takes the connection although nothing answers on it, so the
        // connection succeeds and only the time limit can end the attempt.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_journal, QStringList({ "Error 0", "Disconnected" }), 5000);
        QVERIFY(!session->isOnline());
    }

    void redirectLoopEnds()
    {
        // Every connection is told to come back to the same server.
        QTcpServer loop;
        QVERIFY(loop.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&loop, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *peer = loop.nextPendingConnection()) {
                ++connections;
                peer->setParent(&loop);
                // The redirect is sent at once, without a hello or waiting for a login, and names
                // the server's own port.
                peer->write(Fake::flap(4,
                    Fake::tlv(1, OwnLogin.toLatin1())
                        + Fake::tlv(5, "127.0.0.1:" + QByteArray::number(loop.serverPort()))
                        + Fake::tlv(6, "cookie")));
            }
        });
        // start() is not used because it would point the session at the login port of the fake
        // server.
        auto *session = new OscarTestSession<CTAICQ>;
        m_session.reset(session);
        session->setAccount("127.0.0.1", loop.serverPort(), OwnLogin, Password);
        record(session, &m_journal);
        session->Connect();
        // The redirect that arrives on the sixth connection is not followed but ends the attempt
        // with an error.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_journal, QStringList({ "StartConnecting", "Error 0", "Disconnected" }), 5000);
        QCOMPARE(connections, 6); // the first and five redirects
        QVERIFY(!session->isOnline());
    }

    void signOnTimesOut()
    {
        m_server->login.send(Fake::hello());
        m_server->login.expect("login", Fake::exactly(Fake::loginFrame(OwnLogin, Password)));
        m_server->login.expect("sign-off", Fake::exactly(Fake::flap(4, {}))).expectClose();
        auto *session = start<CTAICQ>();
        // Set right after start(), before the event loop has run. A QTimer that is already running
        // takes over the new interval at once.
        session->signOnTimer.setInterval(300);
        verifyServer();
        QCOMPARE(m_journal, QStringList({ "StartConnecting", "Error 0", "Disconnected" }));
    }

    void logHasNoSecrets()
    {
        LogSink sink;
        setDebugSink(&sink);
        QVERIFY(signedOn<CTAICQ>());
        QVERIFY(playThenMarker(Fake::channel1Message("12345", "hello")));
        // Shows that the log reached this sink; without it the searches below would pass on an
        // empty log.
        QVERIFY(sink.lines.contains("Oscar Client: "));
        QVERIFY(sink.lines.contains("Oscar Server: "));
        // Every channel-2 frame in and out is dumped; no other.
        int clientSnacs = 0;
        // The second byte of a frame is its channel, so this counts the client's frames on channel
        // 2 on both connections.
        for (const QByteArray &frame : m_server->login.frames() + m_server->bos.frames())
            clientSnacs += frame.at(1) == 2;
        QCOMPARE(clientSnacs, 9);
        // The server's: 1/3, 1/0x18, 1/7, 0x13/6, the message and the marker.
        QCOMPARE(sink.dumps.size(), clientSnacs + 6);
        // The dumps are upper-case hex with spaces, so the secrets are searched for in that form.
        // The roasted password is included because roasting is reversible and it would reveal the
        // real one.
        const QString roasted = QString::fromLatin1(CTAOscar::RoastPassword(Password).toHex(' ').toUpper());
        const QString cookieStart = QString::fromLatin1(m_server->cookie().left(8).toHex(' ').toUpper());
        for (const QString &text : sink.lines + sink.dumps) {
            QVERIFY(!text.contains(Password));
            QVERIFY(!text.contains(roasted));
            QVERIFY(!text.contains(cookieStart));
            // Frames on channels 1 and 4 carry the login, the cookie and the redirect, so a dump
            // may not begin with their headers.
            QVERIFY(!text.startsWith(" 2A 01") && !text.startsWith(" 2A 04"));
        }
        // Message text is readable in the dumps, so the search for the plain password above is a
        // real test of them.
        QVERIFY(sink.dumps.join("").contains("hello"));
    }

    void throughTheManager()
    {
        // The options are global to the process: they are reset here for a known start and again
        // at the end for the tests that follow.
        Options::global() = Options();
        CTransportSettings &icq = Options::global().transports[0];
        icq.strHost = "127.0.0.1";
        icq.nPort = m_server->login.port();
        icq.strLogin = OwnLogin;
        icq.strPassword = Password;
        // Nothing below calls Connect(); this option makes the manager connect the transport by
        // itself.
        icq.bAutoConnect = true;
        m_server->scriptLogin();
        m_server->scriptBosSignOn(friendsList(), { "12345", "222" });
        // The message is the last step of the script, so its arrival means that the sign-on and
        // the contacts are through.
        m_server->bos.send(Fake::channel1Message("12345", "hi"));

        CTransportsMan manager;
        QStringList states;
        QStringList contacts;
        QList<CMessage> messages;
        connect(&manager, &CTransportsMan::AgentStateChanged, [&](const QString &name, int state) {
            if (name == "icq")
                states << QString::number(state);
        });
        connect(
            &manager, &CTransportsMan::contactNew, [&](CJabRosterEntry *entry) { contacts << entry->jid; });
        connect(&manager, &CTransportsMan::messageReceived, [&](const CMessage &m) { messages << m; });
        // The signals are connected before this call, because it sets off the automatic connection
        // and with it the first state change.
        manager.Init();
        QVERIFY(dynamic_cast<CTAICQ *>(manager.FindAgent("icq")));
        QVERIFY(dynamic_cast<CTAAIM *>(manager.FindAgent("aol")));
        QTRY_COMPARE(messages.size(), 1);
        verifyServer();
        // The three states have to come in this order and once each; a repeated report would fail
        // the comparison.
        QCOMPARE(states, QStringList({ "1", "3", "0" }));
        // The manager adds "@icq" to the bare ids of the session, both for contacts and for the
        // sender of a message.
        QCOMPARE(contacts, QStringList({ "12345@icq", "222@icq" }));
        QCOMPARE(messages.first().from, QString("12345@icq"));
        QCOMPARE(messages.first().type, CMessage::Chat);
        QCOMPARE(messages.first().text, QString("hi"));
        Options::global() = Options();
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// file has to be included after it.
QTEST_MAIN(TestCTAOscarSession)
#include "tst_ctaoscar_session.moc"
