/*
 * Drives a CTransportSession through its scripted fake against a loopback TCP listener and checks
 * how it cuts a byte stream into packets, when it closes a connection and which signals it raises.
 * Bytes sent by the listener gather in the session's pending buffer, and complete packets move on
 * to its packet list, so the tests watch those two places. Socket traffic needs the event loop,
 * hence the polling checks with a timeout. The later tests need no listener: they cover the
 * mapping between contact IDs, addresses and roster entries.
 */
#include <QtTest>

#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/transports/Listener.h"

namespace
{

// Signals of a session, in the order they came.
void watch(ScriptedTransportSession &session, QStringList &events)
{
    // The lambdas append at the moment of emission, so the list also shows what a call had already
    // raised by the time it returned.
    QObject::connect(
        &session, &CTransportSession::StartConnecting, [&events] { events << "StartConnecting"; });
    QObject::connect(&session, &CTransportSession::Connected, [&events] { events << "Connected"; });
    QObject::connect(&session, &CTransportSession::Disconnected, [&events] { events << "Disconnected"; });
    QObject::connect(&session, &CTransportSession::Error,
        [&events](TSERROR code) { events << QStringLiteral("Error(%1)").arg(int(code)); });
}

// The session records whole packets, length prefix included, so expected values have to be framed
// as well.
QByteArrayList framed(const QList<QByteArray> &payloads)
{
    QByteArrayList packets;
    for (const QByteArray &payload : payloads)
        packets << ScriptedTransportSession::frame(payload);
    return packets;
}

} // namespace

class TestCTransportSession : public QObject
{
    Q_OBJECT
private:
    // Connects the session to the listener and waits until it has signed on.
    void connectTo(ScriptedTransportSession &session, Listener &listener)
    {
        // A session can be online before the listener has accepted its socket, and in a reconnect
        // an older connection was already counted. Waiting for one more than the earlier count
        // makes sure that later sends have the new connection to go to.
        const int before = listener.connections();
        session.account.strHost = QStringLiteral("127.0.0.1");
        session.account.nPort = listener.port();
        session.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(session.isOnline(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(listener.connections(), before + 1, 5000);
    }

private slots:
    // Both packets must be handled in one pass of the reading loop. If the loop stopped after the
    // first, the second would lie in the buffer until more data happened to arrive.
    void twoPacketsInOneWriteInOrder()
    {
        Listener listener;
        ScriptedTransportSession session;
        connectTo(session, listener);
        // What the loop had handled by the time its read returned.
        int handledInFirstRead = -1;
        // Qt calls slots in the order they were connected, so this one runs after those connected
        // before it. The guard keeps the count of the first read only; a later read cannot
        // overwrite it.
        connect(&session.wire(), &CSocksSocket::readyRead2, this, [&] {
            if (handledInFirstRead < 0)
                handledInFirstRead = int(session.packets.size());
        });

        listener.send(ScriptedTransportSession::frame("first") + ScriptedTransportSession::frame("second"));
        QTRY_COMPARE_WITH_TIMEOUT(session.packets.size(), 2, 5000);
        QCOMPARE(session.packets, framed({ "first", "second" }));
        QCOMPARE(handledInFirstRead, 2);
        QVERIFY(session.pendingBytes().isEmpty());
    }

    // The packet is cut at bytes 1 and 6, so the session must wait first with an incomplete length
    // and then with an incomplete payload.
    void packetSplitOverWrites()
    {
        Listener listener;
        ScriptedTransportSession session;
        connectTo(session, listener);
        const QByteArray packet = ScriptedTransportSession::frame("a longer payload");

        listener.send(packet.left(1)); // half of the length
        // Waiting here keeps the pieces apart; TCP could otherwise deliver two writes in one read.
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingBytes().size(), 1, 5000);
        listener.send(packet.mid(1, 5)); // length and part of the payload
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingBytes().size(), 6, 5000);
        QVERIFY(session.packets.isEmpty());

        // The rest of the packet arrives together with the first byte of the next one. Exactly
        // that one byte must stay pending after the packet is taken out.
        listener.send(packet.mid(6) + ScriptedTransportSession::frame("x").left(1));
        QTRY_COMPARE_WITH_TIMEOUT(session.packets.size(), 1, 5000);
        QCOMPARE(session.packets.first(), packet);
        QCOMPARE(session.pendingBytes().size(), 1);
    }

