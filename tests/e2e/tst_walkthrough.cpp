#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/XDriver.h"
#include "tests/peers/ProsodyPeer.h"

// Two copies of the real program, each with its own data folder and
// profile on the test tree's Prosody, driven through their windows like two
// users on one server would drive them. The display, xdotool and a private
// keyring come from tlm-binary-session.sh.
using namespace XDriver;

namespace
{

struct User {
    QString login;
    QString password;
};

User makeUser(const QString &prefix)
{
    const QString login = ProsodyPeer::uniqueUser(prefix).toLower();
    return { login, QStringLiteral("pass") + login.right(6) };
}

} // namespace

class TestWalkthrough : public QObject
{
    Q_OBJECT
private:
    ProsodyPeer m_peer;
    QTemporaryDir m_scratch;
    std::unique_ptr<TlmClient> m_alice;
    std::unique_ptr<TlmClient> m_bob;
    User m_aliceUser;
    User m_bobUser;
    // The main windows, once signed in.
    QString m_aliceMain;
    QString m_bobMain;

    std::unique_ptr<TlmClient> makeClient(const QString &name)
    {
        auto client = std::make_unique<TlmClient>(name, m_scratch.path() + QLatin1Char('/') + name);
        client->useHomeServer(m_peer.domain, m_peer.port);
        return client;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
        QVERIFY2(QFileInfo(qEnvironmentVariable("TLM_BINARY")).isExecutable(), "TLM_BINARY is not set");
        m_peer = ProsodyPeer::fromState();
        QVERIFY2(m_peer.isValid(), "the prosody fixture is not running");
        QVERIFY(m_scratch.isValid());
        m_aliceUser = makeUser(QStringLiteral("alice"));
        m_bobUser = makeUser(QStringLiteral("bob"));
    }

    // Both copies run at once, each makes its profile through the logon
    // screen, registered on the server, its password in the keyring.
    void bothRegister()
    {
        m_alice = makeClient(QStringLiteral("alice"));
        m_bob = makeClient(QStringLiteral("bob"));
        QVERIFY(m_alice->start());
        QVERIFY(m_bob->start());
        QString why;
        QVERIFY2(m_alice->registerProfile(m_aliceUser.login, m_aliceUser.password,
                     m_aliceUser.login + QStringLiteral("@example.org"), &why),
            qPrintable(why));
        QVERIFY2(m_bob->registerProfile(m_bobUser.login, m_bobUser.password,
                     m_bobUser.login + QStringLiteral("@example.org"), &why),
            qPrintable(why));

        // Each copy keeps its own profile, and its own password in the one
        // keyring the two share.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_peer.domain);
        for (const auto &[client, user] :
            { std::pair { m_alice.get(), m_aliceUser }, { m_bob.get(), m_bobUser } }) {
            CAppConfig::instance().strProfilesDir = client->dataDir() + QStringLiteral("/profiles");
            CProfile profile;
            QTRY_VERIFY_WITH_TIMEOUT(profile.load(profileFilePath(user.login)), Timeout);
            QCOMPARE(QDir(CAppConfig::instance().strProfilesDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                QStringList { user.login });
            QCOMPARE(profile.account.username, user.login);
            QString stored;
            QCOMPARE(CCredentialStore::instance().read(
                         CCredentialStore::entryKey(
                             CProfile::credentialScope(profileDir(user.login)), QStringLiteral("jabber")),
                         stored),
                CCredentialStore::Result::Ok);
            QCOMPARE(stored, user.password);
        }
    }

    // Signing in opens each copy's main window, its caption the own
    // account, painted by the skin.
    void bothSignOn()
    {
        QVERIFY2(m_alice && m_bob, "the profiles were not made");
        for (const auto &[client, user, window] : { std::tuple { m_alice.get(), m_aliceUser, &m_aliceMain },
                 { m_bob.get(), m_bobUser, &m_bobMain } }) {
            QString why;
            QVERIFY2(client->signIn(&why), qPrintable(why));
            *window = client->waitWindow(user.login);
            QVERIFY2(!window->isEmpty(),
                qPrintable(client->name() + QStringLiteral(": no main window; ") + client->output()));
            QVERIFY(client->waitGone(QStringLiteral("Tessaline Messenger")));
            const QImage shot = client->screenshot(*window, QStringLiteral("main-window.png"));
            QVERIFY(colourCount(shot) > 20);
        }
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkthrough)
#include "tst_walkthrough.moc"
