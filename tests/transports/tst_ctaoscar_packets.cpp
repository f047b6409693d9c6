/*
 * Checks the bytes an OSCAR session sends, and how it follows the server's replies, over a real
 * local connection to a simple listener. Before every test a fresh session connects, but the
 * server sends no greeting, so nothing is on the wire until a test asks for it. Tests then set the
 * session's fields directly, send packets or feed it frames, and compare what the listener has
 * collected. A test that expects no output sends a known packet afterwards: as the connection
 * keeps the order, anything unwanted would stand in front of it.
 */
#include <QSignalSpy>
#include <QtTest>

#include "tests/transports/Listener.h"
#include "tests/transports/OscarTestSession.h"

// Lets a column of the test table hold this type.
Q_DECLARE_METATYPE(COscarPacketArgument)

namespace
{

// A frame with sequence 0x0100 around the body.
QByteArray frame(int channel, const QByteArray &body)
{
    // The six bytes are the marker 2A, the channel, the sequence number in two bytes and the
    // body's length in two bytes, high byte first. A body of 300 bytes gives 01 2C at the end.
    QByteArray header = fromHex("2A 00 01 00 00 00");
    header[1] = char(channel);
    header[4] = char(body.size() >> 8);
    header[5] = char(body.size() & 0xff);
    return header + body;
}

// The first ten bytes of the text are the header: family, subtype, flags and a four-byte request
// id. Callers may write the data behind it in the same text or pass it separately.
QByteArray snacFrame(const char *snacHeader, const QByteArray &data = QByteArray())
{
    return frame(2, fromHex(snacHeader) + data);
}

// The frames at the front of the bytes.
QList<QByteArray> framesOf(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    // Six bytes must be there before the length can be read; a shorter rest is left out. Each step
    // moves on by at least 6, so the loop ends even with empty bodies.
    for (qsizetype at = 0; at + 6 <= bytes.size();) {
        const int length = 6 + (quint8(bytes[at + 4]) << 8 | quint8(bytes[at + 5]));
        frames << bytes.mid(at, length);
        at += length;
    }
    return frames;
}

// Reads a two-byte number, high byte first. The caller makes sure that both bytes exist.
quint16 familyAndSubtype(const QByteArray &frame, int at)
{
    return quint16(quint8(frame[at]) << 8 | quint8(frame[at + 1]));
}

// Names a frame by the two numbers behind the six-byte frame header, in hexadecimal without
// leading zeros: 00 13 00 0A becomes "13/a".
QString snacName(const QByteArray &frame)
{
    return QStringLiteral("%1/%2")
        .arg(familyAndSubtype(frame, 6), 0, 16)
        .arg(familyAndSubtype(frame, 8), 0, 16);
}

// The same buddy with a group of the caller's choice, so that the add, delete and update packets
// show which group number they really use.
COscarListItem buddyItem(quint16 groupId)
{
    COscarListItem item;
    item.kind = COscarListItem::Buddy;
    item.contact = COscarContact(QStringLiteral("777"));
    item.contact.nick = QStringLiteral("Bo");
    item.contact.itemId = 0x42;
    item.contact.groupId = groupId;
    return item;
}

} // namespace

// The listener and the session are rebuilt for every test, so sequence numbers, roster and
// received bytes do not carry over.
class TestCTAOscarPackets : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Listener> m_server;
    std::unique_ptr<TestIcq> m_session;

    // The frames the server has got, waiting until there are count of them.
    QList<QByteArray> takeFrames(int count)
    {
        // The macro contains a plain return, which a function with a result cannot have, so it
        // sits in a lambda. After a timeout this function goes on and returns what there is, which
        // is why callers check the list before using it.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(framesOf(m_server->received).size() >= count, 5000); }();
        const QList<QByteArray> frames = framesOf(m_server->received);
        // Drops everything received, including frames beyond count; those are in the returned list
        // too.
        m_server->received.clear();
        return frames;
    }
    QStringList snacNames(const QList<QByteArray> &frames)
    {
        QStringList names;
        for (const QByteArray &f : frames)
            names << snacName(f);
        return names;
    }
    // Sends a complete list: group 5 "Buddies" with buddy "111" (item 1).
    void receiveList()
    {
        // Version 0 and two items. The first is the group: a 7-byte name, group 5, item 0, type 1
        // and 6 bytes of data, whose C8 entry lists member 1. The second is buddy "111" in group 5
        // with item 1, type 0 and no data. The last four bytes are the list's time.
        const QByteArray list = fromHex("00 00 02"
                                        "00 07 42 75 64 64 69 65 73 00 05 00 00 00 01 00 06 00 C8 00 02 00 01"
                                        "00 03 31 31 31 00 05 00 01 00 00 00 00"
                                        "00 00 00 01");
        // Set up before the list is sent, so the signal cannot slip by.
        QSignalSpy connected(m_session.get(), &CTransportSession::Connected);
        m_server->send(frame(2, fromHex("00 13 00 06 00 00 00 00 00 00") + list));
        QVERIFY(connected.wait(5000));
        // Completing the list makes the session send these five packets. They are taken off here
        // so that later checks see only what the test itself causes.
        takeFrames(5); // 21, 14, 12, 6, 14
    }

