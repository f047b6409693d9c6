/*
 * Runs two separate MD5 interfaces, one on MD5_CTX and one on md5_state_t, over the same inputs
 * and compares both with known digests. msnDigest and yahooDigest wrap the order each needs:
 * initialise, add the pieces, then finish. A digest depends on the bytes and not on how they are
 * cut, so an input is fed whole and in random pieces. The remaining tests look at the bit
 * counters, at lengths that add nothing and at what a context holds after the end.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "transports/MD5.h"

namespace
{

// Repeatable bytes starting 3, 10, 17; as 7 is odd, the sequence repeats only after 256 bytes.
// Digests in the table belong to exactly this formula, so changing it means computing them anew.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xff);
    return bytes;
}

// Cut points from a fixed seed: pieces of 0 to 70 bytes, empty ones
// included, so block and padding boundaries fall inside and between them.
QList<QByteArray> randomPieces(const QByteArray &bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size();) {
        // bounded(71) yields 0 to 70, and qMin keeps the last piece within the input. A piece of 0
        // leaves the position unchanged and the loop draws again. Empty input gives an empty list,
        // so its digest is then taken without a single update call.
        const qsizetype size = qMin<qsizetype>(random.bounded(71), bytes.size() - at);
        pieces.append(bytes.mid(at, size));
        at += size;
    }
    return pieces;
}

QByteArray hex(const unsigned char digest[16])
{
    return QByteArray(reinterpret_cast<const char *>(digest), 16).toHex();
}

QByteArray msnDigest(const QList<QByteArray> &pieces)
{
    MD5_CTX context;
    MD5Init(&context);
    for (const QByteArray &piece : pieces)
        MD5Update(
            &context, reinterpret_cast<const unsigned char *>(piece.constData()), unsigned(piece.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    return hex(digest);
}

QByteArray yahooDigest(const QList<QByteArray> &pieces)
{
    md5_state_t state;
    md5_init(&state);
    for (const QByteArray &piece : pieces)
        md5_append(&state, reinterpret_cast<const md5_byte_t *>(piece.constData()), int(piece.size()));
    md5_byte_t digest[16];
    md5_finish(&state, digest);
    return hex(digest);
}

} // namespace

class TestMD5 : public QObject
{
    Q_OBJECT
private slots:
    void digests_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        // The test suite of RFC 1321.
        QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest")
            << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("digits") << QByteArray("1234567890").repeated(8)
                                << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
        // Around the padding boundaries; digests from another implementation.
        QTest::newRow("55") << pattern(55) << QByteArray("52c0e574e1198de5fe3f8f11440dcb1b");
        // MD5 pads with a 0x80 byte and an 8-byte length. With these, 55 bytes fill a 64-byte
        // block exactly, while 56 push the length into a second block.
        QTest::newRow("56") << pattern(56) << QByteArray("46c9907fc908ee68b1e7b8e71286a518");
        QTest::newRow("63") << pattern(63) << QByteArray("a62f6d59e837867693f042f5b8f5a236");
        QTest::newRow("64") << pattern(64) << QByteArray("7160b8fb5e9e4023d549c3971fbaeead");
        QTest::newRow("65") << pattern(65) << QByteArray("70bd662e7aefbda85a0f7244167b7897");
        QTest::newRow("1000") << pattern(1000) << QByteArray("10046f077f2082ac19676b8079f1cb1a");
    }
    void digests()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        QCOMPARE(msnDigest({ input }), digest);
        QCOMPARE(yahooDigest({ input }), digest);
        for (quint32 seed = 1; seed <= 5; ++seed) {
            const QList<QByteArray> pieces = randomPieces(input, seed);
            QCOMPARE(msnDigest(pieces), digest);
            QCOMPARE(yahooDigest(pieces), digest);
        }
    }

    void bitCountCarriesIntoTheHighWord()
    {
        MD5_CTX context;
        MD5Init(&context);
        // The count is in bits, low word first. Presetting it to 2^32 - 8 avoids hashing half a
        // gigabyte: the 16 bits added next leave 8 in the low word and carry 1 into the high one.
        context.count[0] = 0xfffffff8u;
        MD5Update(&context, reinterpret_cast<const unsigned char *>("ab"), 2);
        QCOMPARE(context.count[0], 8u);
        QCOMPARE(context.count[1], 1u);
    }

    void emptyAndNegativeCountsAbsorbNothing()
    {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>("abc");
        md5_state_t state;
        md5_init(&state);
        for (const int count : { 0, -1, -1000 })
            md5_append(&state, bytes, count);
        QCOMPARE(state.count[0], 0u);
        // The state must still be fresh after the ignored calls, so adding these bytes gives the
        // plain digest of "abc".
        md5_append(&state, bytes, 3);
        md5_byte_t digest[16];
        md5_finish(&state, digest);
        QCOMPARE(hex(digest), QByteArray("900150983cd24fb0d6963f7d28e17f72"));

        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, bytes, 0);
        QCOMPARE(context.count[0], 0u);
    }

    void finalClearsTheContextAndFinishDoesNot()
    {
        const unsigned char *secret = reinterpret_cast<const unsigned char *>("secret");
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, secret, 6);
        unsigned char digest[16];
        MD5Final(digest, &context);
        QCOMPARE(context.count[0], 0u);
        QCOMPARE(context.count[1], 0u);
        // Nothing of the secret is left: the context digests as empty.
        MD5Final(digest, &context);
        // A context merely filled with zeros would not give this digest, since MD5 starts from
        // nonzero chaining values.
        QCOMPARE(hex(digest), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));

        md5_state_t state;
        md5_init(&state);
        md5_append(&state, secret, 6);
        md5_byte_t first[16];
        md5_byte_t second[16];
        md5_finish(&state, first);
        // 6 bytes are 48 bits: the padding is not counted, and the state can be finished again.
        // Starting a new digest on it takes another md5_init.
        QCOMPARE(state.count[0], 48u);
        md5_finish(&state, second);
        QCOMPARE(hex(second), hex(first));
    }
};

QTEST_GUILESS_MAIN(TestMD5)
#include "tst_md5.moc"
