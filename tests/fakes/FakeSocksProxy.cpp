/*
 * Plays the server side of a SOCKS negotiation, with one small state machine per accepted client.
 * Client bytes collect in the session's input, and clientData() runs the step for the current
 * phase until a step lacks bytes or ends the session. A granted request opens a socket to the
 * target; once that is up, the final reply goes out and bytes pass both ways. What goes to the
 * client passes through the session's writer, so replies, relayed data and closing keep their
 * order. Expectations and answers are read when their step runs, so set them before the client
 * gets there.
 */
#include "tests/fakes/FakeSocksProxy.h"

#include <QTcpSocket>

#include "tests/fakes/PacedWriter.h"

namespace
{

QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

quint16 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    // The uchar casts stop bytes of 0x80 and above from being sign-extended: 1f 90 gives 0x1f90,
    // which is 8080. Both at and at + 1 must lie inside the array.
    return quint16((uchar(bytes.at(at)) << 8) | uchar(bytes.at(at + 1)));
}

quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    // Each byte is widened to quint32 before the shift, because a first byte of 128 or more
    // shifted by 24 would not fit an int. 7f 00 00 01 becomes 0x7f000001, which QHostAddress reads
    // as 127.0.0.1.
    return (quint32(uchar(bytes.at(at))) << 24) | (quint32(uchar(bytes.at(at + 1))) << 16)
        | (quint32(uchar(bytes.at(at + 2))) << 8) | quint32(uchar(bytes.at(at + 3)));
}

void appendBigEndian16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

} // namespace

FakeSocksProxy::FakeSocksProxy(Version version, QObject *parent)
    : QObject(parent)
    , m_version(version)
    , m_connectStatus(version == Socks4 ? 90 : 0)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeSocksProxy::accept);
}

FakeSocksProxy::~FakeSocksProxy()
{
    // abort() can emit disconnected at once, and the handlers read the session, so both sockets
    // are aborted before the session is deleted.
    for (Session *session : std::as_const(m_sessions)) {
        if (session->client)
            session->client->abort();
        if (session->target)
            session->target->abort();
        delete session;
    }
}

bool FakeSocksProxy::listen()
{
    // Port 0 lets the system choose, so port() is useful only after this has returned true.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeSocksProxy::port() const
{
    return m_server.serverPort();
}

void FakeSocksProxy::expectGreeting(const QByteArray &bytes)
{
    m_expectedGreeting = bytes;
}

void FakeSocksProxy::expectLogin(const QByteArray &bytes)
{
    m_expectedLogin = bytes;
}

void FakeSocksProxy::expectConnect(const QByteArray &bytes)
{
    m_expectedConnect = bytes;
}

void FakeSocksProxy::setMethod(int method)
{
    m_method = method;
}

void FakeSocksProxy::setMethodReplyVersion(int version)
{
    m_methodVersion = version;
}

void FakeSocksProxy::setLoginStatus(int status)
{
    m_loginStatus = status;
}

void FakeSocksProxy::setConnectStatus(int status)
{
    m_connectStatus = status;
}

void FakeSocksProxy::setConnectReply(const QByteArray &raw)
{
    m_connectReply = raw;
}

void FakeSocksProxy::setReplyChunkSize(int bytes)
{
    m_chunkSize = bytes;
}

void FakeSocksProxy::setMergeTargetGreeting(bool merge)
{
    m_mergeTargetGreeting = merge;
}

bool FakeSocksProxy::isRelaying() const
{
    // Ended sessions stay in the list, so the phase decides. When the target closes, the phase
    // remains Relaying until the client's own disconnect sets it to Done.
    for (const Session *session : m_sessions) {
        if (session->phase == Phase::Relaying)
            return true;
    }
    return false;
}

void FakeSocksProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *session = new Session;
        session->client = client;
        session->writer = new PacedWriter(client);
        // SOCKS4 has no method or login exchange, so its first message is already the request.
        session->phase = m_version == Socks5 ? Phase::Greeting : Phase::Request;
        m_sessions.append(session);
        ++m_connections;
        m_greeting.clear();
        m_login.clear();
        m_connectRequest.clear();
        connect(client, &QIODevice::readyRead, this, [this, session] { clientData(session); });
        connect(client, &QAbstractSocket::disconnected, this, [session] {
            session->phase = Phase::Done;
            // disconnectFromHost() still delivers bytes already written to the target socket,
            // which abort() would discard.
            if (session->target)
                session->target->disconnectFromHost();
        });
    }
}

