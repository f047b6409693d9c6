/*
 * Checks UpdateSignature against fixed keys, messages and signatures, and watches when libcrypto
 * enters the process. Qt Test runs the slots in the order they are declared, and the test depends
 * on it: the library must be absent at the start and present after the vectors. Linking it into
 * this program would make the first check fail.
 */
#include <QtTest>

#include "shell/web/UpdateSignature.h"

#include <link.h>

// The published Ed25519 test vectors, checked by a program that, like the
// client, does not link the crypto library: the check loads it itself.
class TestUpdateSignatureVectors : public QObject
{
    Q_OBJECT

    static bool cryptoLoaded()
    {
        bool found = false;
        // The callback has to be a plain function pointer, so the lambda captures nothing and
        // reports through the data pointer.
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                // Matches part of the name, because a loaded library is listed with its path and
                // often a version suffix, as in "/usr/lib/libcrypto.so.3".
                if (info->dlpi_name && QByteArray(info->dlpi_name).contains("libcrypto.so"))
                    *static_cast<bool *>(data) = true;
                // Zero continues the walk; a later object never resets a hit.
                return 0;
            },
            &found);
        return found;
    }

private slots:
    // Nothing loads the library before a package is checked.
    void initTestCase() { QVERIFY2(!cryptoLoaded(), "the crypto library came in with the program"); }

    void vectors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("empty message")
            << "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a" << QByteArray()
            << QByteArray("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                          "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
        QTest::newRow("one byte") << "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"
                                  << QByteArray("\x72")
                                  << QByteArray(
                                         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
        // A QByteArray made from a literal ends at the first zero byte. These messages have none;
        // one that did would need an explicit length.
        QTest::newRow("two bytes") << "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"
                                   << QByteArray("\xaf\x82")
                                   << QByteArray(
                                          "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                                          "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
    }
    void vectors()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signature);
        const UpdateSignature check(key);
        QVERIFY(check.verify(message, signature));
        QVERIFY(!check.verify(message + "x", signature));
        QByteArray flipped = signature;
        // Swaps one hex digit for another valid one, 'e' for '0' in the first row, so the text
        // still parses and only the signature is wrong.
        flipped[0] = flipped[0] == '0' ? '1' : '0';
        QVERIFY(!check.verify(message, flipped));
    }

    // Runs after the vectors: the first check brought the library in.
    void loadedOnFirstCheck() { QVERIFY(cryptoLoaded()); }
};

QTEST_GUILESS_MAIN(TestUpdateSignatureVectors)
#include "tst_updatesignature_vectors.moc"