    void leftoverBytesNeverReachNextConnection_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("peer closes") << "peer";
        QTest::newRow("local disconnect") << "local";
        QTest::newRow("connect again while connected") << "reconnect";
    }
    void leftoverBytesNeverReachNextConnection()
    {
        QFETCH(QString, end);
        Listener listener;
        ScriptedTransportSession session;
        connectTo(session, listener);
        // Four bytes are the two of the length and "cu". If they survived into the next
        // connection, the frame of "fresh" would be appended to them and read as the rest of this
        // packet.
        listener.send(ScriptedTransportSession::frame("cut short").left(4));
        QTRY_COMPARE_WITH_TIMEOUT(session.pendingBytes().size(), 4, 5000);

        if (end == "peer") {
            // The session learns of a close by the peer only through the event loop, so this case
            // has to wait; after a local Disconnect() the buffer is checked at once.
            listener.last()->disconnectFromHost();
            QTRY_VERIFY_WITH_TIMEOUT(!session.isOnline(), 5000);
        } else if (end == "local") {
            session.Disconnect();
        }
        // When reconnecting, nothing has ended the old connection yet, so the bytes are still
        // rightly pending here; Connect() itself has to drop them.
        if (end != "reconnect")
            QVERIFY(session.pendingBytes().isEmpty());

        connectTo(session, listener);
        listener.send(ScriptedTransportSession::frame("fresh"));
        QTRY_COMPARE_WITH_TIMEOUT(session.packets.size(), 1, 5000);
        QCOMPARE(session.packets.first(), ScriptedTransportSession::frame("fresh"));
    }

    // Disconnecting from inside the packet handler must stop the loop, although a second complete
    // packet has already been sent along with the first.
    void packetThatClosesTheConnectionEndsTheLoop()
    {
        Listener listener;
        ScriptedTransportSession session;
        connectTo(session, listener);
        session.onPacket = [&session](const QByteArray &) { session.Disconnect(); };

        listener.send(ScriptedTransportSession::frame("bye") + ScriptedTransportSession::frame("ignored"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.disconnects, 1, 5000);
        QCOMPARE(session.packets, framed({ "bye" }));
        QVERIFY(session.pendingBytes().isEmpty());
    }

    void malformedStreamCloses_data()
    {
        // The size rule answers base plus, when relative, the buffer's size.
        QTest::addColumn<int>("base");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QByteArray>("sent");
        const QByteArray packet = ScriptedTransportSession::frame("anything");
        // An answer of -1 means that the packet is still incomplete; zero and anything lower
        // cannot be a size and must end the connection.
        QTest::newRow("zero") << 0 << false << packet;
        QTest::newRow("below -1") << -5 << false << packet;
        QTest::newRow("one past the buffer") << 1 << true << packet;
        QTest::newRow("far past the buffer") << 100000 << true << packet;
        // The rule keeps asking for more data, so only the limit on buffered bytes can end this.
        // The row sends 1048577 bytes, one more than 1 << 20.
        QTest::newRow("incomplete beyond the cap") << -1 << false << QByteArray((1 << 20) + 1, 'x');
    }
    void malformedStreamCloses()
    {
        QFETCH(int, base);
        QFETCH(bool, relative);
        QFETCH(QByteArray, sent);
        Listener listener;
        ScriptedTransportSession session;
        QStringList events;
        watch(session, events);
        connectTo(session, listener);
        // Drops the two signals of signing on, so that the comparison below sees only what the bad
        // data caused.
        events.clear();
        // The rule adds the current buffer size because the test cannot know how many bytes one
        // read delivers: with n bytes buffered, a base of 1 answers n + 1, which is too large
        // however the data is split.
        session.sizeRule = [base, relative](const QByteArray &buffer) {
            return base + (relative ? int(buffer.size()) : 0);
        };

        listener.send(sent);
        QTRY_COMPARE_WITH_TIMEOUT(listener.disconnects, 1, 5000);
        // The error has to come before the disconnect, and each just once.
        QCOMPARE(events, QStringList({ "Error(0)", "Disconnected" }));
        QVERIFY(session.packets.isEmpty());
        QVERIFY(session.pendingBytes().isEmpty());
        QVERIFY(!session.isOnline());
    }

    void connectionStates()
    {
        Listener listener;
        ScriptedTransportSession session;
        QStringList events;
        watch(session, events);

        // Even without a connection, Disconnect() reports Disconnected, and does so before it
        // returns.
        session.Disconnect(); // never connected
        QCOMPARE(events, QStringList({ "Disconnected" }));
        QVERIFY(!session.isOnline());

        // Only the low 16 bits of the port count.
        events.clear();
        session.account.strHost = QStringLiteral("127.0.0.1");
        // For example, port 40000 is stored as 105536, whose low 16 bits are 40000 again.
        session.account.nPort = listener.port() + 0x10000;
        session.Connect();
        // StartConnecting is raised inside Connect(), while Connected has to wait for the event
        // loop.
        QCOMPARE(events, QStringList({ "StartConnecting" }));
        QTRY_VERIFY_WITH_TIMEOUT(session.isOnline(), 5000);
        QCOMPARE(events, QStringList({ "StartConnecting", "Connected" }));
    }

    void getJidAndFindContact_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<bool>("found");
        QTest::newRow("number") << "123456"
                                << "123456@icq" << true;
        QTest::newRow("screen name keeps case") << "JoeUser"
                                                << "JoeUser@icq" << true;
        QTest::newRow("other case is another contact") << "joeuser"
                                                       << "joeuser@icq" << false;
        // The source text "\\40" is one backslash followed by 40, the hexadecimal code of "@".
        // Escaping it leaves the "@" before the host as the only one in the address.
        QTest::newRow("address as id") << "joe@hotmail.com"
                                       << "joe\\40hotmail.com@icq" << false;
        QTest::newRow("slash is no resource") << "a/b"
                                              << "a\\2fb@icq" << false;
        QTest::newRow("blank and percent stay") << "Joe User%x"
                                                << "Joe User%x@icq" << false;
    }
    void getJidAndFindContact()
    {
        QFETCH(QString, id);
        QFETCH(QString, jid);
        QFETCH(bool, found);
        ScriptedTransportSession session;
        session.name = QStringLiteral("icq");
        session.addToRoster(CTransportContact(QStringLiteral("123456")));
        session.addToRoster(CTransportContact(QStringLiteral("JoeUser")));
        QCOMPARE(session.GetJid(id), jid);
        // The lookup takes the plain ID, not the escaped user part, and is case-sensitive:
        // "JoeUser" is found, "joeuser" is not.
        CTransportContact *contact = session.FindContact(id);
        QCOMPARE(contact != nullptr, found);
        if (contact)
            QCOMPARE(contact->id, id);
    }

    // Every ID maps to one user part and back; a user part that no ID maps
    // to reads as none, so no two addresses name one contact.
    void idsAndUserParts_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("node");
        QTest::newRow("ordinary") << "JoeUser"
                                  << "JoeUser";
        QTest::newRow("at sign") << "user@mac.com"
                                 << "user\\40mac.com";
        QTest::newRow("two at signs") << "a@b@c"
                                      << "a\\40b\\40c";
        QTest::newRow("address with resource") << "alice@localhost/x"
                                               << "alice\\40localhost\\2fx";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\5cb";
        // The backslash itself is escaped, so \2f becomes \5c2f and reads back as \2f. Left alone,
        // it would read back as a slash.
        QTest::newRow("escape look-alike") << "\\2f"
                                           << "\\5c2f";
        QTest::newRow("percent, blanks and case") << " Al%Ice "
                                                  << " Al%Ice ";
        QTest::newRow("non-Latin") << "пётр"
                                   << "пётр";
    }
    void idsAndUserParts()
    {
        QFETCH(QString, id);
        QFETCH(QString, node);
        QCOMPARE(CTransportSession::nodeOfId(id), node);
        QCOMPARE(CTransportSession::idOfNode(node), id);
    }

    // Strict decoding keeps the mapping one to one. If \2F were accepted beside \2f, or \41 for a
    // plain "A", two addresses would name the same contact.
    void userPartsOfNoId_data()
    {
        QTest::addColumn<QString>("node");
        QTest::newRow("empty") << "";
        QTest::newRow("bare backslash") << "a\\b";
        QTest::newRow("backslash at the end") << "a\\";
        QTest::newRow("cut escape") << "a\\4";
        QTest::newRow("upper-case escape") << "a\\2F";
        QTest::newRow("escape of a plain letter") << "\\41";
    }
    void userPartsOfNoId()
    {
        QFETCH(QString, node);
        // A null string is the answer for "no such ID".
        QVERIFY(CTransportSession::idOfNode(node).isNull());
    }
};

// Runs the tests under a QCoreApplication, which gives the sockets their event loop without a
// display. The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCTransportSession)
#include "tst_ctransportsession.moc"
