#include "jabber/CSocksSocket.h"

#include "Common/base/ProxyPublication.h"
#include "platform/SocketHandoff.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace
{

// A socket closed with bytes still queued may finish writing them, but not
// for ever.
constexpr int CloseLingerMs = 30000;

constexpr char Socks4Version = 4;
constexpr char Socks5Version = 5;
constexpr char SocksCommandConnect = 1;
constexpr char Socks5AddressIPv4 = 1;
constexpr char Socks5AddressDomain = 3;
constexpr char Socks5AddressIPv6 = 4;
constexpr uchar Socks4Granted = 90;
constexpr uchar Socks5MethodNone = 0;
constexpr uchar Socks5MethodLogin = 2;
constexpr char LoginVersion = 1;

void appendBigEndian16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void appendBigEndian32(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

int mapSocketError(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        return CSocksSocket::ErrConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return CSocksSocket::ErrHostNotFound;
    case QAbstractSocket::NetworkError:
        return CSocksSocket::ErrSocketRead;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return CSocksSocket::ErrTls;
    default:
        return CSocksSocket::ErrOther;
    }
}

} // namespace

CSocksSocket::CSocksSocket(QObject *parent)
    : QObject(parent)
{
    if (const CProxySettings *published = ProxyPublication::published())
        m_proxy = *published;
    // Only the two SOCKS versions tunnel; anything else connects directly.
    if (!isProxied())
        m_proxy.nProxyType = 0;
}

CSocksSocket::~CSocksSocket()
{
    // Deletion drops the connection without a word to anybody.
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QTcpSocket *CSocksSocket::newInnerSocket(bool tls)
{
    QTcpSocket *socket = nullptr;
    if (tls) {
        m_ssl = new QSslSocket(this);
        socket = m_ssl;
        connect(m_ssl, &QSslSocket::encrypted, this, [this] {
            if (isUsable())
                emit encrypted();
        });
        connect(m_ssl, &QSslSocket::sslErrors, this, &CSocksSocket::sslErrors);
    } else {
        m_ssl = nullptr;
        socket = new QTcpSocket(this);
    }
    // The program's own proxy settings decide; no system or application
    // proxy may slip in underneath.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(m_readBufferSize);
    connect(socket, &QAbstractSocket::connected, this, &CSocksSocket::innerConnected);
    connect(socket, &QIODevice::readyRead, this, &CSocksSocket::innerReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &CSocksSocket::innerBytesWritten);
    connect(socket, &QAbstractSocket::errorOccurred, this, &CSocksSocket::innerError);
    connect(socket, &QAbstractSocket::disconnected, this, &CSocksSocket::innerDisconnected);
    connect(socket, &QAbstractSocket::hostFound, this, [this] {
        if (m_step == Direct)
            emit hostFound();
    });
    return socket;
}

void CSocksSocket::dropConnection()
{
    ++m_generation;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_socket) {
        // Possibly called from inside one of the socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
        m_ssl = nullptr;
    }
    m_step = Idle;
    m_reply.clear();
    m_negotiationBytes = 0;
}

void CSocksSocket::connectToHost(const QString &host, quint16 port)
{
    dropConnection();
    m_targetPort = port;
    // Every connection starts plain: the TLS library loads only when a
    // stream is upgraded (moveToTlsSocket).
    m_socket = newInnerSocket(false);
    if (!isProxied()) {
        m_step = Direct;
        m_socket->connectToHost(host, port);
        return;
    }
    m_step = LookingUpTarget;
    startTargetLookup(host);
}

