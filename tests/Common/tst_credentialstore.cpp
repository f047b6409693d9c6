/*
 * Exercises credential storage through an in-memory store, a cache in front of it, and the
 * keychain-backed store with no session bus. Before each test a fresh memory store becomes the
 * process-wide instance. What the cache does through that instance is then checked by the entries
 * and write count seen through m_store, while failure messages collect in m_reports.
 */
#include <QtTest>

#include "Common/CredentialStore.h"
#include "Common/KeychainCredentialStore.h"

class TestCredentialStore : public QObject
{
    Q_OBJECT
private:
    // Non-owning: init() hands the store to CCredentialStore, so this pointer is good only until
    // the next setInstance() call.
    CMemoryCredentialStore *m_store = nullptr;
    QStringList m_reports;

private slots:
    void init()
    {
        auto store = std::make_unique<CMemoryCredentialStore>();
        // The raw pointer has to be taken before the move, which leaves the local unique_ptr null.
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
        m_reports.clear();
        // Report state is static and outlives a test, so it is cleared to let each test see its
        // own first failure.
        CCredentialStore::resetFailureReport();
        CCredentialStore::setFailureReporter([this](const QString &text) { m_reports.append(text); });
    }

    void memoryStoreReadWriteRemove()
    {
        CCredentialStore &s = CCredentialStore::instance();
        // The preset value shows that a miss leaves the output argument untouched.
        QString secret = "unchanged";
        QCOMPARE(s.read("k", secret), CCredentialStore::Result::NotFound);
        QCOMPARE(secret, QStringLiteral("unchanged"));
        QCOMPARE(s.write("k", "pw"), CCredentialStore::Result::Ok);
        QCOMPARE(s.read("k", secret), CCredentialStore::Result::Ok);
        QCOMPARE(secret, QStringLiteral("pw"));
        QCOMPARE(s.write("k", "pw2"), CCredentialStore::Result::Ok);
        QCOMPARE(m_store->entries().value("k"), QStringLiteral("pw2"));
        QCOMPARE(s.remove("k"), CCredentialStore::Result::Ok);
        // Removing an absent key also counts as success.
        QCOMPARE(s.remove("k"), CCredentialStore::Result::Ok);
        QVERIFY(m_store->entries().isEmpty());
    }

    void entryKeysKeepScopesApart()
    {
        QVERIFY(CCredentialStore::entryKey("/p/a", "icq") != CCredentialStore::entryKey("/p/a", "msn"));
        QVERIFY(CCredentialStore::entryKey("/p/a", "icq") != CCredentialStore::entryKey("/p/b", "icq"));
    }

    void cacheWritesOnlyChangedSecrets()
    {
        m_store->write(CCredentialStore::entryKey("/p", "jabber"), "stored");
        // Taken after the direct write above, so that only writes made by the cache are measured.
        const int writes = m_store->writeCount();
        CCredentialCache cache;
        QCOMPARE(cache.fetch("/p", "jabber"), QStringLiteral("stored"));
        // The fetch made "stored" the remembered value, so storing it again succeeds without a
        // write; "new" then costs exactly one, and a null string removes the entry.
        QVERIFY(cache.store("/p", "jabber", "stored"));
        QCOMPARE(m_store->writeCount(), writes);
        QVERIFY(cache.store("/p", "jabber", "new"));
        QCOMPARE(m_store->writeCount(), writes + 1);
        QVERIFY(cache.store("/p", "jabber", QString()));
        QVERIFY(m_store->entries().isEmpty());
        // Nothing stored and nothing to store: the keyring is left alone.
        QCOMPARE(cache.fetch("/p", "icq"), QString());
        const int before = m_store->writeCount();
        QVERIFY(cache.store("/p", "icq", QString()));
        QCOMPARE(m_store->writeCount(), before);
    }

    void unavailableKeyringIsReportedOnce()
    {
        m_store->setAvailable(false);
        CCredentialCache cache;
        QCOMPARE(cache.fetch("/p", "jabber"), QString());
        QVERIFY(!cache.store("/p", "jabber", "pw"));
        QVERIFY(!cache.store("/p", "icq", "pw"));
        // One failed fetch and two failed stores, across two accounts, yield a single report.
        QCOMPARE(m_reports.size(), 1);
        // The keyring comes back: nothing was remembered as stored.
        m_store->setAvailable(true);
        QVERIFY(cache.store("/p", "jabber", "pw"));
        QCOMPARE(m_store->entries().value(CCredentialStore::entryKey("/p", "jabber")), QStringLiteral("pw"));
    }

    void keychainWithoutSessionBusIsUnavailable()
    {
        // An empty runtime directory offers no bus socket to fall back on. The environment changes
        // last for the rest of the process, which is harmless here because this slot runs last.
        QTemporaryDir runtime;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        CKeychainCredentialStore keyring("tlm-test");
        QString secret;
        QCOMPARE(keyring.read("k", secret), CCredentialStore::Result::Unavailable);
        QCOMPARE(keyring.write("k", "pw"), CCredentialStore::Result::Unavailable);
        QCOMPARE(keyring.remove("k"), CCredentialStore::Result::Unavailable);
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
