#include "fuzz/LoopbackPeer.h"

#include "fuzz/FuzzSupport.h"

#include <sys/socket.h>

namespace fuzz
{

namespace
{

void closeHard(QTcpSocket *socket)
{
    const linger now { 1, 0 };
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
    delete socket;
}

} // namespace

LoopbackPeer::LoopbackPeer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        fail(__FILE__, __LINE__, "cannot listen on 127.0.0.1");
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        QTcpSocket *next = m_server.nextPendingConnection();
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
    while (QTcpSocket *stray = m_server.nextPendingConnection())
        closeHard(stray);
}

void LoopbackPeer::sendAndEnd(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    while (socket->bytesToWrite() > 0)
        FUZZ_CHECK(socket->waitForBytesWritten(5000));
    shutdown(int(socket->socketDescriptor()), SHUT_WR);
}

} // namespace fuzz
