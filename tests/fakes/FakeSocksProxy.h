#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;
class PacedWriter;

// A SOCKS4 or SOCKS5 proxy on 127.0.0.1, on a free port, for tests. It checks
// the exact bytes of each negotiation step that a test declares, answers as it
// is told (whole or in chunks, granting or refusing, choosing any method) and,
// once the tunnel is granted, relays both ways to the target the client named.
//
//     FakeSocksProxy proxy(FakeSocksProxy::Socks5);
//     proxy.listen();
//     proxy.expectGreeting(QByteArray("\x05\x01\x00", 3));
//     proxy.setReplyChunkSize(1);
//     ... connect the client through 127.0.0.1:proxy.port() ...
//     QTRY_VERIFY(proxy.isRelaying());
//     QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
class FakeSocksProxy : public QObject
{
    Q_OBJECT
public:
    enum Version { Socks4 = 4, Socks5 = 5 };

    explicit FakeSocksProxy(Version version, QObject *parent = nullptr);
    ~FakeSocksProxy() override;

    bool listen();
    quint16 port() const;
    static QString host() { return QStringLiteral("127.0.0.1"); }

    // The exact bytes the client must send in a step; empty (the default)
    // takes anything well-formed. A mismatch is recorded in failures() and
    // drops the client.
    void expectGreeting(const QByteArray &bytes); // SOCKS5 method offer
    void expectLogin(const QByteArray &bytes); // SOCKS5 user name and password
    void expectConnect(const QByteArray &bytes); // the CONNECT request

    // Answers. SOCKS5 method: 0 no login (default), 2 user name and password,
    // 0xff none acceptable (the proxy then hangs up), or any other byte.
    void setMethod(int method);
    // The version byte of the method reply: 5 (the default), or any other.
    void setMethodReplyVersion(int version);
    void setLoginStatus(int status); // 0 accepted (default)
    // SOCKS4: 90 granted (default); SOCKS5: 0 succeeded (default). Any other
    // value refuses and hangs up.
    void setConnectStatus(int status);
    // Replaces the CONNECT reply that is sent when the target is reached.
    void setConnectReply(const QByteArray &raw);
    // Every reply goes out in chunks of this many bytes, one per event-loop
    // turn; 0 (the default) writes each reply whole.
    void setReplyChunkSize(int bytes);
    // Holds the final reply until the target has sent its first bytes and
    // writes both in one chunk.
    void setMergeTargetGreeting(bool merge);

    // Records.
    int connectionCount() const { return m_connections; }
    QByteArray greeting() const { return m_greeting; } // of the latest client
    QByteArray login() const { return m_login; }
    QByteArray connectRequest() const { return m_connectRequest; }
    QHostAddress requestedAddress() const { return m_requestedAddress; }
    quint16 requestedPort() const { return m_requestedPort; }
    bool isRelaying() const;
    QStringList failures() const { return m_failures; }

signals:
    void relayStarted();
    void failed(const QString &why);

private:
    enum class Phase { Greeting, Login, Request, ReachingTarget, Relaying, Done };
    struct Session {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> target;
        PacedWriter *writer = nullptr;
        QByteArray input;
        Phase phase = Phase::Greeting;
    };

    void accept();
    void clientData(Session *session);
    bool takeGreeting(Session *session);
    bool takeLogin(Session *session);
    bool takeRequest(Session *session);
    void reachTarget(Session *session);
    void targetReached(Session *session, const QByteArray &targetGreeting);
    void startRelay(Session *session);
    QByteArray grantReply() const;
    QByteArray refusalReply(int status) const;
    void reply(Session *session, const QByteArray &bytes);
    void hangUp(Session *session);
    bool check(Session *session, const char *step, const QByteArray &expected, const QByteArray &got);
    void fail(Session *session, const QString &why);

    Version m_version;
    QTcpServer m_server;
    QList<Session *> m_sessions;

    QByteArray m_expectedGreeting;
    QByteArray m_expectedLogin;
    QByteArray m_expectedConnect;
    int m_method = 0;
    int m_methodVersion = 5;
    int m_loginStatus = 0;
    int m_connectStatus;
    QByteArray m_connectReply;
    int m_chunkSize = 0;
    bool m_mergeTargetGreeting = false;

    int m_connections = 0;
    QByteArray m_greeting;
    QByteArray m_login;
    QByteArray m_connectRequest;
    QHostAddress m_requestedAddress;
    quint16 m_requestedPort = 0;
    QStringList m_failures;
};
