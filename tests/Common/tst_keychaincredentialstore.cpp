/*
 * Runs the keychain store against a keyring, first with direct write, read and remove calls, then
 * through saving, loading and deleting profiles. All tests share the store installed in
 * initTestCase() and run in the order they are declared, which the first one relies on. Entries
 * are addressed by entryKey(scope, purpose), so profiles with different scopes keep separate
 * secrets.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/KeychainCredentialStore.h"
#include "Common/ProfileFolders.h"

// Runs inside keyring-session.sh: a private bus with a real Secret Service.
class TestKeychainCredentialStore : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // bus.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
            "run this test through keyring-session.sh");
        CCredentialStore::setInstance(std::make_unique<CKeychainCredentialStore>("tlm-test"));
        // QFAIL returns only from the lambda, but it still marks the running test as failed, so a
        // reported failure cannot go unnoticed.
        CCredentialStore::setFailureReporter([](const QString &text) { QFAIL(qPrintable(text)); });
    }

    // A store made ready at start-up answers the reachability probe from the
    // read it began, and every job after it as usual. First, so the store has
    // not been reached yet (one store serves the whole run: the keyring's
    // library keeps to the first worker thread).
    void preparedStoreAnswersTheProbe()
    {
        CCredentialStore::resetFailureReport();
        CCredentialStore &store = CCredentialStore::instance();
        store.prepare();
        store.prepare(); // once is enough; again does nothing
        QVERIFY(CCredentialStore::isReachable());
        const QString key = CCredentialStore::entryKey("/profiles/Prepared", "jabber");
        QString secret;
        QCOMPARE(store.write(key, "pw"), CCredentialStore::Result::Ok);
        QCOMPARE(store.read(key, secret), CCredentialStore::Result::Ok);
        QCOMPARE(secret, QStringLiteral("pw"));
        // A missing entry is NotFound, a result distinct from a keyring that cannot be reached.
        QCOMPARE(store.read(CCredentialStore::entryKey("probe", "probe"), secret),
            CCredentialStore::Result::NotFound);
        QCOMPARE(store.remove(key), CCredentialStore::Result::Ok);
    }

    // The jobs run on the store's worker: none of the caller's events run
    // while it waits.
    void storesReadsReplacesAndDeletes()
    {
        bool timerRan = false;
        // A zero timer fires as soon as this thread handles events, so timerRan still being false
        // after the calls below shows that none of them did.
        QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });
        CCredentialStore &store = CCredentialStore::instance();
        const QString key = CCredentialStore::entryKey("/profiles/Alice", "jabber");
        QString secret;
        QCOMPARE(store.read(key, secret), CCredentialStore::Result::NotFound);
        QCOMPARE(store.write(key, QString::fromUtf8("pässwörd")), CCredentialStore::Result::Ok);
        QCOMPARE(store.read(key, secret), CCredentialStore::Result::Ok);
        QCOMPARE(secret, QString::fromUtf8("pässwörd"));
        QCOMPARE(store.write(key, "second"), CCredentialStore::Result::Ok);
        QCOMPARE(store.read(key, secret), CCredentialStore::Result::Ok);
        QCOMPARE(secret, QStringLiteral("second"));
        QCOMPARE(store.remove(key), CCredentialStore::Result::Ok);
        QCOMPARE(store.read(key, secret), CCredentialStore::Result::NotFound);
        // Removing an entry that is already gone counts as success, so a removal can be repeated.
        QCOMPARE(store.remove(key), CCredentialStore::Result::Ok);
        QVERIFY(!timerRan);
        // Runs the event loop until the timer fires, which proves it was pending all along and the
        // check above meant something.
        QTRY_VERIFY(timerRan);
    }

    void profileEntriesLiveInTheKeyring()
    {
        CAppConfig::instance().strProfilesDir = m_dir.path();
        QVERIFY(createProfile("Alice"));
        QVERIFY(createProfile("Bob"));
        CProfile alice;
        alice.account.username = "alice";
        alice.account.password = "jabber-pw";
        alice.options.transports[NetworkIcq].strPassword = "icq-pw";
        QVERIFY(alice.save(profileFilePath("Alice")));
        CProfile bob;
        bob.account.password = "bob-pw";
        QVERIFY(bob.save(profileFilePath("Bob")));

        // Loading into a fresh object makes sure the passwords come from storage and not from the
        // object that saved them.
        CProfile reread;
        QVERIFY(reread.load(profileFilePath("Alice")));
        QCOMPARE(reread.account.password, QStringLiteral("jabber-pw"));
        QCOMPARE(reread.options.transports[NetworkIcq].strPassword, QStringLiteral("icq-pw"));

        reread.account.password = "changed";
        QVERIFY(reread.save(profileFilePath("Alice")));
        CProfile again;
        QVERIFY(again.load(profileFilePath("Alice")));
        QCOMPARE(again.account.password, QStringLiteral("changed"));

        QVERIFY(deleteProfile(profileDir("Alice")));
        QString secret;
        const QString scope = CProfile::credentialScope(profileDir("Alice"));
        // Reads every purpose under Alice's scope, including those this test never filled in;
        // deleting the profile must leave none behind.
        for (const QString &purpose : CProfile::credentialPurposes())
            QCOMPARE(CCredentialStore::instance().read(CCredentialStore::entryKey(scope, purpose), secret),
                CCredentialStore::Result::NotFound);
        // Bob's password has to outlive the deletion of Alice's profile, since it lies under
        // another scope.
        CProfile other;
        QVERIFY(other.load(profileFilePath("Bob")));
        QCOMPARE(other.account.password, QStringLiteral("bob-pw"));
        QVERIFY(deleteProfile(profileDir("Bob")));
    }
};

QTEST_GUILESS_MAIN(TestKeychainCredentialStore)
#include "tst_keychaincredentialstore.moc"
