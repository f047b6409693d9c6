/*
 * Drives CSocksSocket over real loopback connections, directly and through a scripted SOCKS 4 or
 * SOCKS 5 proxy, and checks both what the socket reports and what reaches the far end. A test that
 * uses a proxy starts a Target and a FakeSocksProxy, publishes the settings, and then creates the
 * socket, because a socket keeps the settings that were current at its creation. SignalLog notes
 * the signals as text in order of arrival, so one list comparison covers kind, order and number.
 * The published settings are shared by the whole process and outlive a test, so init() puts them
 * back before the next one. Network results arrive through the event loop, which is why checks on
 * them wait with the QTRY macros.
 */
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>

#include "Common/CAppConfig.h"
#include "jabber/CSocksSocket.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeSocksProxy.h"

namespace
{

// The far end of a connection: greets every client with fixed bytes and
// records what it receives.
class Target : public QObject
{
public:
    explicit Target(const QByteArray &greeting = {})
        : m_greeting(greeting)
    {
        // One newConnection signal may stand for several waiting clients, so the loop takes them
        // until none is left. The greeting goes out on accept, before the client has sent
        // anything; through a proxy, the accepted client is the proxy's own connection.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                m_clients.append(client);
                connect(
                    client, &QIODevice::readyRead, this, [this, client] { received += client->readAll(); });
                connect(client, &QAbstractSocket::disconnected, this, [this] { ++disconnects; });
                if (!m_greeting.isEmpty())
                    client->write(m_greeting);
            }
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }
    quint16 port() const { return m_server.serverPort(); }
    // Clients are not removed from the list when they disconnect, so this counts the connections
    // accepted so far, not those still open.
    int connections() const { return int(m_clients.size()); }
    // Null before the first client is accepted, and also once that socket object is gone, since
    // the list holds QPointers. Wait for it to be non-null before using it.
    QTcpSocket *last() const { return m_clients.isEmpty() ? nullptr : m_clients.last().data(); }

    // The bytes of all clients run together here in order of arrival. A test that needs to tell
    // clients apart uses one Target for each.
    QByteArray received;
    int disconnects = 0;

private:
    QTcpServer m_server;
    QByteArray m_greeting;
    QList<QPointer<QTcpSocket>> m_clients;
};

// Every signal of a socket, in the order they came.
struct SignalLog {
    // The lambdas capture this log and have no context object, so they stay connected for as long
    // as the socket lives. The log must therefore stay where it was built and not be copied in its
    // place.
    explicit SignalLog(CSocksSocket &socket)
    {
        QObject::connect(&socket, &CSocksSocket::connected2, [this] { events << "connected2"; });
        QObject::connect(&socket, &CSocksSocket::readyRead2, [this] { events << "readyRead2"; });
        QObject::connect(&socket, &CSocksSocket::hostFound, [this] { events << "hostFound"; });
        QObject::connect(&socket, &CSocksSocket::connectionClosed, [this] { events << "connectionClosed"; });
        QObject::connect(&socket, &CSocksSocket::error,
            [this](int code) { events << QStringLiteral("error(%1)").arg(code); });
        // Written bytes are summed apart from the event list. How many signals a write is split
        // into is not fixed, and entries for them would upset the exact comparisons of events.
        QObject::connect(&socket, &CSocksSocket::bytesWritten2, [this](qint64 bytes) { written += bytes; });
    }
    // Matches the whole entry, so count("error") finds nothing when the entry is "error(0)". Tests
    // that accept whichever code use events.filter("error") instead.
    int count(const QString &event) const { return int(events.count(event)); }

    QStringList events;
    qint64 written = 0;
};

// publishProxy() takes no argument, so the settings must be stored in defaultproxy before the
// call. Call this before creating the socket under test; an existing socket does not follow the
// change.
void publish(const CProxySettings &settings)
{
    CAppConfig::instance().defaultproxy = settings;
    CAppConfig::publishProxy();
}

// In these tests type 0 is a direct connection, 1 is SOCKS 4 and 2 is SOCKS 5. Login fields keep
// their defaults, and a test that needs them sets them on the result before publishing.
CProxySettings proxyAt(int type, quint16 port)
{
    CProxySettings settings;
    settings.strProxyHost = QStringLiteral("127.0.0.1");
    settings.nProxyPort = port;
    settings.nProxyType = type;
    return settings;
}

// Takes ints so that values above 127, such as 0xff, can be listed without a narrowing error; each
// is cut down to one byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

