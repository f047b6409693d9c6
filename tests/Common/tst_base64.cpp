/*
 * Checks CBase64 against fixed texts, against Qt's own Base64 coder, and on input that is
 * malformed, empty or null. The two helpers use a fresh coder per call, so most cases are
 * independent of each other; the last case keeps one coder to show that no state leaks between
 * conversions. Slots ending in _data supply the rows for the slot of the same name.
 */
#include <QtTest>

#include "Common/base/Base64.h"

namespace
{

QString encoded(const QByteArray &bytes)
{
    CBase64 coder;
    return coder.Encode(bytes.constData(), int(bytes.size()));
}

// Decodes the way the details reader does: a fresh coder and a buffer of
// text length + 4 bytes. Returns the bytes written.
QByteArray decoded(const QByteArray &text)
{
    // The filler is not zero, so a byte that is counted but never written can show up in the
    // comparison.
    QByteArray buffer(text.size() + 4, '\x55');
    CBase64 coder;
    const unsigned n = coder.Decode(text.constData(), buffer.data());
    return buffer.left(int(n));
}

}

class TestBase64 : public QObject
{
    Q_OBJECT
private slots:
    void encode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("one byte") << QByteArray("a") << "YQ==";
        QTest::newRow("two bytes") << QByteArray("ab") << "YWI=";
        QTest::newRow("three bytes, no padding") << QByteArray("abc") << "YWJj";
        // The length is given because the literal starts with a zero byte. The bits 000000 001111
        // 111110 000000 are 0, 15, 62 and 0: A, P, + and A.
        QTest::newRow("zero and high bytes") << QByteArray("\x00\xff\x80", 3) << "AP+A";
    }
    void encode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(encoded(bytes), text);
    }

    void agreesWithStandardCoderOnEveryByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, char(b));
            QCOMPARE(encoded(one), QString::fromLatin1(one.toBase64()));
            QCOMPARE(decoded(one.toBase64()), one);
            all += one;
        }
        // 256 bytes are 85 groups of three and one byte over, so this long run also ends in
        // padding.
        QCOMPARE(encoded(all), QString::fromLatin1(all.toBase64()));
        QCOMPARE(decoded(all.toBase64()), all);
    }

    void agreesWithStandardCoderOnRandomBuffers()
    {
        // The fixed seed gives the same buffers in each run, so a failure can be repeated. Lengths
        // run from 0 to 199.
        QRandomGenerator random(20240229);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes(int(random.bounded(200)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            const QString text = encoded(bytes);
            QCOMPARE(text, QString::fromLatin1(bytes.toBase64()));
            QCOMPARE(decoded(text.toLatin1()), bytes);
            QCOMPARE(decoded(bytes.toBase64(QByteArray::OmitTrailingEquals)), bytes);
        }
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("padding left out") << QByteArray("YWI") << QByteArray("ab");
        QTest::newRow("padding in the middle is skipped") << QByteArray("YW=Jj") << QByteArray("abc");
        // Two characters carry 12 bits: eight make the byte and the other four are dropped.
        QTest::newRow("two characters give one byte") << QByteArray("YW") << QByteArray("a");
        // 0xD1 without its high bit is 0x51, the letter Q, so this reads as YQ==.
        QTest::newRow("high bit dropped") << QByteArray("Y\xD1==") << QByteArray("a");
        // A character outside the alphabet makes the whole result 0 bytes, even after a complete
        // group.
        QTest::newRow("line feed") << QByteArray("YWJj\nYWJj") << QByteArray();
        QTest::newRow("blank") << QByteArray("YW Jj") << QByteArray();
        QTest::newRow("url-safe alphabet") << QByteArray("A-_A") << QByteArray();
        QTest::newRow("only padding") << QByteArray("====") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void decode()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(decoded(text), bytes);
    }

    void failureKeepsWhatWasWrittenAndClearsTheRest()
    {
        QByteArray buffer(12, 'x');
        CBase64 coder;
        QCOMPARE(coder.Decode("YWJj!YWJj", buffer.data()), 0u);
        // Three bytes were written before the bad character. The clearing reaches text length + 1,
        // here 10 bytes, so the last two keep their filler.
        QCOMPARE(buffer, QByteArray("abc\0\0\0\0\0\0\0xx", 12));

        QByteArray untouched(4, 'x');
        QCOMPARE(CBase64().Decode("", untouched.data()), 0u);
        QCOMPARE(untouched, QByteArray("xxxx"));

        QByteArray cleared(6, 'x');
        QCOMPARE(CBase64().Decode("====", cleared.data()), 0u);
        // Four characters clear five bytes, by the same rule of length + 1; the empty text above
        // clears none.
        QCOMPARE(cleared, QByteArray("\0\0\0\0\0x", 6));
    }

    void nullArgumentsFailSoftly()
    {
        char buffer[8] = {};
        CBase64 coder;
        QVERIFY(coder.Encode(nullptr, 3).isEmpty());
        QCOMPARE(coder.Decode(nullptr, buffer), 0u);
        QCOMPARE(coder.Decode("YWJj", nullptr), 0u);
    }

    void reusedCoderStartsEachConversionClean()
    {
        CBase64 coder;
        char buffer[16];
        // Six characters are 36 bits: four bytes and 4 bits that must not run into the next call.
        QCOMPARE(coder.Decode("YWJjZA", buffer), 4u); // leaves 4 bits over
        QCOMPARE(coder.Decode("YWJj", buffer), 3u);
        QCOMPARE(QByteArray(buffer, 3), QByteArray("abc"));
        QCOMPARE(coder.Encode("a", 1), QStringLiteral("YQ=="));
        QCOMPARE(coder.Encode("abc", 3), QStringLiteral("YWJj"));
    }
};

QTEST_GUILESS_MAIN(TestBase64)
#include "tst_base64.moc"
