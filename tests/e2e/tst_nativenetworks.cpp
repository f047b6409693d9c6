#include <QtTest>

#include "Common/CMessage.h"
#include "Common/Options.h"
#include "jabber/types/JabberText.h"
#include "tests/e2e/NativeServer.h"
#include "tests/fakes/ClosedPort.h"
#include "transports/CTransportSession.h"
#include "transports/CTransportsMan.h"

// The native networks' scripted servers, each a program of its own on
// loopback, and the client signing on to them: its sessions first, then
// the running program through its windows, with the login hosts pointed at
// the servers through the environment.
namespace
{

constexpr int Timeout = 20000;

struct Account {
    int network;
    // The network's name for the servers' program and for the client.
    QString name;
    QString agent;
    QString login;
    QString password;
    QString contact;
};

const QList<Account> Accounts {
    { NetworkAim, QStringLiteral("aim"), QStringLiteral("aol"), QStringLiteral("walkeraim"),
        QStringLiteral("aimsecret"), QStringLiteral("buddyaim") },
    { NetworkIcq, QStringLiteral("icq"), QStringLiteral("icq"), QStringLiteral("10001"),
        QStringLiteral("icqsecret"), QStringLiteral("12345") },
    { NetworkMsn, QStringLiteral("msn"), QStringLiteral("msn"), QStringLiteral("walker@example.com"),
        QStringLiteral("msnsecret"), QStringLiteral("bob@example.com") },
    { NetworkYahoo, QStringLiteral("yahoo"), QStringLiteral("yahoo"), QStringLiteral("walker"),
        QStringLiteral("yahoosecret"), QStringLiteral("bob") },
};

const QString ToClient = QStringLiteral("hello from the other network");
const QString FromClient = QStringLiteral("hello back");

// The live preferences with only this network's account, signing on by
// itself to host:port.
const CTransportSettings &useOnly(const Account &account, const QString &host, quint16 port)
{
    Options::global() = Options();
    for (CTransportSettings &other : Options::global().transports)
        other.bAutoConnect = false;
    CTransportSettings &settings = Options::global().transports[account.network];
    settings.strHost = host;
    settings.nPort = port;
    settings.strLogin = account.login;
    settings.strPassword = account.password;
    settings.bAutoConnect = true;
    return settings;
}

} // namespace

class TestNativeNetworks : public QObject
{
    Q_OBJECT
private slots:
    void sessionsSignOn_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < Accounts.size(); ++i)
            QTest::newRow(qPrintable(Accounts.at(i).name)) << i;
    }
    // The servers' scripts hold for the client's own sessions: a sign-on,
    // the contact, a line each way, and the sign-off, which the servers
    // answer by closing: the session's own time limit never comes into it.
    void sessionsSignOn()
    {
        QFETCH(int, index);
        const Account &account = Accounts.at(index);
        NativeServer server(
            account.name, account.login, account.password, account.contact, ToClient, FromClient);
        QVERIFY2(server.start(), qPrintable(server.output()));

        useOnly(account, QStringLiteral("127.0.0.1"), server.port());

        CTransportsMan manager;
        QList<CMessage> messages;
        connect(&manager, &CTransportsMan::messageReceived, this,
            [&](const CMessage &message) { messages << message; });
        manager.Init();
        QVERIFY2(server.waitFor(QStringLiteral("signed-on"), Timeout), qPrintable(server.output()));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, Timeout);
        QCOMPARE(messages.at(0).text, ToClient);

        CTransportSession *session = manager.FindAgent(account.agent);
        QVERIFY(session);
        CMessage reply;
        reply.to = account.contact;
        reply.text = FromClient;
        session->SendMessage(reply);
        QVERIFY2(server.waitFor(QStringLiteral("received"), Timeout), qPrintable(server.output()));
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));

        for (CTransportSession *each : manager.sessions())
            each->setSignOffLimit(10 * Timeout);
        QSignalSpy signedOff(&manager, &CTransportsMan::signedOff);
        manager.SignOff();
        QVERIFY2(signedOff.wait(Timeout), qPrintable(server.output()));
        QVERIFY2(server.waitForSuccessfulEnd(Timeout), qPrintable(server.output()));
        QVERIFY2(server.output().split(QLatin1Char('\n')).contains(QStringLiteral("signed-off")),
            qPrintable(server.output()));
        Options::global() = Options();
    }

    void theEnvironmentNamesTheLoginServer_data() { sessionsSignOn_data(); }
    // A profile keeps the login server it was given (here one where nothing
    // listens); the one the environment names is where the session goes,
    // and what the profile keeps stays as it was.
    void theEnvironmentNamesTheLoginServer()
    {
        QFETCH(int, index);
        const Account &account = Accounts.at(index);
        NativeServer server(
            account.name, account.login, account.password, account.contact, ToClient, FromClient);
        QVERIFY2(server.start(), qPrintable(server.output()));
        const QByteArray network = account.name.toUpper().toLatin1();
        const QByteArray hostVariable = "TLM_" + network + "_HOST";
        const QByteArray portVariable = "TLM_" + network + "_PORT";
        qputenv(hostVariable, "127.0.0.1");
        qputenv(portVariable, QByteArray::number(server.port()));
        const auto restore = qScopeGuard([&] {
            qunsetenv(hostVariable);
            qunsetenv(portVariable);
            Options::global() = Options();
        });

        const CTransportSettings own = useOnly(account, QStringLiteral("127.0.0.2"), reservedClosedPort());

        CTransportsMan manager;
        manager.Init();
        QVERIFY2(server.waitFor(QStringLiteral("signed-on"), Timeout), qPrintable(server.output()));
        QVERIFY(Options::global().transports[account.network] == own);
    }
};

QTEST_MAIN(TestNativeNetworks)
#include "tst_nativenetworks.moc"