void CSocksSocket::close()
{
    ++m_generation;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (QTcpSocket *socket = m_socket) {
        if (isUsable())
            socket->flush();
        m_socket = nullptr;
        m_ssl = nullptr;
        socket->disconnect(this);
        // The connection outlives this object, which its owner may delete
        // right after the close: what is queued, and the TLS close notice,
        // still go out. The application takes what lingers at its end.
        QObject *keeper = QCoreApplication::instance();
        if (keeper && keeper->thread() == socket->thread())
            socket->setParent(keeper);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            QTimer::singleShot(CloseLingerMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    }
    m_step = Idle;
    m_reply.clear();
    m_negotiationBytes = 0;
}

void CSocksSocket::startTargetLookup(const QString &host)
{
    const quint64 generation = m_generation;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        // An address needs no lookup (QHostInfo would look up its name);
        // the result still comes from the event loop, as a lookup's would.
        QTimer::singleShot(0, this, [this, generation, literal] {
            if (generation == m_generation)
                targetResolved({ literal });
        });
        return;
    }
    m_lookupId = QHostInfo::lookupHost(host, this, [this, generation](const QHostInfo &info) {
        if (generation != m_generation)
            return;
        m_lookupId = -1;
        targetResolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

void CSocksSocket::targetResolved(const QList<QHostAddress> &addresses)
{
    if (m_step != LookingUpTarget)
        return;
    // The proxy is always handed an IPv4 address, never a name; the first
    // one found is the one used.
    QHostAddress target;
    for (const QHostAddress &address : addresses) {
        bool isIPv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIPv4);
        if (isIPv4) {
            target = QHostAddress(ipv4);
            break;
        }
    }
    if (target.isNull()) {
        failConnection(ErrHostNotFound);
        return;
    }
    m_targetAddress = target;
    const quint64 generation = m_generation;
    emit hostFound();
    if (generation != m_generation)
        return;
    m_step = ConnectingToProxy;
    m_socket->connectToHost(m_proxy.strProxyHost, quint16(m_proxy.nProxyPort));
}

bool CSocksSocket::isUsable() const
{
    return m_socket && (m_step == Direct || m_step == Established);
}

void CSocksSocket::innerConnected()
{
    switch (m_step) {
    case Direct:
        emit connected2();
        break;
    case ConnectingToProxy: {
        m_proxy.address = m_socket->peerAddress();
        QByteArray request;
        if (m_proxy.nProxyType == 1) {
            // The user ID stays empty: the configured user name is not
            // sent in the clear to a SOCKS4 proxy.
            request.append(Socks4Version);
            request.append(SocksCommandConnect);
            appendBigEndian16(request, m_targetPort);
            appendBigEndian32(request, m_targetAddress.toIPv4Address());
            request.append('\0');
            m_step = AwaitingSocks4Reply;
        } else {
            request.append(Socks5Version);
            if (m_proxy.bUserSocks5Pwd) {
                request.append(char(2));
                request.append(char(Socks5MethodLogin));
                request.append(char(Socks5MethodNone));
            } else {
                request.append(char(1));
                request.append(char(Socks5MethodNone));
            }
            m_step = AwaitingMethod;
        }
        sendNegotiation(request);
        break;
    }
    default:
        break;
    }
}

void CSocksSocket::innerReadyRead()
{
    if (m_step == Direct || m_step == Established) {
        emit readyRead2();
        return;
    }
    negotiate();
}

int CSocksSocket::expectedReplyLength() const
{
    switch (m_step) {
    case AwaitingSocks4Reply:
        return 8;
    case AwaitingMethod:
    case AwaitingLoginReply:
        return 2;
    case AwaitingConnectReply:
        // The reply's length follows from its bound-address type.
        if (m_reply.size() < 4)
            return 4;
        switch (m_reply.at(3)) {
        case Socks5AddressIPv6:
            return 4 + 16 + 2;
        case Socks5AddressDomain:
            return m_reply.size() < 5 ? 5 : 4 + 1 + uchar(m_reply.at(4)) + 2;
        case Socks5AddressIPv4:
            return 4 + 4 + 2;
        default:
            // No length follows from an unknown type: the reply ends here
            // and is refused, rather than waiting on bytes that may not come.
            return 4;
        }
    default:
        return 0;
    }
}

void CSocksSocket::negotiate()
{
    // Only the reply's own bytes are taken: whatever the target sent right
    // behind it stays in the socket for the user.
    const quint64 generation = m_generation;
    while (m_socket && generation == m_generation) {
        int wanted = expectedReplyLength();
        if (wanted == 0)
            return;
        while (m_reply.size() < wanted && m_socket->bytesAvailable() > 0) {
            m_reply.append(m_socket->read(wanted - m_reply.size()));
            wanted = expectedReplyLength();
        }
        if (m_reply.size() < wanted)
            return; // the rest of the reply is still on its way
        if (!handleReply())
            return;
        if (m_step == Established) {
            emit connected2();
            if (generation == m_generation && m_socket && m_step == Established
                && m_socket->bytesAvailable() > 0)
                emit readyRead2();
            return;
        }
    }
}

bool CSocksSocket::handleReply()
{
    const QByteArray reply = m_reply;
    m_reply.clear();
    const uchar status = uchar(reply.at(1));
    switch (m_step) {
    case AwaitingSocks4Reply:
        if (status != Socks4Granted)
            break;
        m_step = Established;
        return true;
    case AwaitingMethod:
        // Whatever answers in another version speaks no SOCKS 5.
        if (reply.at(0) != Socks5Version)
            break;
        if (status == Socks5MethodNone) {
            sendConnectRequest();
            return true;
        }
        // Credentials go only to a proxy the user gave them for.
        if (status == Socks5MethodLogin && m_proxy.bUserSocks5Pwd) {
            sendLogin();
            return m_step == AwaitingLoginReply;
        }
        break;
    case AwaitingLoginReply:
        if (status != 0)
            break;
        sendConnectRequest();
        return true;
    case AwaitingConnectReply:
        if (status != 0
            || (reply.at(3) != Socks5AddressIPv4 && reply.at(3) != Socks5AddressDomain
                && reply.at(3) != Socks5AddressIPv6))
            break;
        m_step = Established;
        return true;
    default:
        break;
    }
    failConnection(ErrConnectionRefused);
    return false;
}

void CSocksSocket::sendNegotiation(const QByteArray &bytes)
{
    m_negotiationBytes += bytes.size();
    m_socket->write(bytes);
}

void CSocksSocket::sendConnectRequest()
{
    QByteArray request;
    request.append(Socks5Version);
    request.append(SocksCommandConnect);
    request.append('\0');
    request.append(Socks5AddressIPv4);
    appendBigEndian32(request, m_targetAddress.toIPv4Address());
    appendBigEndian16(request, m_targetPort);
    m_step = AwaitingConnectReply;
    sendNegotiation(request);
}

void CSocksSocket::sendLogin()
{
    const QByteArray user = m_proxy.strUsername.toLatin1();
    const QByteArray password = m_proxy.strPassword.toLatin1();
    // Each length travels in one byte; a longer value cannot be sent whole.
    if (user.size() > 255 || password.size() > 255) {
        failConnection(ErrConnectionRefused);
        return;
    }
    QByteArray request;
    request.append(LoginVersion);
    request.append(char(user.size()));
    request.append(user);
    request.append(char(password.size()));
    request.append(password);
    m_step = AwaitingLoginReply;
    sendNegotiation(request);
}

void CSocksSocket::innerBytesWritten(qint64 bytes)
{
    // The negotiation's own writes are not the user's business.
    const qint64 ours = qMin(bytes, m_negotiationBytes);
    m_negotiationBytes -= ours;
    bytes -= ours;
    if (bytes > 0 && (m_step == Direct || m_step == Established))
        emit bytesWritten2(bytes);
}

void CSocksSocket::failConnection(int code)
{
    // A failed connection says so once; the inner socket is dropped, so
    // nothing else follows.
    dropConnection();
    emit error(code);
}

void CSocksSocket::innerError(QAbstractSocket::SocketError socketError)
{
    // A remote close is reported by the disconnected() that follows.
    if (socketError == QAbstractSocket::RemoteHostClosedError)
        return;
    if (m_step == Ended)
        return;
    const int code = mapSocketError(socketError);
    if (m_step == Direct || m_step == Established) {
        // What had arrived stays readable.
        m_socket->disconnect(this);
        m_step = Ended;
        ++m_generation;
        emit error(code);
        return;
    }
    failConnection(code);
}

void CSocksSocket::innerDisconnected()
{
    if (m_step == Direct || m_step == Established) {
        m_socket->disconnect(this);
        m_step = Ended;
        ++m_generation;
        emit connectionClosed();
        return;
    }
    // A proxy that hangs up during the negotiation has refused it.
    if (m_step != Idle && m_step != Ended)
        failConnection(ErrConnectionRefused);
}

QAbstractSocket::SocketState CSocksSocket::state() const
{
    switch (m_step) {
    case Idle:
    case Ended:
        return QAbstractSocket::UnconnectedState;
    case LookingUpTarget:
        return QAbstractSocket::HostLookupState;
    case Direct: {
        const QAbstractSocket::SocketState inner = m_socket->state();
        return inner == QAbstractSocket::ClosingState ? QAbstractSocket::ConnectedState : inner;
    }
    case Established:
        return QAbstractSocket::ConnectedState;
    default:
        return QAbstractSocket::ConnectingState;
    }
}

// The open connection (inside the proxy's tunnel when there is one) moves
// from the plain socket to a TLS socket of its own: a second descriptor of
// the connection goes to the new socket before the old one lets its go.
bool CSocksSocket::moveToTlsSocket()
{
    QTcpSocket *plain = m_socket;
    const qintptr descriptor = Platform::duplicateSocket(plain->socketDescriptor());
    if (descriptor < 0)
        return false;
    plain->flush();
    plain->disconnect(this);
    plain->abort();
    plain->deleteLater();
    m_socket = newInnerSocket(true);
    if (!m_ssl->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        Platform::closeSocket(descriptor);
        return false;
    }
    return true;
}

void CSocksSocket::startClientEncryption(const QString &peerName, const QSslConfiguration &configuration)
{
    if (!m_tlsCapable || !m_socket || !isUsable() || (m_ssl && m_ssl->isEncrypted()))
        return;
    if (!m_ssl && !moveToTlsSocket()) {
        failConnection(ErrTls);
        return;
    }
    // Bytes that came before the handshake were not protected by it: a
    // man in the middle may have put them there.
    m_ssl->readAll();
    m_ssl->setSslConfiguration(configuration);
    m_ssl->setPeerVerifyName(peerName);
    m_ssl->startClientEncryption();
}

bool CSocksSocket::isEncrypted() const
{
    return m_ssl && m_ssl->isEncrypted();
}

void CSocksSocket::ignoreSslErrors()
{
    if (m_ssl)
        m_ssl->ignoreSslErrors();
}

QSslCertificate CSocksSocket::peerCertificate() const
{
    return m_ssl ? m_ssl->peerCertificate() : QSslCertificate();
}

QHostAddress CSocksSocket::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

qint64 CSocksSocket::bytesAvailable() const
{
    if (!m_socket || !(isUsable() || m_step == Ended))
        return 0;
    return m_socket->bytesAvailable();
}

QByteArray CSocksSocket::readAll()
{
    if (!m_socket || !(isUsable() || m_step == Ended))
        return {};
    return m_socket->readAll();
}

void CSocksSocket::setReadBufferSize(qint64 size)
{
    m_readBufferSize = size;
    if (m_socket)
        m_socket->setReadBufferSize(size);
}

QByteArray CSocksSocket::read(qint64 maxSize)
{
    if (!m_socket || !(isUsable() || m_step == Ended))
        return {};
    return m_socket->read(maxSize);
}

qint64 CSocksSocket::readBlock(char *data, qint64 maxSize)
{
    if (!m_socket || !(isUsable() || m_step == Ended))
        return -1;
    return m_socket->read(data, maxSize);
}

qint64 CSocksSocket::write(const QByteArray &data)
{
    return writeBlock(data.constData(), data.size());
}

qint64 CSocksSocket::writeBlock(const char *data, qint64 size)
{
    if (!isUsable() || m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    return m_socket->write(data, size);
}

qint64 CSocksSocket::bytesToWrite() const
{
    if (!isUsable())
        return 0;
    return m_socket->bytesToWrite();
}
