#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "tests/e2e/NativeServer.h"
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

// Where a chat window of the default skin takes the typed line.
constexpr QPoint ChatInput(145, 280);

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

    // An ICQ account of a third user, given to the profile's user.dat
    // before the start, its login host the network's scripted servers
    // through the environment: the program signs on to it with its Jabber
    // account, shows the contact and exchanges a line with it.
    void nativeNetwork()
    {
        const QString login = QStringLiteral("10001");
        const QString password = QStringLiteral("icqsecret");
        const QString contact = QStringLiteral("12345");
        const QString toClient = QStringLiteral("hello from icq");
        const QString fromClient = QStringLiteral("hello back");
        NativeServer server(QStringLiteral("icq"), login, password, contact, toClient, fromClient);
        QVERIFY2(server.start(), qPrintable(server.output()));

        const User carolUser = makeUser(QStringLiteral("carol"));
        std::unique_ptr<TlmClient> carol = makeClient(QStringLiteral("carol"));
        carol->setEnv(QStringLiteral("TLM_ICQ_HOST"), QStringLiteral("127.0.0.1"));
        carol->setEnv(QStringLiteral("TLM_ICQ_PORT"), QString::number(server.port()));
        QVERIFY(carol->start());
        QString why;
        QVERIFY2(carol->registerProfile(carolUser.login, carolUser.password,
                     carolUser.login + QStringLiteral("@example.org"), &why),
            qPrintable(why));
        carol->kill();

        // The account goes in as the settings page would put it: login and
        // password, signing on by itself; the host stays the program's own.
        CAppConfig::instance().strProfilesDir = carol->dataDir() + QStringLiteral("/profiles");
        const QString path = profileFilePath(carolUser.login);
        {
            CProfile profile;
            QVERIFY(profile.load(path));
            CTransportSettings &icq = profile.options.transports[NetworkIcq];
            QCOMPARE(icq.strHost, QStringLiteral("127.0.0.1"));
            QCOMPARE(icq.nPort, int(server.port()));
            icq.strLogin = login;
            icq.strPassword = password;
            icq.bAutoConnect = true;
            QVERIFY(profile.save(path));
        }

        // It never signed in, so the logon screen offers a new account
        // first: the user picks the profile and types the password.
        QVERIFY(carol->start());
        QVERIFY2(carol->chooseLastProfile(carolUser.password, &why), qPrintable(why));
        QVERIFY2(carol->signIn(&why), qPrintable(why));
        const QString main = carol->waitWindow(carolUser.login);
        QVERIFY2(!main.isEmpty(), qPrintable(carol->output()));
        QVERIFY2(server.waitFor(QStringLiteral("signed-on"), Timeout), qPrintable(server.output()));
        // The contact's line opens its chat window, with the toast beside.
        const QString chat = carol->waitWindow(contact);
        QVERIFY2(!chat.isEmpty(), qPrintable(carol->output()));
        const QString popup = carol->waitWindow(QStringLiteral("Tessaline"));
        QVERIFY(!popup.isEmpty());
        carol->screenshot(popup, QStringLiteral("icq-popup.png"));
        carol->screenshot(main, QStringLiteral("icq-main-window.png"));
        carol->screenshot(chat, QStringLiteral("icq-chat-in.png"));
        QVERIFY(typeInto(chat, ChatInput.x(), ChatInput.y(), fromClient));
        QVERIFY(pressKey(chat, QStringLiteral("Return")));
        QVERIFY2(server.waitFor(QStringLiteral("received"), Timeout), qPrintable(server.output()));
        carol->screenshot(chat, QStringLiteral("icq-chat-out.png"));
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_bob.reset();
    }
};

QTEST_MAIN(TestWalkthrough)
#include "tst_walkthrough.moc"
