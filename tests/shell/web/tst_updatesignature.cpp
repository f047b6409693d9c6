/*
 * Gives UpdateSignature key texts, packages and signatures, and compares its verdict with the
 * expected one. Two key pairs are shared by the tests, so a row can offer a well-formed signature
 * made with the wrong key. The data functions sign at run time, and their test functions build the
 * check from an explicit key text. The last test builds it without one, so the key comes from
 * Endpoints, whose overrides outlive a test unless they are cleared.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "shell/web/UpdateSignature.h"
#include "tests/shell/TestSigningKey.h"

// The signature check on its own: which key and signature texts count, and
// that only the signed bytes under the configured key pass.
class TestUpdateSignature : public QObject
{
    Q_OBJECT
private:
    TestSigningKey m_key;
    TestSigningKey m_otherKey;
    // Sixteen bytes repeated 100 times, so 1600 bytes in all.
    const QByteArray m_package = QByteArray("PK\x03\x04 the package").repeated(100);

private slots:
    void initTestCase()
    {
        // A failure here stops the whole run; with an unusable key the rows that expect false
        // would pass for the wrong reason.
        QVERIFY(m_key.isValid() && m_otherKey.isValid());
        QCOMPARE(m_key.publicHex().size(), 64);
    }
    // Runs after each data row too, even when a comparison has ended the test early.
    void cleanup() { Endpoints::clearOverrides(); }

    void keyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isKey");
        const QString key = QString::fromLatin1(m_key.publicHex());
        QTest::newRow("64 digits") << key << true;
        QTest::newRow("upper case, blanks around") << " " + key.toUpper() + "\n" << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("63 digits") << key.left(63) << false;
        QTest::newRow("65 digits") << key + "0" << false;
        QTest::newRow("a letter that is no digit") << key.left(63) + "g" << false;
        // Digit 32 is replaced, not pushed along: 32 digits, the blank and 31 digits make 64
        // characters, so the length alone cannot give the text away.
        QTest::newRow("a blank inside") << key.left(32) + " " + key.mid(33) << false;
    }
    void keyTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, isKey);
        const UpdateSignature check(text);
        QCOMPARE(check.hasKey(), isKey);
        // Only a key that counts verifies anything.
        QCOMPARE(check.verify(m_package, m_key.signHex(m_package)), isKey);
    }

    void signatures_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("passes");
        const QByteArray good = m_key.signHex(m_package);
        QByteArray tampered = m_package;
        // Flips the lowest bit of byte 800, turning a 'P' into a 'Q'; the length stays the same.
        tampered[tampered.size() / 2] = char(tampered.at(tampered.size() / 2) ^ 1);
        QByteArray badLetter = good;
        // Index 127 is the last of the 128 digits, so the signature keeps its full length.
        badLetter[127] = 'x';
        QTest::newRow("signed") << m_package << good << true;
        QTest::newRow("white space around") << m_package << "\r\n " + good.toUpper() + " \n" << true;
        QTest::newRow("one byte changed") << tampered << good << false;
        QTest::newRow("cut by a byte") << m_package.chopped(1) << good << false;
        QTest::newRow("another key") << m_package << m_otherKey.signHex(m_package) << false;
        QTest::newRow("no signature") << m_package << QByteArray() << false;
        QTest::newRow("127 digits") << m_package << good.left(127) << false;
        QTest::newRow("a letter that is no digit") << m_package << badLetter << false;
        QTest::newRow("raw bytes, not hex") << m_package << QByteArray::fromHex(good) << false;
        QTest::newRow("the package as its signature") << m_package << m_package << false;
        QTest::newRow("empty package, signed") << QByteArray() << m_key.signHex(QByteArray()) << true;
    }
    void signatures()
    {
        QFETCH(QByteArray, package);
        QFETCH(QByteArray, signature);
        QFETCH(bool, passes);
        QCOMPARE(UpdateSignature(QString::fromLatin1(m_key.publicHex())).verify(package, signature), passes);
    }

    // The configured key: the environment, co-brand.ini or a test override.
    void theConfiguredKeyIsUsed()
    {
        const QByteArray signature = m_key.signHex(m_package);
        // Holds only while no key is configured outside the test, and has to come before the first
        // override.
        QVERIFY(!UpdateSignature().hasKey());
        QVERIFY(!UpdateSignature().verify(m_package, signature));
        Endpoints::setOverride(Endpoints::Key::UpdatePublicKey, QString::fromLatin1(m_key.publicHex()));
        QVERIFY(UpdateSignature().verify(m_package, signature));
        // Replaces the first override. Each line builds a new UpdateSignature, so nothing here
        // shows what an existing object does when the key changes.
        Endpoints::setOverride(Endpoints::Key::UpdatePublicKey, QString::fromLatin1(m_otherKey.publicHex()));
        QVERIFY(!UpdateSignature().verify(m_package, signature));
    }
};

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"
