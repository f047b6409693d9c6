#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "tests/e2e/NativeServer.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/XDriver.h"
#include "tests/peers/ProsodyPeer.h"

// The real program signs on to each native network beside its Jabber
// account: the network's scripted servers run as a program of their own on
// loopback, the login host is pointed at them through the environment, and
// the account is the one the settings page would store. The contact shows,
// its line opens a chat window and the user's answer reaches the server.
using namespace XDriver;

namespace
{

// Where a chat window of the default skin takes the typed line, and the
// main window's first row under the "Online" group.
constexpr QPoint ChatInput(145, 280);
constexpr QRect FirstOnlineRow(60, 94, 172, 16);

// A contact's row is white under its name, a group's header is not.
bool showsOnlineContact(const QImage &mainWindow)
{
    const QImage row = mainWindow.copy(FirstOnlineRow);
    return !row.isNull() && row.pixel(row.width() - 2, row.height() / 2) == qRgb(255, 255, 255)
        && colourCount(row) > 3;
}

struct Account {
    int network;
    // The servers' program's name of the network, and the environment's.
    QString name;
    QString env;
    QString login;
    QString password;
    QString contact;
    // The contact's name in the client: MSN addresses carry "%" for "@"
    // beside the Jabber side's own "@".
    QString shown;
};

const QList<Account> Accounts {
    { NetworkAim, QStringLiteral("aim"), QStringLiteral("AIM"), QStringLiteral("walkeraim"),
        QStringLiteral("aimsecret"), QStringLiteral("buddyaim"), QStringLiteral("buddyaim") },
    { NetworkIcq, QStringLiteral("icq"), QStringLiteral("ICQ"), QStringLiteral("10001"),
        QStringLiteral("icqsecret"), QStringLiteral("12345"), QStringLiteral("12345") },
    { NetworkMsn, QStringLiteral("msn"), QStringLiteral("MSN"), QStringLiteral("walker@example.com"),
        QStringLiteral("msnsecret"), QStringLiteral("bob@example.com"), QStringLiteral("bob%example.com") },
    { NetworkYahoo, QStringLiteral("yahoo"), QStringLiteral("YAHOO"), QStringLiteral("walker"),
        QStringLiteral("yahoosecret"), QStringLiteral("bob"), QStringLiteral("bob") },
};

} // namespace

class TestWalkNative : public QObject
{
    Q_OBJECT
private:
    ProsodyPeer m_peer;
    QTemporaryDir m_scratch;
    std::unique_ptr<TlmClient> m_client;
    QString m_login;
    QString m_password;

private slots:
    // One profile on the test tree's Prosody, made through the logon
    // screen, serves every network in turn.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
        QVERIFY2(QFileInfo(qEnvironmentVariable("TLM_BINARY")).isExecutable(), "TLM_BINARY is not set");
        m_peer = ProsodyPeer::fromState();
        QVERIFY2(m_peer.isValid(), "the prosody fixture is not running");
        QVERIFY(m_scratch.isValid());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_peer.domain);
        m_login = ProsodyPeer::uniqueUser(QStringLiteral("walker")).toLower();
        m_password = QStringLiteral("pass") + m_login.right(6);

        m_client = std::make_unique<TlmClient>(
            QStringLiteral("native"), m_scratch.filePath(QStringLiteral("native")));
        m_client->useHomeServer(m_peer.domain, m_peer.port);
        QVERIFY(m_client->start());
        QString why;
        QVERIFY2(
            m_client->registerProfile(m_login, m_password, m_login + QStringLiteral("@example.org"), &why),
            qPrintable(why));
        // The logon screen saves the new profile only after its screen has
        // closed, the keyring entries between the two files: users.dat is
        // the last thing written.
        CAppConfig::instance().strProfilesDir = m_client->dataDir() + QStringLiteral("/profiles");
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(profileDir(m_login) + QStringLiteral("/users.dat")), 30000);
        m_client->kill();
    }

    // A row that failed half-way leaves its copy running.
    void init()
    {
        if (m_client)
            m_client->kill();
    }

    void signOn_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < Accounts.size(); ++i)
            QTest::newRow(qPrintable(Accounts.at(i).name)) << i;
    }
    void signOn()
    {
        QFETCH(int, index);
        const Account &account = Accounts.at(index);
        const QString toClient = QStringLiteral("hello from ") + account.name;
        const QString fromClient = QStringLiteral("hello back to ") + account.name;
        NativeServer server(
            account.name, account.login, account.password, account.contact, toClient, fromClient);
        QVERIFY2(server.start(), qPrintable(server.output()));

        // The network's login host comes from the environment; the account
        // goes in as the settings page would put it, signing on by itself,
        // and no other network's.
        m_client->setEnv(QStringLiteral("TLM_%1_HOST").arg(account.env), QStringLiteral("127.0.0.1"));
        m_client->setEnv(QStringLiteral("TLM_%1_PORT").arg(account.env), QString::number(server.port()));
        const QString path = profileFilePath(m_login);
        {
            CProfile profile;
            QVERIFY(profile.load(path));
            for (CTransportSettings &other : profile.options.transports) {
                other.strLogin.clear();
                other.strPassword.clear();
                other.bAutoConnect = false;
            }
            CTransportSettings &settings = profile.options.transports[account.network];
            settings.strHost = QStringLiteral("127.0.0.1");
            settings.nPort = server.port();
            settings.strLogin = account.login;
            settings.strPassword = account.password;
            settings.bAutoConnect = true;
            QVERIFY(profile.save(path));
        }

        QVERIFY(m_client->start());
        QString why;
        QVERIFY2(m_client->chooseLastProfile(m_password, &why), qPrintable(why));
        QVERIFY2(m_client->signIn(&why), qPrintable(why));
        const QString main = m_client->waitWindow(m_login);
        QVERIFY2(!main.isEmpty(), qPrintable(m_client->output()));
        QVERIFY2(server.waitFor(QStringLiteral("signed-on"), Timeout),
            qPrintable(server.output() + m_client->output()));

        // The contact's line opens its chat window; the user answers there.
        const QString chat = m_client->waitWindow(account.shown, { main });
        QVERIFY2(!chat.isEmpty(), qPrintable(m_client->output()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return showsOnlineContact(
                             m_client->screenshot(main, account.name + QStringLiteral("-main-window.png")));
                     },
                     Timeout),
            "the contact is not shown online");
        m_client->screenshot(chat, account.name + QStringLiteral("-chat-in.png"));
        QVERIFY(typeInto(chat, ChatInput.x(), ChatInput.y(), fromClient));
        QVERIFY(pressKey(chat, QStringLiteral("Return")));
        QVERIFY2(server.waitFor(QStringLiteral("received"), Timeout), qPrintable(server.output()));
        m_client->screenshot(chat, account.name + QStringLiteral("-chat-out.png"));
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        m_client->kill();
    }

    void cleanupTestCase() { m_client.reset(); }
};

QTEST_MAIN(TestWalkNative)
#include "tst_walk_native.moc"
