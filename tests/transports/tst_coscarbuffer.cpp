/*
 * Pins down the byte layout of the OSCAR protocol at several levels: numbers, strings and TLVs in
 * COscarBuffer, then the length of a frame, the SNAC header inside it and the hex dump of raw
 * bytes. The buffer has separate write and read positions, so a test can put values and get them
 * back from the same object, or start from given bytes and read them. Reads past the end stop
 * there and set overrun, puts stop at the capacity, and a frame that is not complete has the
 * length -1.
 */
#include <QtTest>
#include <functional>

#include "transports/COscarBuffer.h"
#include "transports/COscarFrame.h"

namespace
{

// Spaces only group the bytes for the reader and are taken out before decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// One row of the table: put writes into a fresh buffer, expected is the result in hex, and name
// tells which row failed.
struct PutCase {
    const char *name;
    std::function<void(COscarBuffer &)> put;
    const char *expected;
};

} // namespace

class TestCOscarBuffer : public QObject
{
    Q_OBJECT
private slots:
    void putsWriteTheWireBytes()
    {
        // Big-endian is the default and LE marks the exceptions. An empty BString writes nothing
        // at all, while an empty WString still writes its length 00 00. The one-byte length of a
        // BString wraps: 257 becomes 1, and one x follows, so length and text still agree. Latin-1
        // text in a TLV takes one byte per character.
        const PutCase cases[] = {
            { "byte", [](COscarBuffer &b) { b.PutByte(0xAB); }, "AB" },
            { "word BE", [](COscarBuffer &b) { b.PutWord(0x1234); }, "12 34" },
            { "word LE", [](COscarBuffer &b) { b.PutWordLE(0x1234); }, "34 12" },
            { "dword BE", [](COscarBuffer &b) { b.PutDWord(1); }, "00 00 00 01" },
            { "dword LE", [](COscarBuffer &b) { b.PutDWordLE(0x01020304); }, "04 03 02 01" },
            { "bytes reversed", [](COscarBuffer &b) { b.PutBytes("\x01\x02\x03", 3, true); }, "03 02 01" },
            { "empty BString", [](COscarBuffer &b) { b.PutBString(""); }, "" },
            { "BString", [](COscarBuffer &b) { b.PutBString("ab"); }, "02 61 62" },
            { "BString of 257 bytes", [](COscarBuffer &b) { b.PutBString(QByteArray(257, 'x')); }, "01 78" },
            { "empty WString", [](COscarBuffer &b) { b.PutWString(""); }, "00 00" },
            { "WString", [](COscarBuffer &b) { b.PutWString("ab"); }, "00 02 61 62" },
            { "TLV", [](COscarBuffer &b) { b.PutTlv(COscarTlv(0x0F, "en")); }, "00 0F 00 02 65 6E" },
            { "TLV of Latin-1 text",
                [](COscarBuffer &b) { b.PutTlv(COscarTlv(1, QStringLiteral("\u00e9"))); }, "00 01 00 01 E9" },
            { "raw TLV", [](COscarBuffer &b) { b.PutRawTlv(COscarRawTlv(6, hex("00 00 00 13"))); },
                "00 06 00 04 00 00 00 13" },
        };
        for (const PutCase &c : cases) {
            COscarBuffer buffer;
            c.put(buffer);
            QVERIFY2(buffer.bytes() == hex(c.expected), c.name);
            QCOMPARE(buffer.writePos(), int(hex(c.expected).size()));
        }
    }

    void getsReadWhatPutsWrote()
    {
        COscarBuffer buffer;
        // The bytes carry no mark of their type, so the gets below must follow the puts in the
        // same order, width and byte order.
        buffer.PutByte(0x7F);
        buffer.PutWord(0xBEEF);
        buffer.PutWordLE(0xBEEF);
        buffer.PutDWord(0x01020304);
        buffer.PutDWordLE(0x01020304);
        buffer.PutBString("name");
        buffer.PutWString("wide");
        QCOMPARE(buffer.GetByte(), quint8(0x7F));
        QCOMPARE(buffer.GetWord(), quint16(0xBEEF));
        QCOMPARE(buffer.GetWordLE(), quint16(0xBEEF));
        QCOMPARE(buffer.GetDWord(), quint32(0x01020304));
        QCOMPARE(buffer.GetDWordLE(), quint32(0x01020304));
        QCOMPARE(buffer.GetBString(), QByteArray("name"));
        QCOMPARE(buffer.GetWString(), QByteArray("wide"));
        // Numbers take 13 bytes, the BString 5 and the WString 6; all 24 must be used up without
        // an overrun.
        QCOMPARE(buffer.remaining(), 0);
        QVERIFY(!buffer.overrun());
    }

