/*
 * Checks that sha1Hex() gives the SHA-1 of a text as 40 lower-case hex digits, by comparing it
 * with fixed digests for short, long and non-ASCII texts.
 */
#include <QtTest>

#include "jabber/types/Sha1.h"

class TestSha1 : public QObject
{
    Q_OBJECT
private slots:
    void digest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << ""
                               << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
        QTest::newRow("abc") << "abc"
                             << "a9993e364706816aba3e25717850c26c9cd0d89d";
        // 56 characters: the padding needs a second block.
        QTest::newRow("two blocks") << "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"
                                    << "84983e441c3bd26ebaae4aa1f95129e5e54670f1";
        // Covers an input that runs over thousands of blocks.
        QTest::newRow("million a") << QString(1000000, QLatin1Char('a'))
                                   << "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
        QTest::newRow("login digest") << "3EE948B0Calli0pe"
                                      << "48fc78be9ec8f86d8ce1c39c320c97c21d62334d";
        // Servers hash the UTF-8 bytes of a password.
        QTest::newRow("utf-8") << QStringLiteral("пароль") << "5670b4358ae287fe8e74c2ff6f6293f905409077";
        // The expected digest is that of "abc" alone: hashing ends at the first zero character,
        // and whatever follows has no effect.
        QTest::newRow("stops at zero") << QStringLiteral("abc") + QChar(0) + QStringLiteral("def")
                                       << "a9993e364706816aba3e25717850c26c9cd0d89d";
    }
    void digest()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        const QString result = sha1Hex(text);
        QCOMPARE(result, hex);
        // Bytes below 16 need their leading zero, such as the "0d" in the digest of the empty
        // text; without it the result would be shorter.
        QCOMPARE(result.size(), 40);
    }
};

QTEST_GUILESS_MAIN(TestSha1)
#include "tst_sha1.moc"
