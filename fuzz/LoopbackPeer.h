#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace fuzz
{

// A listener on 127.0.0.1 that plays the far end of one connection per
// input: the target says what to do with the connection when it arrives,
// and resets the peer when the input is done.
class LoopbackPeer
{
public:
    LoopbackPeer();
    ~LoopbackPeer();

    quint16 port() const { return m_server.serverPort(); }
    // The handler gets the one connection of this input.
    void onConnection(std::function<void(QTcpSocket *)> handler);
    // Drops this input's connection (and any stray one) without leaving a
    // TIME_WAIT entry behind for each of the many connections.
    void reset();

    // Writes the bytes and ends the sending side; the client's bytes can
    // still be read, so closing later leaves nothing unread. The client may
    // have closed first (a redirect, a broken stream): then the bytes are
    // not needed and are dropped.
    static void sendAndEnd(QTcpSocket *socket, const QByteArray &bytes);
    // The same in chunks, one per turn of the event loop, each as long as
    // nextLength says (at least 1), as a server on a real network writes.
    static void sendInChunks(
        QTcpSocket *socket, const QByteArray &bytes, std::function<qsizetype()> nextLength);

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_connection;
    std::function<void(QTcpSocket *)> m_handler;
};

} // namespace fuzz
