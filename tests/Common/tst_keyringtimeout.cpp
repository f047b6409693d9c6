#include <QtTest>

#include <QLocalServer>

#include "Common/CredentialStore.h"
#include "Common/KeychainCredentialStore.h"

// A session bus that takes the connection and never answers: the keyring
// hangs. Own executable, since the bus address is read once per process.
// The bus's socket lies in a short folder of its own below /tmp: a unix
// socket's path holds at most 107 bytes, which a folder deep in the test's
// home or runtime folder may take alone.
class TestKeyringTimeout : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir { QStringLiteral("/tmp/tlm-bus-XXXXXX") };
    QLocalServer m_bus;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        QVERIFY2(m_bus.listen(socket), qPrintable(m_bus.errorString()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));
        qunsetenv("DISPLAY");
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    // The caller waits for the keyring without running its own events, and
    // a keyring that does not answer in time is unavailable, told once, and
    // not asked again.
    void aHungKeyringTimesOutWithoutRunningEvents()
    {
        auto keyring = std::make_unique<CKeychainCredentialStore>(QStringLiteral("tlm-test"), 300);
        CCredentialStore::setInstance(std::move(keyring));
        QStringList reports;
        CCredentialStore::setFailureReporter([&reports](const QString &text) { reports << text; });
        bool timerRan = false;
        QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });

        QElapsedTimer clock;
        clock.start();
        CCredentialCache cache;
        QCOMPARE(cache.fetch(QStringLiteral("/p"), QStringLiteral("jabber")), QString());
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(!timerRan);
        QCOMPARE(reports.size(), 1);

        // Stalled: the next calls answer at once.
        clock.restart();
        QVERIFY(!cache.store(QStringLiteral("/p"), QStringLiteral("jabber"), QStringLiteral("pw")));
        QString secret;
        QCOMPARE(CCredentialStore::instance().read(QStringLiteral("k"), secret),
            CCredentialStore::Result::Unavailable);
        QVERIFY(clock.elapsed() < 250);
        QCOMPARE(reports.size(), 1);
        QTRY_VERIFY(timerRan);
        CCredentialStore::setInstance(nullptr);
    }

    // Made ready at start-up, the hung keyring still costs the probe one
    // time-out, told once.
    void aPreparedHungKeyringTimesOutOnce()
    {
        CCredentialStore::setInstance(
            std::make_unique<CKeychainCredentialStore>(QStringLiteral("tlm-test"), 300));
        CCredentialStore::resetFailureReport();
        QStringList reports;
        CCredentialStore::setFailureReporter([&reports](const QString &text) { reports << text; });
        CCredentialStore::instance().prepare();
        QVERIFY(!CCredentialStore::isReachable());
        QString secret;
        QCOMPARE(CCredentialStore::instance().read(QStringLiteral("k"), secret),
            CCredentialStore::Result::Unavailable);
        QCOMPARE(reports.size(), 1);
        CCredentialStore::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestKeyringTimeout)
#include "tst_keyringtimeout.moc"
