#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/TwoUsers.h"
#include "tests/e2e/XDriver.h"

// Two copies of the real program, each with its own data folder and
// profile on the test tree's Prosody, driven through their windows like two
// users on one server would drive them. The display, xdotool and a private
// keyring come from tlm-binary-session.sh.
using namespace XDriver;

class TestWalkthrough : public QObject, private TwoUsers
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(prepare(&why), qPrintable(why));
    }

    // Both copies run at once, each makes its profile through the logon
    // screen, registered on the server, its password in the keyring.
    void bothRegister()
    {
        QString why;
        QVERIFY2(startBoth({}, &why), qPrintable(why));
        QVERIFY2(registerBoth(&why), qPrintable(why));

        // Each copy keeps its own profile, and its own password in the one
        // keyring the two share.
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
        QString why;
        QVERIFY2(signInBoth(&why), qPrintable(why));
        for (const auto &[client, window] :
            { std::pair { m_alice.get(), m_aliceMain }, { m_bob.get(), m_bobMain } }) {
            const QImage shot = client->screenshot(window, QStringLiteral("main-window.png"));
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