private slots:
    void init()
    {
        m_server = std::make_unique<Listener>();
        m_session = std::make_unique<TestIcq>();
        // These values appear in the login packet: 12345 as text there, and again as a number in
        // the offline message requests.
        m_session->setAccount("127.0.0.1", m_server->port(), "12345", "secret");
        m_session->Connect();
        // Both ends must be up before a test sends anything: the session has its connection, and
        // the listener has accepted it.
        QTRY_VERIFY(m_session->socket.isConnected());
        QTRY_COMPARE(m_server->connections(), 1);
    }
    void cleanup()
    {
        // The session goes first, while the listener it is connected to still exists.
        m_session.reset();
        m_server.reset();
    }

    void roastingTable()
    {
        // Each character is combined by exclusive or with the table's byte at its position: "s" is
        // 73, and 73 with F3 gives 80.
        QCOMPARE(CTAOscar::RoastPassword("secret"), fromHex("80 43 E2 B6 5C F2"));
        // A byte equal to the table's gives 0 and still counts.
        QCOMPARE(CTAOscar::RoastPassword(QString::fromLatin1("\xF3\x26"
                                                             "a")),
            fromHex("00 00 E0"));
    }

    // One row for each packet type, or two where the argument changes the form. The expected bytes
    // rely on the state that packetTypes() sets before sending: the cookie, default group 5, and
    // the buddies "111" and "22".
    void packetTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<COscarPacketArgument>("argument");
        QTest::addColumn<QByteArray>("expected");
        const COscarPacketArgument none;
        const COscarPacketArgument id = QStringLiteral("777");
        COscarTextItem message { QStringLiteral("hi"), QStringLiteral("777") };
        COscarTextItem auth { QStringLiteral("Please auth me"), QStringLiteral("777") };
        COscarListItem group;
        group.group.name = QStringLiteral("Buddies");
        group.group.groupId = 5;
        group.group.members = COscarRawTlv(0xC8, fromHex("00 01 00 02"));

        // Entries of type, length and value follow the version: 1 is the account, 2 the roasted
        // password as in roastingTable(), and 3 the client's name with 0x32 = 50 characters. The
        // last two are the language "en" and the country "us".
        QTest::newRow("0 login")
            << 0 << none
            << frame(1,
                   fromHex("00 00 00 01 00 01 00 05 31 32 33 34 35 00 02 00 06 80 43 E2 B6 5C F2"
                           "00 03 00 32")
                       + "ICQ Inc. - Product of ICQ (TM).2001b.5.5.1.3619.85"
                       + fromHex("00 16 00 02 01 0A 00 17 00 02 00 05 00 18 00 02 00 05"
                                 "00 19 00 02 00 01 00 1A 00 02 0E 23 00 14 00 04 00 00 00 55"
                                 "00 0F 00 02 65 6E 00 0E 00 02 75 73"));
        QTest::newRow("1 cookie") << 1 << none
                                  << frame(1, fromHex("00 00 00 01 00 06 00 06 43 4F 4F 4B 49 45"));
        // Signing off is a frame on channel 4 with an empty body.
        QTest::newRow("2 sign-off") << 2 << none << frame(4, QByteArray());
        // Ten pairs of family and version. The "client ready" packet lists only eight of these
        // families, leaving out 13 and 0B.
        QTest::newRow("3 versions") << 3 << none
                                    << snacFrame("00 01 00 17 00 00 00 00 00 17 00 01 00 03 00 13 00 02"
                                                 "00 02 00 01 00 03 00 01 00 15 00 01 00 04 00 01 00 06 00 01"
                                                 "00 09 00 01 00 0A 00 01 00 0B 00 01");
        QTest::newRow("4 rate request") << 4 << none << snacFrame("00 01 00 06 00 00 00 00 00 00");
        QTest::newRow("5 rate acknowledgement")
            << 5 << none << snacFrame("00 01 00 08 00 00 00 00 00 00 00 01 00 02 00 03 00 04 00 05");
        QTest::newRow("6 client ready")
            << 6 << none
            << snacFrame("00 01 00 02 00 00 00 00 00 02 00 01 00 03 01 10 02 8A 00 02 00 01 01 10 02 8A"
                         "00 03 00 01 01 10 02 8A 00 15 00 01 01 10 02 8A 00 04 00 01 01 10 02 8A"
                         "00 06 00 01 01 10 02 8A 00 09 00 01 01 10 02 8A 00 0A 00 01 01 10 02 8A");
        // After eight zero bytes, channel 1 and the recipient comes entry 2 with 0x0F = 15 bytes:
        // 5 for the features, 4 for the fragment's head, 4 for the character set and 2 for "hi".
        // The fragment's own length of 6 counts the last two parts. An empty entry 6 closes the
        // packet.
        QTest::newRow("7 message") << 7 << COscarPacketArgument(message)
                                   << snacFrame(
                                          "00 04 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"
                                          "03 37 37 37 00 02 00 0F 05 01 00 01 01 01 01 00 06 00 00 00 00"
                                          "68 69 00 06 00 00");
        QTest::newRow("8 grant") << 8 << id
                                 << snacFrame("00 13 00 1A 00 00 00 00 00 00 03 37 37 37 01 00 00 00 00");
        QTest::newRow("9 future grant")
            << 9 << id << snacFrame("00 13 00 14 00 00 00 00 00 00 03 37 37 37 00 00 00 00");
        // The text goes with its length, 0x0E = 14, in front and two zero bytes behind.
        QTest::newRow("10 auth request") << 10 << COscarPacketArgument(auth)
                                         << snacFrame("00 13 00 18 00 00 00 00 00 00 03 37 37 37 00 0E",
                                                "Please auth me" + fromHex("00 00"));
        // The argument is the session's own status number, 3, which is not the value sent, 0x13.
        QTest::newRow("11 status DND") << 11 << COscarPacketArgument(3)
                                       << snacFrame("00 01 00 1E 00 00 00 00 00 00 00 06 00 04 00 00 00 13");
        QTest::newRow("12 one buddy") << 12 << id << snacFrame("00 03 00 04 00 00 00 00 00 00 03 37 37 37");
        // Without an argument the packet names the whole roster, here "111" and "22", each with a
        // length byte.
        QTest::newRow("12 every buddy")
            << 12 << none << snacFrame("00 03 00 04 00 00 00 00 00 00 03 31 31 31 02 32 32");
        QTest::newRow("13 list request") << 13 << none << snacFrame("00 13 00 04 00 00 00 00 00 00");
        // The inner part has its low bytes first, unlike the frame around it: 39 30 00 00 is
        // 0x3039, the account 12345. The delete request below differs only in its last two words.
        QTest::newRow("14 offline request")
            << 14 << none
            << snacFrame("00 15 00 02 00 00 00 00 00 00 00 01 00 0A 08 00 39 30 00 00 3C 00 02 00");
        QTest::newRow("15 offline delete")
            << 15 << none
            << snacFrame("00 15 00 02 00 00 00 00 00 00 00 01 00 0A 08 00 39 30 00 00 3E 00 11 00");
        QTest::newRow("16 change start") << 16 << none << snacFrame("00 13 00 11 00 00 00 00 00 00");
        QTest::newRow("17 change end") << 17 << none << snacFrame("00 13 00 12 00 00 00 00 00 00");
        // The item asks for group 9, but the packet carries the default group 5. The data has 0x0A
        // = 10 bytes: 6 for the nick "Bo" and 4 for the empty entry 66, which the update and
        // delete packets do not have.
        QTest::newRow("18 add buddy")
            << 18 << COscarPacketArgument(buddyItem(9))
            << snacFrame("00 13 00 08 00 00 00 00 00 00 00 03 37 37 37 00 05 00 42 00 00 00 0A"
                         "01 31 00 02 42 6F 00 66 00 00");
        // Deleting keeps the group stored with the item, here 7, so the server can find the entry.
        QTest::newRow("19 delete buddy")
            << 19 << COscarPacketArgument(buddyItem(7))
            << snacFrame("00 13 00 0A 00 00 00 00 00 00 00 03 37 37 37 00 07 00 42 00 00 00 06"
                         "01 31 00 02 42 6F");
        // A group is sent with item 0 and type 1. Its C8 entry holds two member ids of two bytes
        // each, 4 bytes, which with the entry's head makes 8.
        QTest::newRow("20 update group")
            << 20 << COscarPacketArgument(group)
            << snacFrame("00 13 00 09 00 00 00 03 00 09 00 07 42 75 64 64 69 65 73 00 05 00 00 00 01 00 08"
                         "00 C8 00 04 00 01 00 02");
        QTest::newRow("20 update buddy")
            << 20 << COscarPacketArgument(buddyItem(5))
            << snacFrame("00 13 00 09 00 00 00 03 00 09 00 03 37 37 37 00 05 00 42 00 00 00 06"
                         "01 31 00 02 42 6F");
        QTest::newRow("21 activate list") << 21 << none << snacFrame("00 13 00 07 00 00 00 00 00 00");
    }
    void packetTypes()
    {
        QFETCH(int, type);
        QFETCH(COscarPacketArgument, argument);
        QFETCH(QByteArray, expected);
        m_session->cookie = COscarRawTlv(6, "COOKIE");
        m_session->defaultGroup.groupId = 5;
        m_session->roster.append(std::make_unique<COscarContact>(QStringLiteral("111")));
        m_session->roster.append(std::make_unique<COscarContact>(QStringLiteral("22")));
        // Matches the sequence number that frame() writes.
        m_session->flapSequence = 0x0100;
        m_session->SendPacket(type, argument);
        QTRY_COMPARE(m_server->received.toHex(' '), expected.toHex(' '));
        // The counter has moved by one, so the packet went out as a single frame.
        QCOMPARE(m_session->flapSequence, quint16(0x0101));
    }

    // These types cannot be built without their argument. Type 12 is not among them, as it then
    // means every buddy.
    void packetWithoutItsArgumentSendsNothing()
    {
        for (const int type : { 7, 8, 9, 10, 11, 18, 19, 20 })
            m_session->SendPacket(type);
        m_session->SendPacket(11, 7); // no such status
        // One past the last type, 21.
        m_session->SendPacket(22);
        // Set only now, so that the closing packet 17 has the expected number whatever the calls
        // before did to the counter.
        m_session->flapSequence = 0x0100;
        m_session->SendPacket(17);
        QTRY_COMPARE(m_server->received, snacFrame("00 13 00 12 00 00 00 00 00 00"));
    }

    void statusWords()
    {
        // OFFLINE is no status to send, and "away" in small letters is not recognized. Only DND
        // may reach the server.
        m_session->SetStatus("OFFLINE", "gone");
        m_session->SetStatus("away", QString());
        m_session->flapSequence = 0x0100;
        m_session->SetStatus("DND", "busy");
        QTRY_COMPARE(m_server->received, snacFrame("00 01 00 1E 00 00 00 00 00 00 00 06 00 04 00 00 00 13"));
    }

    // The cut leaves 2048 bytes for the whole entry, not for the text: 5 for the features, 2 + 2
    // for the fragment's head and 4 for the character set make 13, so 2035 characters of the 2100
    // remain.
    void longMessageIsCutToOneTlvOf2048Bytes()
    {
        QSignalSpy sent(m_session.get(), &CTransportSession::MessageSent);
        CMessage message;
        message.to = QStringLiteral("777");
        message.text = QString(2100, QLatin1Char('x'));
        m_session->SendMessage(message);
        const QList<QByteArray> frames = takeFrames(1);
        COscarSnac snac;
        QVERIFY(!frames.isEmpty());
        QVERIFY(COscarSnac::fromFrame(frames.first(), snac));
        // Passes over the eight-byte id, the channel, and the recipient "777" with its length
        // byte.
        snac.body.Skip(8 + 2 + 4);
        QCOMPARE(snac.body.GetWord(), quint16(2));
        QCOMPARE(snac.body.GetWord(), quint16(2048));
        snac.body.Skip(5 + 2);
        QCOMPARE(snac.body.GetWord(), quint16(2035 + 4)); // the text fragment's length
        snac.body.Skip(4);
        QCOMPARE(snac.body.GetBytes(2035), QByteArray(2035, 'x'));
        // The empty entry 6, type and length read as one number. Nothing may follow it.
        QCOMPARE(snac.body.GetDWord(), quint32(0x00060000));
        QCOMPARE(snac.body.remaining(), 0);
        QCOMPARE(sent.size(), 1);
        // The signal carries the message as it was given, not the cut text.
        QCOMPARE(sent.first().first().value<CMessage>().text, message.text);
    }

    void sequenceCounterWraps()
    {
        m_session->flapSequence = 0xFFFF;
        m_session->SendPacket(13);
        m_session->SendPacket(13);
        const QList<QByteArray> frames = takeFrames(2);
        QVERIFY(frames.size() >= 2);
        QCOMPARE(frames[0].mid(2, 2), fromHex("FF FF"));
        QCOMPARE(frames[1].mid(2, 2), fromHex("00 00"));
    }

    // Follows one edit at a time through its replies. A change starts with 13/11 and ends with
    // 13/12; in between the session waits for the server's 13/e before it sends the group's new
    // member list.
    void addThenRemoveInOneRun()
    {
        receiveList();
        QSignalSpy errors(m_session.get(), &CTransportSession::Error);

        m_session->AddContact(CTransportContact(QStringLiteral("777")));
        QList<QByteArray> frames = takeFrames(4);
        QCOMPARE(snacNames(frames), QStringList({ "3/4", "13/14", "13/11", "13/8" }));
        const COscarContact *added = m_session->contact("777");
        QVERIFY(added);
        // 0 is the group's own item number and 1 belongs to "111", so the new buddy needs another
        // one.
        QVERIFY(added->itemId != 0 && added->itemId != 1);
        QCOMPARE(added->groupId, quint16(5));
        // The id sits behind 16 bytes of headers, 5 of the name with its length and 2 of the
        // group.
        QCOMPARE(frames[3].mid(16 + 5 + 2, 2), wordBytes(added->itemId));

        // A refused change is reported and the exchange still goes on.
        m_server->send(snacFrame("00 13 00 0E 00 00 00 00 00 00 00 0E"));
        frames = takeFrames(1);
        QVERIFY(!frames.isEmpty());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().value<TSERROR>(), TsErrorContactListRefused);
        // The group must now list the old member 1 and the new item, even though the server
        // refused the buddy.
        const QByteArray members = fromHex("00 01") + wordBytes(added->itemId);
        QCOMPARE(frames[0],
            withSequence(
                snacFrame("00 13 00 09 00 00 00 03 00 09 00 07 42 75 64 64 69 65 73 00 05 00 00 00 01"
                          "00 08 00 C8 00 04",
                    members),
                frames[0]));
        // The default group and the entry in the list of groups have to agree, as both are checked
        // against the new members.
        QCOMPARE(m_session->defaultGroup.members.value, members);
        QVERIFY(!m_session->groups.isEmpty());
        QCOMPARE(m_session->groups.first()->members.value, members);

        m_server->send(snacFrame("00 13 00 0E 00 00 00 00 00 00 00 00"));
        QCOMPARE(snacNames(takeFrames(1)), QStringList({ "13/12" }));
        QCOMPARE(m_session->pendingEdit, 0);

        m_session->RemoveContact("777");
        frames = takeFrames(2);
        QCOMPARE(snacNames(frames), QStringList({ "13/11", "13/a" }));
        // The contact leaves the roster at once, before the server has confirmed the removal.
        QCOMPARE(m_session->rosterIds(), QStringList({ "111" }));
        // The flags 80 00 announce an extra block in front: its length, 6, and six bytes. Behind
        // it there is no result word. The session has to skip the block, so that the 6 is not
        // taken for a refusal, and then goes on with both remaining packets at once.
        m_server->send(snacFrame("00 13 00 0E 80 00 00 00 00 00 00 06 00 01 00 02 00 00"));
        frames = takeFrames(2);
        QCOMPARE(snacNames(frames), QStringList({ "13/9", "13/12" }));
        QVERIFY(frames[0].endsWith(fromHex("00 C8 00 02 00 01")));
        QCOMPARE(m_session->defaultGroup.members.value, fromHex("00 01"));
        QCOMPARE(errors.size(), 1);
    }

    void removingUnknownOrGrouplessContactSendsNothing()
    {
        // The list is complete and its packets are taken off, so a silent session here is not one
        // that is still waiting for its roster.
        receiveList();
        m_session->RemoveContact("nobody");
        m_session->itemGroups.insert("111", 9); // a group the list does not have
        m_session->RemoveContact("111");
        m_session->flapSequence = 0x0100;
        m_session->SendPacket(17);
        QTRY_COMPARE(m_server->received, snacFrame("00 13 00 12 00 00 00 00 00 00"));
        // A contact whose group cannot be found stays in the roster, in step with the server,
        // which was told nothing.
        QCOMPARE(m_session->rosterIds(), QStringList({ "111" }));
    }

    void renameUpdatesTheBuddy()
    {
        receiveList();
        CTransportContact renamed(QStringLiteral("111"));
        renamed.nick = QStringLiteral("Al");
        m_session->UpdateContact(renamed);
        m_session->UpdateContact(CTransportContact(QStringLiteral("nobody")));
        const QList<QByteArray> frames = takeFrames(1);
        QVERIFY(!frames.isEmpty());
        // The counter has moved on while the list was set up, so both sides are compared with
        // their sequence numbers blanked.
        QCOMPARE(withoutSequence(frames[0]),
            withoutSequence(snacFrame("00 13 00 09 00 00 00 03 00 09 00 03 31 31 31 00 05 00 01 00 00 00 06"
                                      "01 31 00 02 41 6C")));
        QCOMPARE(m_session->contact("111")->nick, QString("Al"));
    }

    void listGrowsOnlySoFar()
    {
        // Three parts of a list, 4,000 buddies each; the session keeps 10,000.
        for (int part = 0; part < 3; ++part) {
            // 0F A0 is 4000. An item takes 15 bytes, so a part has about 60,000 and fits the
            // frame's 16-bit length; all 12,000 items in one frame would not.
            QByteArray list = fromHex("00 0F A0");
            for (int i = 0; i < 4000; ++i) {
                // The ids run from 10000 to 21999, so the fixed length of 5 holds for all of them.
                list += fromHex("00 05") + QByteArray::number(10000 + part * 4000 + i);
                list += fromHex("00 05") + wordBytes(quint16(1 + part * 4000 + i)) + fromHex("00 00 00 00");
            }
            m_server->send(
                frame(2, fromHex("00 13 00 06 00 01 00 00 00 00") + list + fromHex("00 00 00 00")));
        }
        // Every part is answered with the same two packets, also the one that goes over the limit.
        QCOMPARE(snacNames(takeFrames(6)), QStringList({ "13/7", "15/2", "13/7", "15/2", "13/7", "15/2" }));
        QCOMPARE(m_session->roster.count(), 10000);
        // The last one kept is 10000 + 9999, halfway through the third part. No final part has
        // come, so the list does not count as complete.
        QCOMPARE(m_session->roster.at(9999)->id, QString("19999"));
        QVERIFY(!m_session->listComplete);
    }

    // The request carries a fixed text, as the call has no parameter for one.
    void authorizationRequests()
    {
        m_session->flapSequence = 0x0100;
        m_session->RequestAuth("777");
        m_session->RemoveAuth("777"); // OSCAR has nothing to send for it
        QTRY_COMPARE(m_server->received,
            snacFrame(
                "00 13 00 18 00 00 00 00 00 00 03 37 37 37 00 0E", "Please auth me" + fromHex("00 00")));
    }

private:
    // Gives the two bytes high byte first, as in the packets: 0x0102 becomes 01 02.
    static QByteArray wordBytes(quint16 value)
    {
        QByteArray bytes;
        bytes.append(char(value >> 8));
        bytes.append(char(value & 0xff));
        return bytes;
    }
    // The expected frame with the sequence number of the frame got.
    static QByteArray withSequence(QByteArray expected, const QByteArray &got)
    {
        expected.replace(2, 2, got.mid(2, 2));
        return expected;
    }
    // Sets the two sequence bytes to zero for comparisons in which the number does not matter.
    static QByteArray withoutSequence(QByteArray frame)
    {
        frame.replace(2, 2, QByteArray(2, '\0'));
        return frame;
    }
};

// A core application is enough here: the session and the listener need an event loop, but no GUI.
QTEST_GUILESS_MAIN(TestCTAOscarPackets)
#include "tst_ctaoscar_packets.moc"
