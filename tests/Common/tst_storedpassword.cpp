/*
 * Checks encodeStoredPassword and decodeStoredPassword, which XOR each UTF-16 unit with a
 * repeating key and write or read the result as four hex digits. One table runs both directions on
 * fixed text, a second feeds irregular text to the decoder alone, and the last test sends a wide
 * sweep of units through both. The tests share no state, so their order does not matter.
 */
#include <QtTest>

#include "Common/StoredPassword.h"

class TestStoredPassword : public QObject
{
    Q_OBJECT
private slots:
    void encode_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("encoded");
        // 'a' ^ 'k' = 0x0a, 'b' ^ 'e' = 0x07, 'c' ^ 'k' = 0x08: the key wraps.
        QTest::newRow("short key reused") << "abc"
                                          << "ke"
                                          << "000a00070008";
        QTest::newRow("long key cut") << "a"
                                      << "kxyz"
                                      << "000a";
        QTest::newRow("empty password") << ""
                                        << "user@example.org"
                                        << "";
        // 0x0416 ^ 0x41 = 0x0457: the high byte must survive, which is why each unit takes four
        // digits and not two.
        QTest::newRow("beyond Latin-1") << QString(QChar(0x0416)) << "A"
                                        << "0457";
        // A zero unit is still written out in full. Dropping it would lose a character, since the
        // decoder derives the length from the digit count.
        QTest::newRow("equal units give zero") << "kk"
                                               << "k"
                                               << "00000000";
        // With an empty key both directions hand the text through unchanged, without hex.
        QTest::newRow("empty key") << "secret"
                                   << ""
                                   << "secret";
    }
    void encode()
    {
        QFETCH(QString, plain);
        QFETCH(QString, key);
        QFETCH(QString, encoded);
        QCOMPARE(encodeStoredPassword(plain, key), encoded);
        QCOMPARE(decodeStoredPassword(encoded, key), plain);
    }

    void decodeToleratesOddInput_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("plain");
        QTest::newRow("upper-case digits") << "000A00070008"
                                           << "abc";
        // Ten digits make two whole groups of four; the two left over are dropped.
        QTest::newRow("trailing partial group ignored") << "000a000700"
                                                        << "ab";
        QTest::newRow("one to three characters") << "abc"
                                                 << "";
        // "zz0a" reads as 0x000a, and 0x0a ^ 'k' is 'a'.
        QTest::newRow("non-hex counts as zero") << "zz0a"
                                                << "a";
        // U+0130 has the low byte 0x30, the digit "0".
        QTest::newRow("only the low byte is read") << QString(QChar(0x0130)) + "00a"
                                                   << "a";
    }
    void decodeToleratesOddInput()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, plain);
        QCOMPARE(decodeStoredPassword(encoded, QStringLiteral("ke")), plain);
    }

    void roundTripsEveryCodeUnit()
    {
        QString plain;
        // Every seventh value from 0 to 65534, 9363 units in all. They include U+0000 and lone
        // surrogates, which come back only if the code works on units and not on whole characters.
        for (int u = 0; u < 0x10000; u += 7)
            plain += QChar(ushort(u));
        plain += QStringLiteral("\U0001F600"); // a surrogate pair
        const QString key = QStringLiteral("jörg@example.org");
        const QString encoded = encodeStoredPassword(plain, key);
        QCOMPARE(encoded.size(), plain.size() * 4);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]*$")).match(encoded).hasMatch());
        QCOMPARE(decodeStoredPassword(encoded, key), plain);

        // A wrong key raises no error: the length matches and only the text differs.
        const QString wrong = decodeStoredPassword(encoded, QStringLiteral("other@example.org"));
        QCOMPARE(wrong.size(), plain.size());
        QVERIFY(wrong != plain);
    }
};

QTEST_GUILESS_MAIN(TestStoredPassword)
#include "tst_storedpassword.moc"
