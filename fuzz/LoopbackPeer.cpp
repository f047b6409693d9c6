/*
 * Plays the server side of a local connection for one fuzz input at a time. The event loop reports
 * a new connection, which is remembered and passed to the handler; the handler can then send its
 * bytes whole or in chunks. reset must run between inputs, because a second connection while the
 * first socket still exists fails the check.
 */
#include "fuzz/LoopbackPeer.h"

#include "fuzz/FuzzSupport.h"

#include <QTimer>

#include <sys/socket.h>

namespace fuzz
{

namespace
{

void closeHard(QTcpSocket *socket)
{
    // Lingering with a zero timeout makes the close send a reset, which skips TIME_WAIT. It has to
    // be set while the descriptor is still open, so before abort.
    const linger now { 1, 0 };
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
    delete socket;
}

// Writes the bytes out to the kernel; false once the client has closed. A
// client that is still connected but takes nothing is a hang.
bool send(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    socket->write(bytes);
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(5000)) {
            FUZZ_CHECK(socket->state() != QAbstractSocket::ConnectedState);
            return false;
        }
    }
    return true;
}

void sendFrom(
    QTcpSocket *socket, const QByteArray &bytes, qsizetype at, std::function<qsizetype()> nextLength)
{
    const qsizetype length = nextLength();
    FUZZ_CHECK(length > 0);
    // With 10 bytes and lengths of 4, chunks start at 0 and 4, and the last two bytes go out
    // through sendAndEnd. Empty input goes there at once.
    if (at + length >= bytes.size()) {
        LoopbackPeer::sendAndEnd(socket, bytes.mid(at));
        return;
    }
    if (!send(socket, bytes.mid(at, length)))
        return;
    // The socket is the timer's context, so deleting it between chunks cancels the rest.
    QTimer::singleShot(0, socket, [socket, bytes, at = at + length, next = std::move(nextLength)]() mutable {
        sendFrom(socket, bytes, at, std::move(next));
    });
}

} // namespace

LoopbackPeer::LoopbackPeer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        fail(__FILE__, __LINE__, "cannot listen on 127.0.0.1");
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        QTcpSocket *next = m_server.nextPendingConnection();
        // m_connection is a QPointer and turns null once reset deletes the socket, which lets the
        // next input connect.
        FUZZ_CHECK(next && !m_connection);
        m_connection = next;
        if (m_handler)
            m_handler(next);
    });
}

LoopbackPeer::~LoopbackPeer()
{
    reset();
}

void LoopbackPeer::onConnection(std::function<void(QTcpSocket *)> handler)
{
    m_handler = std::move(handler);
}

void LoopbackPeer::reset()
{
    m_handler = nullptr;
    if (m_connection)
        closeHard(m_connection);
    // Connections still queued in the server never reached the handler and are closed the same
    // way.
    while (QTcpSocket *stray = m_server.nextPendingConnection())
        closeHard(stray);
}

void LoopbackPeer::sendAndEnd(QTcpSocket *socket, const QByteArray &bytes)
{
    if (send(socket, bytes))
        shutdown(int(socket->socketDescriptor()), SHUT_WR);
}

void LoopbackPeer::sendInChunks(
    QTcpSocket *socket, const QByteArray &bytes, std::function<qsizetype()> nextLength)
{
    sendFrom(socket, bytes, 0, std::move(nextLength));
}

} // namespace fuzz
