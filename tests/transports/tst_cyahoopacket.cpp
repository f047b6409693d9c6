/*
 * Checks the Yahoo packet class in both directions against bytes written out by hand. A packet is
 * a 20-byte header followed by fields, each a decimal key and a value, both ended by the bytes C0
 * 80. Packets built with AddField go through Serialize and Dump, while Parse reads bytes back into
 * the public members that the tests inspect. Each test makes its own packets, so their order does
 * not matter.
 */
#include <QtTest>

#include "transports/CYahooPacket.h"

namespace
{

// The 28 bytes of AUTH {1 = bob}.
const QByteArray authBob("YMSG\x09\x00\x00\x00\x00\x08\x00\x57\x00\x00\x00\x00\x00\x00\x00\x00"
                         "1\xc0\x80"
                         "bob\xc0\x80",
    28);

// Wraps a body, well formed or not, in a service 6 header whose length is right, so the outcome of
// Parse depends on the fields alone. The length is stored high byte first: the 10,005-byte body of
// the 10,000-digit row gives 0x27 and 0x15. A body must stay below 65,536 bytes, since higher bits
// are lost.
QByteArray withBody(const QByteArray &body)
{
    // The size is given because the header holds NUL bytes, at which the one-argument constructor
    // would stop.
    QByteArray bytes("YMSG\x09\x00\x00\x00\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    bytes[8] = char(body.size() >> 8);
    bytes[9] = char(body.size() & 0xff);
    return bytes + body;
}

} // namespace

class TestCYahooPacket : public QObject
{
    Q_OBJECT
private slots:
    void serializesTheWireFormat()
    {
        CYahooPacket packet(YahooServiceAuth, 0, 0);
        packet.AddField(1, "bob");
        QCOMPARE(packet.BodyLength(), 8);
        QCOMPARE(packet.Serialize(), authBob);

        CYahooPacket message(YahooServiceMessage, 0x5A55AA56, 0x01020304);
        message.AddField(1, "me");
        message.AddField(14, QByteArray("hi\0there", 8)); // goes out up to the NUL
        message.AddField(5, QByteArray());
        // Each field costs its key digits, its value and 4 separator bytes. The sum is 20, the
        // 0x14 in the header below.
        QCOMPARE(message.BodyLength(), 1 + 2 + 4 + 2 + 2 + 4 + 1 + 0 + 4);
        QCOMPARE(message.Serialize(),
            QByteArray("YMSG\x09\x00\x00\x00\x00\x14\x00\x06\x5a\x55\xaa\x56\x01\x02\x03\x04", 20)
                + "1\xc0\x80me\xc0\x80"
                  "14\xc0\x80hi\xc0\x80"
                  "5\xc0\x80\xc0\x80");
    }

    void aBodyPastSixteenBitsIsNotWritten()
    {
        CYahooPacket packet(YahooServiceMessage);
        // The key 14 and two separators take 6 bytes, so this body is exactly 65,535 bytes, the
        // largest a 16-bit length can state. The empty field added afterwards costs 5 more, and
        // Serialize then returns nothing instead of a length wrapped to 4.
        packet.AddField(14, QByteArray(0xffff - 6, 'x'));
        QCOMPARE(packet.BodyLength(), 0xffff);
        QCOMPARE(packet.Serialize().size(), 20 + 0xffff);
        packet.AddField(1, "");
        QVERIFY(packet.Serialize().isEmpty());
    }

    void parsesWhatItWrites()
    {
        CYahooPacket packet;
        QVERIFY(packet.Parse(authBob, false));
        QCOMPARE(packet.m_nService, 87);
        QCOMPARE(packet.m_nStatus, 0);
        QCOMPARE(packet.m_nSessionId, 0);
        QCOMPARE(packet.m_lstFields.size(), 1);
        QCOMPARE(packet.GetField(1), std::optional<QByteArray>("bob"));
        QCOMPARE(packet.GetField(2), std::nullopt);

        QVERIFY(!packet.Parse(authBob.left(27), false));
        // A failed parse also drops the fields left from the earlier success.
        QVERIFY(packet.m_lstFields.isEmpty());
        QVERIFY(!packet.Parse(authBob + 'x', false));
        // With true as the second argument the header alone is enough, although its length still
        // announces 8 bytes of body.
        QVERIFY(packet.Parse(authBob.left(20), true));
        QCOMPARE(packet.m_nService, 87);
        QVERIFY(packet.m_lstFields.isEmpty());
        QVERIFY(!packet.Parse(authBob.left(19), true));

        // Status words at the top of the range come back as the same bits.
        CYahooPacket high(YahooServiceLogon, int(0xfffffffe), int(0x80000000));
        QVERIFY(packet.Parse(high.Serialize(), false));
        QCOMPARE(quint32(packet.m_nStatus), 0xfffffffeu);
        QCOMPARE(quint32(packet.m_nSessionId), 0x80000000u);
    }