// SOCKS sends ports high byte first. Port 1080 is 0x0438: the shift gives 0x04 and the mask 0x38,
// so the bytes are 04 38.
QByteArray portBytes(quint16 port)
{
    return bytes({ port >> 8, port & 0xff });
}

const QByteArray Loopback = bytes({ 127, 0, 0, 1 });

} // namespace

// Qt Test runs the private slots in the order they are declared, and the first test depends on it:
// a test that publishes settings must not be placed above it.
class TestCSocksSocket : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and again before each data row. Nothing is published until
    // the first test that does so itself; from then on default settings replace what the previous
    // run left, which gives a direct connection again.
    void init()
    {
        // The first test runs before anything was published, as at start-up.
        if (CAppConfig::publishedProxy())
            publish(CProxySettings());
    }

    void connectsDirectlyWhenNothingWasPublished()
    {
        // Guards the order of the tests: it fails if something has published settings earlier in
        // the process.
        QVERIFY(!CAppConfig::publishedProxy());
        Target target("hello");
        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("localhost"), target.port());
        // Waits for all five bytes of "hello", so the event list below is complete when it is
        // compared.
        QTRY_COMPARE(socket.bytesAvailable(), qint64(5));
        QCOMPARE(log.events, QStringList({ "hostFound", "connected2", "readyRead2" }));
        QVERIFY(socket.isConnected());
        QCOMPARE(socket.readAll(), QByteArray("hello"));

        QCOMPARE(socket.write("ping"), qint64(4));
        QTRY_COMPARE(target.received, QByteArray("ping"));
        QTRY_COMPARE(log.written, qint64(4));
    }

    void remoteCloseIsReportedOnceAsConnectionClosed()
    {
        Target target;
        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        // The client may count as connected before the target has accepted it, and last() is null
        // until then. Both sides are awaited before last() is used.
        QTRY_VERIFY(target.last());
        QTRY_COMPARE(log.count("connected2"), 1);
        target.last()->write("last words");
        // disconnectFromHost() sends what is still buffered before it closes, so "last words"
        // arrives ahead of the end of the connection.
        target.last()->disconnectFromHost();
        QTRY_COMPARE(log.count("connectionClosed"), 1);
        // The remote end closing is reported through connectionClosed alone; an error entry beside
        // it would tell the owner twice.
        QCOMPARE(log.events.filter("error").size(), 0);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // What came before the close can still be read.
        QCOMPARE(socket.readAll(), QByteArray("last words"));
        QCOMPARE(socket.write("late"), qint64(-1));
    }

    void localCloseAndDeletionEmitNothing()
    {
        Target target;
        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QTRY_COMPARE(log.count("connected2"), 1);
        // Bytes written right before the close still go out.
        socket.write("bye");
        socket.close();
        // Waits on the target's side, since the socket itself says nothing about a close it was
        // asked for. By the time the target sees the disconnect, the bytes sent before it have
        // been read.
        QTRY_COMPARE(target.disconnects, 1);
        QCOMPARE(target.received, QByteArray("bye"));
        QCOMPARE(log.events, QStringList({ "hostFound", "connected2" }));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // Unlike after a remote close, a local close leaves nothing to read.
        QCOMPARE(socket.readAll(), QByteArray());

        int signalsDuringDelete = 0;
        auto *doomed = new CSocksSocket;
        connect(doomed, &CSocksSocket::connectionClosed, this, [&] { ++signalsDuringDelete; });
        connect(doomed, &CSocksSocket::error, this, [&] { ++signalsDuringDelete; });
        doomed->connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QTRY_VERIFY(doomed->isConnected());
        delete doomed;
        // The target already counted one disconnect for the closed socket, so the deletion makes
        // it two. Waiting here also runs the event loop, so a signal that came late would still be
        // counted before the check below.
        QTRY_COMPARE(target.disconnects, 2);
        QCOMPARE(signalsDuringDelete, 0);
    }

    void reconnectsOnTheSameObject()
    {
        // As the native networks do when the server redirects them: close
        // inside the read handler and connect elsewhere at once.
        Target first("go elsewhere");
        Target second("welcome");
        CSocksSocket socket;
        SignalLog log(socket);
        QByteArray got;
        // Bytes are gathered because a greeting may come in pieces; the branch runs when the whole
        // first greeting is there. The later connection to the first target sends the same text
        // again, but by then got starts with "go elsewherewelcome", so the comparison fails and
        // the socket stays connected.
        connect(&socket, &CSocksSocket::readyRead2, this, [&] {
            got += socket.readAll();
            if (got == "go elsewhere") {
                socket.close();
                socket.connectToHost(QStringLiteral("127.0.0.1"), second.port());
            }
        });
        socket.connectToHost(QStringLiteral("127.0.0.1"), first.port());
        // The two greetings back to back show that the second connection's data arrives through
        // the same object and that nothing of the first is delivered twice.
        QTRY_COMPARE(got, QByteArray("go elsewherewelcome"));
        QCOMPARE(log.count("connected2"), 2);
        QTRY_COMPARE(first.disconnects, 1);

        // A second connectToHost without a close drops the first connection.
        socket.connectToHost(QStringLiteral("127.0.0.1"), first.port());
        QTRY_COMPARE(second.disconnects, 1);
        QTRY_COMPARE(log.count("connected2"), 3);
        // Three connections were made and two of them dropped from this side, and neither drop may
        // show up as an error or as a close.
        QCOMPARE(log.events.filter("error").size() + log.count("connectionClosed"), 0);
    }

    void aNewConnectWhileNegotiatingStartsOver()
    {
        Target first("first");
        Target second("second");
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        // Must come before the socket is created, or the socket would connect directly and there
        // would be no negotiation to interrupt.
        publish(proxyAt(2, proxy.port()));
        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), first.port());
        // The first target's lookup result is still on its way.
        socket.connectToHost(QStringLiteral("127.0.0.1"), second.port());
        QTRY_COMPARE(log.count("readyRead2"), 1);
        QCOMPARE(socket.readAll(), QByteArray("second"));
        // A single hostFound shows that the result of the first lookup was discarded when it
        // arrived. Had it been used, there would be a second entry or a connection to the wrong
        // target.
        QCOMPARE(log.events, QStringList({ "hostFound", "connected2", "readyRead2" }));
        QCOMPARE(first.connections(), 0);
        // One proxy connection in all: the abandoned attempt never got as far as the proxy.
        QCOMPARE(proxy.connectionCount(), 1);
    }

    void reportsConnectionFailures_data()
    {
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QStringList>("expected");

        // A name that cannot exist fails without asking any name server.
        const QStringList unknown { "error(1)" };
        // A numeric address still passes the lookup step, so hostFound comes before the refusal.
        // Failed lookups give error(1) with no hostFound; failures after the lookup give error(0).
        QTest::newRow("direct, refused")
            << 0 << "127.0.0.1" << true << QStringList { "hostFound", "error(0)" };
        QTest::newRow("direct, unknown host") << 0 << "no..such.host" << false << unknown;
        QTest::newRow("direct, empty host") << 0 << "" << false << unknown;
        QTest::newRow("SOCKS5, unknown target") << 2 << "no..such.host" << false << unknown;
        QTest::newRow("SOCKS5, empty target") << 2 << "" << false << unknown;
        // Here closedPort applies to the proxy's port, not the target's, so the connection fails
        // before any SOCKS bytes are sent.
        QTest::newRow("SOCKS4, proxy refuses the connection")
            << 1 << "127.0.0.1" << true << QStringList { "hostFound", "error(0)" };
    }

    void reportsConnectionFailures()
    {
        QFETCH(int, proxyType);
        QFETCH(QString, host);
        QFETCH(bool, closedPort);
        QFETCH(QStringList, expected);

        const quint16 deadPort = closedLocalPort();
        QVERIFY(deadPort != 0);
        Target target;
        // Speaks SOCKS 5 although one row uses type 1; that row is pointed at the dead port and
        // does not reach this proxy.
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        if (proxyType != 0)
            publish(proxyAt(proxyType, closedPort ? deadPort : proxy.port()));

        CSocksSocket socket;
        SignalLog log(socket);
        // The dead port goes to whichever end is dialled first. "direct, refused" uses it as the
        // target port, while the SOCKS 4 row has it as the proxy port above and passes the live
        // target port here.
        socket.connectToHost(host, proxyType == 0 && closedPort ? deadPort : target.port());
        QTRY_COMPARE(log.events.filter("error").size(), 1);
        QTRY_COMPARE(log.events, expected);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // The target was listening all along, so this shows that a failed attempt did not fall
        // back to a direct connection.
        QCOMPARE(target.connections(), 0);
    }

    void socks4_data()
    {
        QTest::addColumn<int>("chunkSize");
        // Chunk size 0 sends the reply in one piece. Size 1 sends it byte by byte, so the client
        // has to keep a partial reply until the rest arrives.
        QTest::newRow("reply whole") << 0;
        QTest::newRow("reply byte by byte") << 1;
    }

    // The expected request is nine bytes: version 4, command 1, two port bytes, four address
    // bytes, and a single zero that ends the empty user ID. The port stands before the address,
    // the reverse of SOCKS 5.
    void socks4()
    {
        QFETCH(int, chunkSize);
        Target target("hi");
        FakeSocksProxy proxy(FakeSocksProxy::Socks4);
        QVERIFY(proxy.listen());
        // The user ID stays empty although a user name is configured.
        proxy.expectConnect(bytes({ 4, 1 }) + portBytes(target.port()) + Loopback + bytes({ 0 }));
        proxy.setReplyChunkSize(chunkSize);
        CProxySettings settings = proxyAt(1, proxy.port());
        settings.strUsername = QStringLiteral("someone");
        publish(settings);

        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QTRY_COMPARE(log.count("readyRead2"), 1);
        QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
        QCOMPARE(log.events, QStringList({ "hostFound", "connected2", "readyRead2" }));
        QCOMPARE(socket.readAll(), QByteArray("hi"));
        QCOMPARE(proxy.requestedPort(), target.port());

        // The negotiation's writes never show up as bytesWritten2.
        QCOMPARE(log.written, qint64(0));
        QCOMPARE(socket.write("through"), qint64(7));
        QTRY_COMPARE(target.received, QByteArray("through"));
        // Counting starts with the caller's own data: the seven bytes of "through" make seven,
        // with the nine request bytes left out.
        QTRY_COMPARE(log.written, qint64(7));
    }

    void socks5_data()
    {
        QTest::addColumn<bool>("useLogin");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("loginStatus");
        QTest::addColumn<int>("connectStatus");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("login");

        // The greeting is the version, the number of methods and the methods themselves. 05 01 00
        // offers just "no login"; 05 02 02 00 offers two, user name and password (2) ahead of none
        // (0).
        const QByteArray plain = bytes({ 5, 1, 0 });
        const QByteArray offersLogin = bytes({ 5, 2, 2, 0 });
        // The login message is version 1, then each text behind a one-byte length: 01 04 "user" 06
        // "secret".
        const QByteArray credentials = bytes({ 1, 4 }) + "user" + bytes({ 6 }) + "secret";

        QTest::newRow("no login") << false << "user" << 0 << 0 << 0 << 0 << true << plain << QByteArray();
        QTest::newRow("no login, replies in chunks")
            << false << "user" << 0 << 0 << 0 << 1 << true << plain << QByteArray();
        QTest::newRow("login") << true << "user" << 2 << 0 << 0 << 0 << true << offersLogin << credentials;
        QTest::newRow("login, replies in chunks")
            << true << "user" << 2 << 0 << 0 << 1 << true << offersLogin << credentials;
        // Credentials are sent when the proxy picks method 2, not merely because they are
        // configured, so the expected login is empty here.
        QTest::newRow("login offered, proxy wants none")
            << true << "user" << 0 << 0 << 0 << 0 << true << offersLogin << QByteArray();
        // The proxy picks a method the greeting did not offer. The client must fail without
        // sending the configured name and password.
        QTest::newRow("proxy asks for a login the user did not enable")
            << false << "user" << 2 << 0 << 0 << 0 << false << plain << QByteArray();
        QTest::newRow("no acceptable method")
            << false << "user" << 0xff << 0 << 0 << 0 << false << plain << QByteArray();
        QTest::newRow("unknown method")
            << false << "user" << 1 << 0 << 0 << 0 << false << plain << QByteArray();
        // The credentials do reach the proxy in this row; the nonzero status in its answer ends
        // the attempt.
        QTest::newRow("login refused")
            << true << "user" << 2 << 1 << 0 << 0 << false << offersLogin << credentials;
        // The length field is one byte and holds at most 255, so 256 characters cannot be encoded.
        // The attempt fails after the greeting, with no login bytes sent rather than a shortened
        // name.
        QTest::newRow("user name too long for the wire") << true << QString(256, QLatin1Char('u')) << 2 << 0
                                                         << 0 << 0 << false << offersLogin << QByteArray();
        QTest::newRow("connect refused")
            << false << "user" << 0 << 0 << 5 << 0 << false << plain << QByteArray();
        QTest::newRow("connect refused, reply in chunks")
            << false << "user" << 0 << 0 << 5 << 1 << false << plain << QByteArray();
    }

    void socks5()
    {
        QFETCH(bool, useLogin);
        QFETCH(QString, user);
        QFETCH(int, method);
        QFETCH(int, loginStatus);
        QFETCH(int, connectStatus);
        QFETCH(int, chunkSize);
        QFETCH(bool, connects);
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, login);

        Target target("hi");
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        proxy.expectGreeting(greeting);
        // The request is version 5, command 1, a reserved zero and address type 1 (IPv4), then the
        // address and the port. Rows that fail earlier never send it, and they too must end with
        // no failures recorded by the proxy.
        proxy.expectConnect(bytes({ 5, 1, 0, 1 }) + Loopback + portBytes(target.port()));
        proxy.setMethod(method);
        proxy.setLoginStatus(loginStatus);
        proxy.setConnectStatus(connectStatus);
        proxy.setReplyChunkSize(chunkSize);
        CProxySettings settings = proxyAt(2, proxy.port());
        // Name and password are filled in for all rows, and this flag alone decides whether they
        // are offered. That gives the empty login of the rows without it a meaning.
        settings.bUserSocks5Pwd = useLogin;
        settings.strUsername = user;
        settings.strPassword = QStringLiteral("secret");
        publish(settings);

        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        if (connects) {
            QTRY_COMPARE(log.count("readyRead2"), 1);
            QCOMPARE(log.events, QStringList({ "hostFound", "connected2", "readyRead2" }));
            QCOMPARE(socket.readAll(), QByteArray("hi"));
            QCOMPARE(socket.write("x"), qint64(1));
            QTRY_COMPARE(target.received, QByteArray("x"));
            QTRY_COMPARE(log.written, qint64(1));
        } else {
            // Refused methods, logins and connects all look the same to the caller: the lookup
            // succeeded, then one error(0).
            QTRY_COMPARE(log.events, QStringList({ "hostFound", "error(0)" }));
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(socket.write("x"), qint64(-1));
        }
        QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
        // Compared here as well as through expectGreeting(), and the login likewise, so a row also
        // fails when expected bytes were never sent.
        QCOMPARE(proxy.greeting(), greeting);
        QCOMPARE(proxy.login(), login);
    }

    void targetBytesWithTheFinalReplyAreDeliveredAtOnce_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("SOCKS4") << 1;
        QTest::newRow("SOCKS5") << 2;
    }

    void targetBytesWithTheFinalReplyAreDeliveredAtOnce()
    {
        QFETCH(int, type);
        Target target("<stream>");
        FakeSocksProxy proxy(type == 1 ? FakeSocksProxy::Socks4 : FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        // Makes the proxy send the target's greeting together with its last reply, so the client
        // finds stream data behind the reply in what it has received.
        proxy.setMergeTargetGreeting(true);
        publish(proxyAt(type, proxy.port()));

        CSocksSocket socket;
        SignalLog log(socket);
        QByteArray got;
        connect(&socket, &CSocksSocket::readyRead2, this, [&] { got += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        // Waits for connected2 alone and then compares without another wait, so readyRead2 has to
        // follow from the bytes already received.
        QTRY_COMPARE(log.count("connected2"), 1);
        // No further data arrives; the bytes behind the reply must not wait.
        QCOMPARE(log.events, QStringList({ "hostFound", "connected2", "readyRead2" }));
        QCOMPARE(got, QByteArray("<stream>"));
    }

    // Every bound-address form of the reply is read whole. A reply the
    // client cannot read fails the connection at once, though the proxy
    // holds it open: no length follows from an unknown address type, and a
    // method reply in another version is no SOCKS 5.
    void socks5ReplyForms_data()
    {
        QTest::addColumn<int>("methodVersion");
        QTest::addColumn<QByteArray>("reply"); // empty: the proxy's own
        QTest::addColumn<bool>("connects");
        // The reply's length depends on its address type. IPv6 takes 4 + 16 + 2 = 22 bytes,
        // against 10 for IPv4.
        QTest::newRow("IPv6") << 5 << bytes({ 5, 0, 0, 4 }) + QByteArray(16, '\1') + bytes({ 0x04, 0x38 })
                              << true;
        // A domain name carries its own length byte: 4 header bytes, 1 for the length 9, 9 for
        // "proxy.lan" and 2 for the port make 16.
        QTest::newRow("domain name") << 5 << bytes({ 5, 0, 0, 3, 9 }) + "proxy.lan" + bytes({ 0x04, 0x38 })
                                     << true;
        QTest::newRow("method reply of version 4") << 4 << QByteArray() << false;
        QTest::newRow("method reply of version 0") << 0 << QByteArray() << false;
        // Four bytes are all that comes, so the client has to decide on the address type as soon
        // as it has read it. Waiting for more would leave the attempt hanging.
        QTest::newRow("unknown address type") << 5 << bytes({ 5, 0, 0, 9 }) << false;
        // This reply has the full ten bytes of an IPv4 one, so it is the address type that must be
        // rejected, not a short length.
        QTest::newRow("address type 0") << 5 << bytes({ 5, 0, 0, 0, 1, 2, 3, 4, 0, 80 }) << false;
    }

    void socks5ReplyForms()
    {
        QFETCH(int, methodVersion);
        QFETCH(QByteArray, reply);
        QFETCH(bool, connects);
        Target target("data");
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        proxy.setMethodReplyVersion(methodVersion);
        if (!reply.isEmpty())
            proxy.setConnectReply(reply);
        // The target's data follows the reply directly, which makes the read below exact. If the
        // client took too few reply bytes, the remainder would stand in front of "data"; if it
        // took too many, the start of "data" would be missing.
        proxy.setMergeTargetGreeting(true);
        publish(proxyAt(2, proxy.port()));

        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        if (connects) {
            QTRY_COMPARE(log.count("readyRead2"), 1);
            QCOMPARE(socket.readAll(), QByteArray("data"));
        } else {
            QTRY_COMPARE(log.events, QStringList({ "hostFound", "error(0)" }));
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        }
    }

    void keepsTheSettingsItWasCreatedWith()
    {
        Target target("hi");
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        publish(proxyAt(2, proxy.port()));
        CSocksSocket socket;
        SignalLog log(socket);
        // Published after the socket exists but before it connects, which shows that the settings
        // are taken at creation and not in connectToHost().
        publish(CProxySettings());

        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QTRY_COMPARE(log.count("readyRead2"), 1);
        QCOMPARE(proxy.connectionCount(), 1);

        // A socket made after the edit connects directly.
        CSocksSocket later;
        SignalLog laterLog(later);
        later.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QTRY_COMPARE(laterLog.count("readyRead2"), 1);
        // Still one, from the first socket: the later one reached the target without the proxy.
        QCOMPARE(proxy.connectionCount(), 1);
    }

    void unknownProxyTypeConnectsDirectly()
    {
        Target target("hi");
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        // Type 3 is none of the kinds the socket handles. The proxy is running and reachable, so
        // its count of zero below shows that it was passed over.
        publish(proxyAt(3, proxy.port()));
        CSocksSocket socket;
        SignalLog log(socket);
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QTRY_COMPARE(log.count("readyRead2"), 1);
        QCOMPARE(proxy.connectionCount(), 0);
    }

    void writesBeforeTheTunnelIsUpAreDropped()
    {
        Target target;
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        proxy.expectGreeting(bytes({ 5, 1, 0 }));
        publish(proxyAt(2, proxy.port()));
        CSocksSocket socket;
        SignalLog log(socket);
        // Starts at 0 so that the check for -1 below also proves that the handler ran.
        qint64 duringNegotiation = 0;
        // Tries a write in the middle of the negotiation, after the lookup and before the tunnel
        // is up. If such bytes went out, the proxy would read them as part of the SOCKS exchange.
        connect(&socket, &CSocksSocket::hostFound, this, [&] { duringNegotiation = socket.write("early"); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), target.port());
        QCOMPARE(socket.write("early"), qint64(-1));
        QTRY_COMPARE(log.count("connected2"), 1);
        QCOMPARE(duringNegotiation, qint64(-1));
        QCOMPARE(socket.write("late"), qint64(4));
        // "late" on its own shows that the earlier writes were refused outright and not kept for
        // sending once the tunnel was up.
        QTRY_COMPARE(target.received, QByteArray("late"));
        QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
    }
};

// Needs an event loop for the sockets but no window system, so the test also runs without a
// display.
QTEST_GUILESS_MAIN(TestCSocksSocket)
#include "tst_csockssocket.moc"