    void stringsAndTlvsOfNoLength()
    {
        // Read in turn, 00 is an empty BString, 00 00 an empty WString, and then come three TLVs
        // of types 7, 9 and 8 with lengths 0, 5 and 1.
        COscarBuffer buffer(hex("00 00 00 00 07 00 00 00 09 00 05 61 62 00 63 64 00 08 00 01 00"));
        QVERIFY(buffer.GetBString().isEmpty());
        QVERIFY(buffer.GetWString().isEmpty());
        COscarTlv tlv(3, "kept");
        buffer.GetTlv(tlv); // type 7, length 0: the record stays as it was
        QCOMPARE(tlv.type, quint16(3));
        QCOMPARE(tlv.value, QString("kept"));
        buffer.GetTlv(tlv); // a zero byte inside ends the text
        QCOMPARE(tlv.type, quint16(9));
        QCOMPARE(tlv.value, QString("ab"));
        // Finding type 8 next shows that the text TLV used up all 5 bytes of its value, including
        // the two behind the zero byte.
        COscarRawTlv raw;
        buffer.GetRawTlv(raw); // raw TLVs keep every byte, zeros included
        QCOMPARE(raw.type, quint16(8));
        QCOMPARE(raw.value, QByteArray(1, '\0'));
        QVERIFY(!buffer.overrun());
    }

    void readsPastTheEndYieldNothingAndStopAtTheEnd()
    {
        struct Case {
            const char *name;
            const char *bytes;
            std::function<bool(COscarBuffer &)> read; // true when the value is the empty one
        };
        // A number comes back as 0 even if some of its bytes are there: 12 34 read as a dword
        // gives 0. Strings and TLVs give what is left: a BString that claims 10 bytes with 3
        // remaining returns "abc".
        const Case cases[] = {
            { "dword of 2 bytes", "12 34", [](COscarBuffer &b) { return b.GetDWord() == 0; } },
            { "word of 1 byte", "12", [](COscarBuffer &b) { return b.GetWordLE() == 0; } },
            { "byte of none", "", [](COscarBuffer &b) { return b.GetByte() == 0; } },
            { "BString longer than the rest", "0A 61 62 63",
                [](COscarBuffer &b) { return b.GetBString() == "abc"; } },
            { "WString longer than the rest", "00 0A 61",
                [](COscarBuffer &b) { return b.GetWString() == "a"; } },
            { "TLV longer than the rest", "00 01 00 09 61",
                [](COscarBuffer &b) {
                    COscarRawTlv tlv;
                    b.GetRawTlv(tlv);
                    return tlv.value == "a";
                } },
            { "skip past the end", "01 02",
                [](COscarBuffer &b) {
                    b.Skip(5);
                    return true;
                } },
        };
        for (const Case &c : cases) {
            COscarBuffer buffer(hex(c.bytes));
            QVERIFY2(c.read(buffer), c.name);
            QVERIFY2(buffer.overrun(), c.name);
            // The failed read moves the position to the end, so the next read gives 0 as well and
            // not leftover bytes.
            QVERIFY2(buffer.readPos() == buffer.writePos(), c.name);
            QVERIFY2(buffer.GetWord() == 0, c.name);
        }
    }

    void oversizedTlvIsCutAndReadOver()
    {
        COscarBuffer buffer;
        // Built from single puts, to get a TLV on the wire with a value longer than MaxValue.
        buffer.PutWord(0x0C);
        buffer.PutWord(3000);
        buffer.PutBytes(QByteArray(3000, 'v'));
        buffer.PutWord(0xBEEF);
        COscarRawTlv tlv;
        buffer.GetRawTlv(tlv);
        QCOMPARE(tlv.length(), quint16(COscarRawTlv::MaxValue));
        // All 3000 value bytes must be passed over although fewer are kept; otherwise this word
        // would come from the middle of the value.
        QCOMPARE(buffer.GetWord(), quint16(0xBEEF));
        QVERIFY(!buffer.overrun());

        // A full record takes no further word; removing keeps the others.
        tlv.AppendWord(0x1234);
        QCOMPARE(tlv.length(), quint16(COscarRawTlv::MaxValue));
        // The value holds the words 1 and 2; with 3 appended and 1 removed, 2 and 3 remain in
        // order.
        COscarRawTlv members(0xC8, hex("00 01 00 02 00 01"));
        members.AppendWord(3);
        members.RemoveWord(1);
        QCOMPARE(members.value, hex("00 02 00 03"));
    }