    void parsesFields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QByteArray>("fields"); // key=value, one per field
        QTest::newRow("two equal keys") << QByteArray("7\xc0\x80one\xc0\x80"
                                                      "7\xc0\x80two\xc0\x80")
                                        << true << QByteArray("7=one 7=two");
        QTest::newRow("empty value") << QByteArray("5\xc0\x80\xc0\x80") << true << QByteArray("5=");
        QTest::newRow("empty body") << QByteArray() << true << QByteArray("");
        // A key is read from its leading digits; without them, or past the int range, it becomes 0
        // and the field is still kept.
        QTest::newRow("key with letters after digits")
            << QByteArray("12ab\xc0\x80x\xc0\x80") << true << QByteArray("12=x");
        QTest::newRow("key not a number") << QByteArray("ab\xc0\x80x\xc0\x80") << true << QByteArray("0=x");
        QTest::newRow("key with a sign") << QByteArray("-5\xc0\x80x\xc0\x80") << true << QByteArray("0=x");
        QTest::newRow("key past an int")
            << QByteArray("2147483648\xc0\x80x\xc0\x80") << true << QByteArray("0=x");
        QTest::newRow("largest key") << QByteArray("2147483647\xc0\x80x\xc0\x80") << true
                                     << QByteArray("2147483647=x");
        QTest::newRow("10,000 digits")
            << QByteArray(10000, '9') + "\xc0\x80x\xc0\x80" << true << QByteArray("0=x");
        QTest::newRow("leading zeros")
            << QByteArray(200, '0') + "14\xc0\x80x\xc0\x80" << true << QByteArray("14=x");
        QTest::newRow("value without its separator")
            << QByteArray("14\xc0\x80hello") << false << QByteArray("");
        // The first field here is complete, yet the refused packet must end up with no fields.
        QTest::newRow("key without its separator") << QByteArray("4\xc0\x80x\xc0\x80"
                                                                 "14")
                                                   << false << QByteArray("");
        QTest::newRow("half a separator") << QByteArray("4\xc0\x80x\xc0") << false << QByteArray("");
        QTest::newRow("8-bit value") << QByteArray("14\xc0\x80\xe4\xff\x01\xc0\x80") << true
                                     << QByteArray("14=\xe4\xff\x01");
    }
    void parsesFields()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, parses);
        CYahooPacket packet;
        QCOMPARE(packet.Parse(withBody(body), false), parses);
        QByteArrayList fields;
        for (const auto &field : packet.m_lstFields)
            fields << QByteArray::number(field.first) + '=' + field.second;
        QTEST(fields.join(' '), "fields");
        QCOMPARE(packet.m_nService, 6);
        // GetField returns the first match: with two fields of key 7 it gives "one". The guard
        // keeps constFirst off an empty list.
        if (parses && !body.isEmpty())
            QCOMPARE(packet.GetField(packet.m_lstFields.constFirst().first),
                packet.m_lstFields.constFirst().second);
    }

    void dump()
    {
        CYahooPacket packet(YahooServiceMessage, 0x5A55AA56, 0);
        packet.AddField(4, "bob");
        packet.AddField(14, "say \"hi\"");
        QCOMPARE(packet.Dump(),
            QStringLiteral("Service:0006(YAHOO_SERVICE_MESSAGE); Status:5A55AA56; ID:00000000;\n{\n"
                           "Key = 4; Value = \"bob\"\n"
                           "Key = 14; Value = \"say \"hi\"\"\n"
                           "}\n"));
        // 500 is 0x01F4 and has no name, so the parentheses stay empty; -1 prints as its unsigned
        // bits.
        const CYahooPacket unknown(500, -1, 7);
        QCOMPARE(unknown.Dump(), QStringLiteral("Service:01F4(); Status:FFFFFFFF; ID:00000007;\n{\n}\n"));
    }

    void dumpMasksTheLoginAnswers()
    {
        CYahooPacket packet(YahooServiceAuthResp, 0, 0);
        packet.AddField(0, "alice");
        packet.AddField(6, "b4wHSIIKD4XA9S62O7Nt4w--");
        packet.AddField(96, "ewG4RH5DA5TkToSnKCuB0g--");
        packet.AddField(1, "alice");
        const QString text = packet.Dump();
        QVERIFY(text.contains("Key = 6; Value = \"********\"\n"));
        QVERIFY(text.contains("Key = 96; Value = \"********\"\n"));
        // Looking for the first four characters also catches a mask that leaves the start
        // readable.
        QVERIFY(!text.contains("b4wH"));
        QVERIFY(!text.contains("ewG4"));
        QVERIFY(text.contains("Key = 0; Value = \"alice\""));
    }

    void names()
    {
        QCOMPARE(yahooServiceName(0), QStringLiteral("YAHOO_SERVICE_UNKNOWN"));
        QCOMPARE(yahooServiceName(87), QStringLiteral("YAHOO_SERVICE_AUTH"));
        QCOMPARE(yahooServiceName(132), QStringLiteral("YAHOO_SERVICE_REMBUDDY"));
        // Unnamed services give an empty string, not the UNKNOWN that belongs to 0, whereas
        // yahooAwayName falls back to Online.
        QCOMPARE(yahooServiceName(21), QString());
        QCOMPARE(yahooServiceName(-1), QString());
        QCOMPARE(yahooAwayName(1), QStringLiteral("Be Right Back"));
        QCOMPARE(yahooAwayName(9), QStringLiteral("Stepped Out"));
        QCOMPARE(yahooAwayName(12), QStringLiteral("Invisible"));
        QCOMPARE(yahooAwayName(0), QStringLiteral("Online"));
        QCOMPARE(yahooAwayName(10), QStringLiteral("Online"));
    }
};

QTEST_GUILESS_MAIN(TestCYahooPacket)
#include "tst_cyahoopacket.moc"
