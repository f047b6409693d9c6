/*
 * Checks the login arithmetic: the Base64 variant, the MD5-based password hash and the pair of
 * challenge responses built for a user. The first two are compared with independent reference
 * implementations and, where a row supplies one, with a fixed string as well. The challenge
 * responses have no reference here, so they rest on recorded strings and on edge cases. Qt Test
 * calls each slot whose name ends in _data first, then runs its namesake once per row. No state is
 * shared between tests, so they can run singly or in any order.
 */
#include <QtTest>

#include "tests/fakes/FakeYahooServer.h"
#include "transports/YahooLogin.h"

namespace
{

// The independent forms: libcrypt's crypt and the toolkit's Base64.
QByteArray systemCrypt(const QByteArray &password, const QByteArray &salt)
{
    return FakeYahooServer::referenceCrypt(password, salt);
}

QByteArray toolkitY64(const QByteArray &bytes)
{
    return FakeYahooServer::referenceY64(bytes);
}

} // namespace

class TestYahooLogin : public QObject
{
    Q_OBJECT
private slots:
    void y64_data()
    {
        // An empty text column skips the literal check and leaves the row to the reference encoder
        // alone.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("three bytes") << QByteArray("abc") << QByteArray("YWJj");
        // Padding is written as '-' where standard Base64 has '=': two bytes need one, a single
        // byte needs two.
        QTest::newRow("two left") << QByteArray("ab") << QByteArray("YWI-");
        QTest::newRow("one left") << QByteArray("a") << QByteArray("YQ--");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Reaches digits 62 and 63, where the alphabet departs from standard Base64: the first
        // three bytes, fb ff 3e, split into 62, 63, 60, 62, which plain Base64 writes as +/8+.
        QTest::newRow("every byte") << QByteArray::fromHex("fbff3e00fe80c0ff7f") << QByteArray();
        QTest::newRow("digest") << QByteArray::fromHex("5ebe2294ecd0e0f08eab7690d2a6ee69") << QByteArray();
    }
    void y64()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, text);
        const QByteArray encoded = y64Encode(input);
        if (!text.isEmpty())
            QCOMPARE(encoded, text);
        QCOMPARE(encoded, toolkitY64(input));
    }

    void md5CryptAgreesWithLibcrypt_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("result"); // empty: libcrypt's is the answer
        QTest::newRow("password") << QByteArray("password") << QByteArray("$1$saltsalt$")
                                  << QByteArray("$1$saltsalt$qjXMvbEw8oaL.CzflDtaK/");
        QTest::newRow("secret, fixed salt") << QByteArray("secret") << QByteArray("$1$Qw7Lm0Rz$")
                                            << QByteArray("$1$Qw7Lm0Rz$yWf..l4SEjFEICqCE3zsd1");
        QTest::newRow("empty password")
            << QByteArray() << QByteArray("$1$Qw7Lm0Rz$") << QByteArray("$1$Qw7Lm0Rz$q..Wk9RhENUlPaWVT4ZX9.");
        // Same expected hash as the first row, because the scheme uses at most eight salt
        // characters and XYZ is dropped.
        QTest::newRow("salt cut to 8") << QByteArray("password") << QByteArray("$1$saltsaltXYZ$")
                                       << QByteArray("$1$saltsalt$qjXMvbEw8oaL.CzflDtaK/");
        // The salt proper ends at the next $, so only ab counts and cd is ignored.
        QTest::newRow("salt stopped at $")
            << QByteArray("password") << QByteArray("$1$ab$cd") << QByteArray();
        // At 37 bytes the password outruns the 16-byte MD5 digest, so the scheme has to repeat the
        // digest as 16 + 16 + 5 bytes.
        QTest::newRow("long password")
            << QByteArray("0123456789abcdefghijklmnopqrstuvwxyz!") << QByteArray("$1$x$") << QByteArray();
        // Bytes above 0x7f would show up any sign extension or text conversion on the way into the
        // hash.
        QTest::newRow("8-bit password")
            << QByteArray("p\xe4ss\xff") << QByteArray("$1$Qw7Lm0Rz$") << QByteArray();
    }
    void md5CryptAgreesWithLibcrypt()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, result);
        const QByteArray ours = md5Crypt(password, salt);
        QCOMPARE(ours, systemCrypt(password, salt));
        if (!result.isEmpty())
            QCOMPARE(ours, result);
    }

    // The reference still gets the $1$ form, since libcrypt chooses the MD5 scheme by that prefix.
    // Whole strings are compared, so the prefix must appear in the output even when the caller
    // left it out.
    void md5CryptWithoutPrefix()
    {
        // A salt without the scheme's prefix is the salt proper.
        QCOMPARE(md5Crypt("password", "saltsalt"), systemCrypt("password", "$1$saltsalt$"));
    }

    void loginDigest_data()
    {
        // The rows differ in the character at index 15. P, A, B, 3 and D have codes 80, 65, 66, 51
        // and 68, whose remainders modulo 8 are 0, 1, 2, 3 and 4, the numbers in the row names. A
        // new row needs that character chosen to match.
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QByteArray>("response6");
        QTest::addColumn<QByteArray>("response96");
        // alice / secret with the built-in salt; one row per way of composing.
        QTest::newRow("sv 0") << QByteArray("ABCDEFGHIJKLMNOPQRST") << QByteArray("b4wHSIIKD4XA9S62O7Nt4w--")
                              << QByteArray("ewG4RH5DA5TkToSnKCuB0g--");
        QTest::newRow("sv 1") << QByteArray("ABCDEFGHIJKLMNOAXY") << QByteArray("XyN.wwMS7sJNqAkIQrrlsQ--")
                              << QByteArray("WEHkRFx9m6v2hZd0chtP1w--");
        QTest::newRow("sv 2") << QByteArray("ABCDEFGHIJKLMNOBXY") << QByteArray("n92Uf9zWLur4L67GUy3l9w--")
                              << QByteArray("Jz17hQwDF3F0fu8jhs.4sA--");
        QTest::newRow("sv 3") << QByteArray("Zx9kLm2Qp7Rt5Vw3Yb1N") << QByteArray("8LARsWQagxt.12pc68_38Q--")
                              << QByteArray("Ey8iW2PU_Tli3mizEy1pEQ--");
        QTest::newRow("sv 4") << QByteArray("ABCDEFGHIJKLMNODXY") << QByteArray("uv9sHdpAkkEyx_UIc.t2Dw--")
                              << QByteArray("UHS32um7S5LE8SWgjLB8Eg--");
    }
    void loginDigest()
    {
        QFETCH(QByteArray, challenge);
        const auto response = yahooAuthResponse("alice", "secret", challenge, "$1$Qw7Lm0Rz$");
        // QVERIFY returns from the test on failure, so an empty result is never dereferenced
        // below.
        QVERIFY(response);
        QTEST(response->response6, "response6");
        QTEST(response->response96, "response96");
    }

    void loginDigestEdges()
    {
        // Fifteen characters are refused and sixteen accepted, so index 15 must exist before a
        // response is made.
        QVERIFY(!yahooAuthResponse("alice", "secret", "ABCDEFGHIJKLMNO", "$1$Qw7Lm0Rz$"));
        QVERIFY(!yahooAuthResponse("alice", "secret", QByteArray(), "$1$Qw7Lm0Rz$"));
        QVERIFY(yahooAuthResponse("alice", "secret", "ABCDEFGHIJKLMNOP", "$1$Qw7Lm0Rz$"));
        // 8-bit characters where the digest picks: taken as 0..255, so the
        // pick stays inside the challenge.
        const QByteArray eightBit("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2\xf1\xf0", 16);
        const auto response = yahooAuthResponse("alice", "secret", eightBit, "$1$Qw7Lm0Rz$");
        QVERIFY(response);
        // A 16-byte digest encodes to 24 characters: six groups of four, the last ending in two
        // padding marks.
        QCOMPARE(response->response6.size(), 24);
        QVERIFY(response->response6 != response->response96);
        // The salt is the configured one.
        QVERIFY(yahooAuthResponse("alice", "secret", "ABCDEFGHIJKLMNOPQRST", "$1$other00$")->response96
            != QByteArray("ewG4RH5DA5TkToSnKCuB0g--"));
    }
};

// Runs without a GUI application, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestYahooLogin)
#include "tst_yahoologin.moc"