    void putsStopAtTheCapacity()
    {
        COscarBuffer buffer;
        buffer.PutBytes(QByteArray(COscarBuffer::Capacity - 1, 'x'));
        // One byte of room is left, so the high byte 12 still goes in and 34 is dropped. A put can
        // thus be cut in the middle of a value.
        buffer.PutWord(0x1234);
        QCOMPARE(buffer.writePos(), COscarBuffer::Capacity);
        QCOMPARE(buffer.bytes().back(), char(0x12));
    }

    // A frame is 6 header bytes plus the big-endian count in bytes 4 and 5, and the result is -1
    // until that many are there. Ten bytes saying 8 would need 14, so they give -1. Nine bytes
    // saying 1 give 7, and the last two belong to the next frame.
    void frameLengthRule_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("length");
        QTest::newRow("5 bytes") << hex("2A 02 00 01 00") << -1;
        QTest::newRow("6-byte frame of length 0") << hex("2A 04 00 01 00 00") << 6;
        QTest::newRow("10 bytes saying 8") << hex("2A 02 00 01 00 08 01 02 03 04") << -1;
        QTest::newRow("exactly one frame") << hex("2A 02 00 01 00 02 01 02") << 8;
        QTest::newRow("a frame and more") << hex("2A 02 00 01 00 01 01 2A 02") << 7;
        QTest::newRow("start byte not looked at") << hex("00 02 00 01 00 00") << 6;
        // 65535 + 6 = 65541 needs more than 16 bits. Cut to 16 bits it would be 5 and look like a
        // frame that is all there.
        QTest::newRow("longest frame, not all there") << hex("2A 02 00 01 FF FF") << -1;
    }
    void frameLengthRule()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, length);
        QCOMPARE(oscarFrameLength(buffer), length);
    }

    void snacHeaderInHostOrder()
    {
        COscarSnac snac;
        // The length 00 0C counts the 10 bytes of the SNAC header and the 2 of the body, but not
        // the 6 bytes in front.
        QVERIFY(COscarSnac::fromFrame(hex("2A 02 12 34 00 0C 00 13 00 06 80 00 00 03 00 09 AB CD"), snac));
        QCOMPARE(snac.sequence, quint16(0x1234));
        QCOMPARE(snac.length, quint16(12));
        QCOMPARE(snac.family, quint16(0x13));
        QCOMPARE(snac.subtype, quint16(6));
        QCOMPARE(snac.flags, quint16(0x8000));
        QCOMPARE(snac.requestId, quint32(0x30009));
        QCOMPARE(snac.body.GetWord(), quint16(0xABCD));
        // A length of 4 cannot hold the 10-byte SNAC header, so the frame is refused even though
        // it is complete.
        QVERIFY(!COscarSnac::fromFrame(hex("2A 02 00 00 00 04 00 13 00 06"), snac));

        // toFrame works out the length itself, 10 + 2 = 12, while the sequence has to be set
        // beforehand. Flags not set go out as 00 00.
        COscarSnac outgoing(0x13, 9, 0x30009);
        outgoing.sequence = 7;
        outgoing.body.PutWord(1);
        QCOMPARE(outgoing.toFrame(), hex("2A 02 00 07 00 0C 00 13 00 09 00 00 00 03 00 09 00 01"));
    }

    void hexDump_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("dump");
        const QByteArray alphabet("ABCDEFGHIJKLMNOPQ");
        QTest::newRow("none") << QByteArray() << QString();
        // The literal is split because \x takes in every hex digit that follows, and B to F are
        // hex digits. The byte 01 is shown as a dot.
        QTest::newRow("15 bytes, one below 0x20") << QByteArray("\x01"
                                                                "BCDEFGHIJKLMNO")
                                                  << QString(" 01 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F "
                                                         + QString(8, ' ') + ".BCDEFGHIJKLMNO\r\n");
        QTest::newRow("16 bytes") << alphabet.left(16)
                                  << QString(" 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50     "
                                             "ABCDEFGHIJKLMNOP\r\n");
        // The 17th byte starts a second row: 4 columns of hex, 65 blanks and the Q make 70. The
        // text of a short row therefore ends at the right edge and does not start below the text
        // above it.
        QTest::newRow("17 bytes") << alphabet
                                  << QString(" 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50     "
                                             "ABCDEFGHIJKLMNOP\r\n"
                                             " 51 "
                                         + QString(65, ' ') + "Q\r\n");
    }
    void hexDump()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, dump);
        QCOMPARE(oscarHexDump(bytes), dump);
        // The dump ends with a line break, so the empty last part is skipped. A full row has 49
        // columns of hex, 5 blanks and 16 of text, and shorter rows are filled up to the same 70.
        for (const QString &line : dump.split("\r\n", Qt::SkipEmptyParts))
            QCOMPARE(line.size(), 70);
    }
};

QTEST_GUILESS_MAIN(TestCOscarBuffer)
#include "tst_coscarbuffer.moc"