void FakeSocksProxy::clientData(Session *session)
{
    session->input.append(session->client->readAll());
    // One read may hold several steps. If greeting and CONNECT arrive together, the greeting moves
    // the phase to Request and the next turn takes the rest. A step returns false when it needs
    // more bytes or has ended the session.
    for (;;) {
        bool progressed = false;
        switch (session->phase) {
        case Phase::Greeting:
            progressed = takeGreeting(session);
            break;
        case Phase::Login:
            progressed = takeLogin(session);
            break;
        case Phase::Request:
            progressed = takeRequest(session);
            break;
        case Phase::Relaying:
            if (session->target && !session->input.isEmpty())
                session->target->write(session->input);
            session->input.clear();
            return;
        // While the target is being reached, early client data stays in input, and startRelay()
        // forwards it.
        case Phase::ReachingTarget:
        case Phase::Done:
            return;
        }
        if (!progressed)
            return;
    }
}

bool FakeSocksProxy::takeGreeting(Session *session)
{
    const QByteArray &in = session->input;
    // A greeting is two bytes plus as many methods as the second byte says: 05 02 00 02 is
    // complete at 4 bytes, while 05 02 alone waits.
    if (in.size() < 2 || in.size() < 2 + uchar(in.at(1)))
        return false;
    // The copy must come before remove(), since in refers to the same buffer.
    const QByteArray greeting = in.left(2 + uchar(in.at(1)));
    session->input.remove(0, greeting.size());
    m_greeting = greeting;
    if (greeting.at(0) != 5) {
        fail(session, QStringLiteral("greeting is not SOCKS5: %1").arg(QString::fromLatin1(hex(greeting))));
        return false;
    }
    if (!check(session, "greeting", m_expectedGreeting, greeting))
        return false;
    // The chosen method is sent whether or not the client offered it, so a test can see how the
    // client copes.
    reply(session, QByteArray(1, char(m_methodVersion)) + char(m_method));
    if (m_method == 0) {
        session->phase = Phase::Request;
    } else if (m_method == 2) {
        session->phase = Phase::Login;
    } else {
        hangUp(session);
        return false;
    }
    return true;
}

bool FakeSocksProxy::takeLogin(Session *session)
{
    const QByteArray &in = session->input;
    if (in.size() < 2)
        return false;
    const int userLength = uchar(in.at(1));
    if (in.size() < 3 + userLength)
        return false;
    // The password length sits right after the user name. With 01 03 "bob" 02 "hi", it is at index
    // 5 and the whole message is 3 + 3 + 2 = 8 bytes.
    const int passwordLength = uchar(in.at(2 + userLength));
    if (in.size() < 3 + userLength + passwordLength)
        return false;
    const QByteArray login = in.left(3 + userLength + passwordLength);
    session->input.remove(0, login.size());
    m_login = login;
    if (!check(session, "login", m_expectedLogin, login))
        return false;
    reply(session, QByteArray(1, char(1)) + char(m_loginStatus));
    if (m_loginStatus != 0) {
        hangUp(session);
        return false;
    }
    session->phase = Phase::Request;
    return true;
}

bool FakeSocksProxy::takeRequest(Session *session)
{
    const QByteArray &in = session->input;
    qsizetype length = 0;
    if (m_version == Socks4) {
        if (in.size() < 9)
            return false;
        // The search for the end of the user ID starts at 8, because the port and address before
        // it may hold zero bytes. An empty ID gives the shortest request, 9 bytes.
        const qsizetype end = in.indexOf('\0', 8);
        if (end < 0)
            return false;
        length = end + 1;
    } else {
        if (in.size() < 5)
            return false;
        // Lengths are 4 leading bytes, the address and a 2-byte port. A name also has a length
        // byte, so "localhost" gives 7 + 9 = 16. Names and IPv6 are measured so the full request
        // can be recorded and compared before it is rejected below.
        switch (in.at(3)) {
        case 1:
            length = 10;
            break;
        case 3:
            length = 7 + uchar(in.at(4));
            break;
        case 4:
            length = 22;
            break;
        default:
            fail(session, QStringLiteral("unknown address type in %1").arg(QString::fromLatin1(hex(in))));
            return false;
        }
        if (in.size() < length)
            return false;
    }
    const QByteArray request = in.left(length);
    session->input.remove(0, length);
    m_connectRequest = request;
    if (!check(session, "CONNECT", m_expectedConnect, request))
        return false;
    if (m_version == Socks4) {
        if (request.at(0) != 4 || request.at(1) != 1) {
            fail(session, QStringLiteral("not a SOCKS4 CONNECT: %1").arg(QString::fromLatin1(hex(request))));
            return false;
        }
        m_requestedPort = bigEndian16(request, 2);
        m_requestedAddress = QHostAddress(bigEndian32(request, 4));
    } else {
        if (request.at(0) != 5 || request.at(1) != 1 || request.at(3) != 1) {
            fail(session,
                QStringLiteral("not an IPv4 SOCKS5 CONNECT: %1").arg(QString::fromLatin1(hex(request))));
            return false;
        }
        m_requestedAddress = QHostAddress(bigEndian32(request, 4));
        m_requestedPort = bigEndian16(request, 8);
    }
    // A refusal is decided before any connection is made, so the target never sees a refused
    // client.
    const bool granted = m_connectStatus == (m_version == Socks4 ? 90 : 0);
    if (!granted) {
        reply(session, refusalReply(m_connectStatus));
        hangUp(session);
        return false;
    }
    reachTarget(session);
    return true;
}

