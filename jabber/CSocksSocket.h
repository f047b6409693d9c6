#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include "Common/base/ProxyPublication.h"

class QSslConfiguration;
class QSslSocket;
class QTcpSocket;

// The TCP client socket of every outgoing connection: the Jabber stream, the
// native networks, file downloads and the HTTP downloader. It connects
// directly or tunnels through the SOCKS4 or SOCKS5 proxy that was published
// when the socket was created; later edits of the program-wide settings do
// not reach an existing socket.
//
// Users wait for the relayed signals connected2, readyRead2 and
// bytesWritten2: they fire only once the proxy negotiation is over, so the
// negotiation bytes never reach the user. A local close() or the deletion of
// the socket emits nothing; one connection reports at most one of error(int)
// and connectionClosed(). The same object can be connected again after a
// close, or by a second connectToHost, which drops the earlier connection.
class CSocksSocket : public QObject
{
    Q_OBJECT
public:
    // The codes of error(int).
    enum Error {
        ErrConnectionRefused = 0, // also every failed or malformed proxy reply
        ErrHostNotFound = 1, // the target or the proxy host has no address
        ErrSocketRead = 2, // the open connection failed
        ErrOther = 3, // time-out, resources and the rest
        ErrTls = 4, // the TLS handshake failed or a certificate was refused
    };

    explicit CSocksSocket(QObject *parent = nullptr);
    ~CSocksSocket() override;

    // Connections made after this can be encrypted later, by handing them
    // to a socket that understands TLS. Others stay plain TCP; neither loads
    // the TLS library before it is asked to encrypt.
    void setTlsCapable(bool on) { m_tlsCapable = on; }
    void connectToHost(const QString &host, quint16 port);
    // Starts TLS on the usable connection (inside the proxy's tunnel when
    // there is one); what was received before and not yet read is dropped,
    // since it came unprotected. encrypted() follows, or sslErrors() and
    // then error(ErrTls).
    void startClientEncryption(const QString &peerName, const QSslConfiguration &configuration);
    bool isEncrypted() const;
    // Only from a slot connected directly to sslErrors: the handshake goes on.
    void ignoreSslErrors();
    QSslCertificate peerCertificate() const;
    // Writes what is still queued, then closes; emits nothing.
    void close();

    // Unconnected, HostLookup, Connecting (the proxy negotiation included),
    // Connected (usable).
    QAbstractSocket::SocketState state() const;
    bool isConnected() const { return state() == QAbstractSocket::ConnectedState; }
    // This end of the TCP connection (to the proxy when there is one); null
    // while there is none.
    QHostAddress localAddress() const;

    // Reading gives the target's bytes only; what arrived before the peer
    // closed stays readable until close() or the next connectToHost().
    qint64 bytesAvailable() const;
    QByteArray readAll();
    QByteArray read(qint64 maxSize);
    // Bytes held unread before the socket stops taking more from the
    // network (0: no bound); the peer then waits until some are read.
    void setReadBufferSize(qint64 size);
    // Returns the number of bytes read, 0 or less when none.
    qint64 readBlock(char *data, qint64 maxSize);

    // Bytes written while the connection is not usable are dropped (-1).
    qint64 write(const QByteArray &data);
    qint64 writeBlock(const char *data, qint64 size);
    qint64 bytesToWrite() const;

signals:
    void connected2();
    void readyRead2();
    void bytesWritten2(qint64 bytes);
    void hostFound();
    void error(int code);
    void connectionClosed();
    void encrypted();
    // Emitted inside the handshake: connect directly to answer it.
    void sslErrors(const QList<QSslError> &errors);

private:
    enum Step {
        Idle,
        Direct, // direct connection: the inner socket says it all
        LookingUpTarget, // proxied: resolving the target host
        ConnectingToProxy, // proxied: resolving and connecting the proxy
        AwaitingSocks4Reply,
        AwaitingMethod, // SOCKS5 greeting sent
        AwaitingLoginReply, // SOCKS5 user name and password sent
        AwaitingConnectReply,
        Established, // tunnel up: behaves as a direct connection
        Ended, // the peer closed or the connection failed
    };

    bool isProxied() const { return m_proxy.nProxyType == 1 || m_proxy.nProxyType == 2; }
    bool isUsable() const;
    [[nodiscard]] bool moveToTlsSocket();
    QTcpSocket *newInnerSocket(bool tls);
    void dropConnection();
    void startTargetLookup(const QString &host);
    void targetResolved(const QList<QHostAddress> &addresses);
    void innerConnected();
    void innerReadyRead();
    void innerBytesWritten(qint64 bytes);
    void innerError(QAbstractSocket::SocketError socketError);
    void innerDisconnected();
    void negotiate();
    int expectedReplyLength() const;
    [[nodiscard]] bool handleReply();
    void sendNegotiation(const QByteArray &bytes);
    void sendConnectRequest();
    void sendLogin();
    void failConnection(int code);

    CProxySettings m_proxy;
    QTcpSocket *m_socket = nullptr;
    QSslSocket *m_ssl = nullptr; // m_socket itself when it understands TLS
    bool m_tlsCapable = false;
    qint64 m_readBufferSize = 0;
    Step m_step = Idle;
    QHostAddress m_targetAddress;
    quint16 m_targetPort = 0;
    // Lookups and connections of an earlier connectToHost are told apart by
    // this count, so their late results are ignored.
    quint64 m_generation = 0;
    int m_lookupId = -1;
    QByteArray m_reply; // the proxy reply read so far
    qint64 m_negotiationBytes = 0; // negotiation bytes not yet confirmed as written
};