void FakeSocksProxy::reachTarget(Session *session)
{
    // The phase is set before connecting because the target's handlers test it.
    session->phase = Phase::ReachingTarget;
    auto *target = new QTcpSocket(this);
    session->target = target;
    connect(target, &QAbstractSocket::connected, this, [this, session, target] {
        if (!m_mergeTargetGreeting) {
            targetReached(session, {});
            return;
        }
        // In merge mode the grant waits for the target to speak first, so a silent target leaves
        // the client without a reply.
        connect(target, &QIODevice::readyRead, this, [this, session, target] {
            if (session->phase == Phase::ReachingTarget)
                targetReached(session, target->readAll());
        });
    });
    connect(target, &QAbstractSocket::errorOccurred, this, [this, session](QAbstractSocket::SocketError) {
        // Errors after the grant, such as the target closing, must not put a refusal into the
        // relayed stream.
        if (session->phase != Phase::ReachingTarget)
            return;
        // A real proxy reports an unreachable target with its refusal code.
        reply(session, refusalReply(m_version == Socks4 ? 91 : 5));
        hangUp(session);
    });
    connect(target, &QAbstractSocket::disconnected, this, [session] {
        if (session->client)
            session->writer->closeWhenDone();
    });
    target->connectToHost(m_requestedAddress, m_requestedPort);
}

void FakeSocksProxy::targetReached(Session *session, const QByteArray &targetGreeting)
{
    if (!session->client) {
        session->target->abort();
        return;
    }
    // Only the plain reply is cut by the chunk size; reply and greeting together go to the writer
    // as one block.
    if (targetGreeting.isEmpty())
        reply(session, grantReply());
    else
        session->writer->write(grantReply() + targetGreeting);
    startRelay(session);
}

void FakeSocksProxy::startRelay(Session *session)
{
    session->phase = Phase::Relaying;
    QTcpSocket *target = session->target;
    // Removes the merge-mode handler, so the relay handler below is the only reader of the target.
    disconnect(target, &QIODevice::readyRead, this, nullptr);
    connect(target, &QIODevice::readyRead, this, [session, target] {
        if (session->client)
            session->writer->write(target->readAll());
    });
    if (!session->input.isEmpty()) {
        target->write(session->input);
        session->input.clear();
    }
    // Bytes that arrived before the relay handler was connected may bring no further signal, so
    // they are fetched here.
    if (target->bytesAvailable() > 0)
        session->writer->write(target->readAll());
    emit relayStarted();
}

QByteArray FakeSocksProxy::grantReply() const
{
    if (!m_connectReply.isEmpty())
        return m_connectReply;
    QByteArray out;
    if (m_version == Socks4) {
        out.append('\0');
        out.append(char(90));
        out.append(QByteArray(6, '\0'));
    } else {
        out.append(QByteArray("\x05\x00\x00\x01", 4));
        out.append(QByteArray("\x7f\x00\x00\x01", 4));
        appendBigEndian16(out, m_requestedPort);
    }
    return out;
}

QByteArray FakeSocksProxy::refusalReply(int status) const
{
    if (m_version == Socks4)
        return QByteArray(1, '\0') + char(status) + QByteArray(6, '\0');
    return QByteArray(1, char(5)) + char(status) + QByteArray("\x00\x01", 2) + QByteArray(6, '\0');
}

void FakeSocksProxy::reply(Session *session, const QByteArray &bytes)
{
    session->writer->write(bytes, m_chunkSize);
}

void FakeSocksProxy::hangUp(Session *session)
{
    // Done makes clientData() and the target's error handler ignore whatever still arrives.
    session->phase = Phase::Done;
    session->writer->closeWhenDone();
}

bool FakeSocksProxy::check(
    Session *session, const char *step, const QByteArray &expected, const QByteArray &got)
{
    if (expected.isEmpty() || expected == got)
        return true;
    fail(session,
        QStringLiteral("%1: expected [%2], got [%3]")
            .arg(QLatin1String(step), QString::fromLatin1(hex(expected)), QString::fromLatin1(hex(got))));
    return false;
}

void FakeSocksProxy::fail(Session *session, const QString &why)
{
    // The reason is stored before the signal, so a slot on failed() already finds it in
    // failures().
    m_failures.append(why);
    session->phase = Phase::Done;
    session->writer->abortWhenDone();
    emit failed(why);
}
