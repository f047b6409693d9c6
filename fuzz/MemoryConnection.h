#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

#include "transports/CTransportSession.h"

namespace fuzz
{

// A native session whose connection is played from memory: opening it
// succeeds at once, the server's bytes go through the same framing loop the
// socket feeds, and the end of the input is the server closing its side.
// Nothing reaches the network. A connection opened after the first (a
// redirect, a transfer) is not played: the session leaves the first one at
// that moment, and the later one is refused when refuseUnplayed is called,
// as a closed port would refuse it.
template <class Network> class MemoryConnection : public Network
{
public:
    template <class... Args>
    explicit MemoryConnection(Args &&...args)
        : Network(std::forward<Args>(args)...)
    {
        QObject::connect(this, &CTransportSession::Disconnected, [this] { m_open = false; });
    }

    // Writes the bytes to the session in chunks of nextLength (at least 1)
    // while the connection lasts, then ends it from the server's side.
    void play(const QByteArray &bytes, const std::function<qsizetype()> &nextLength)
    {
        if (!m_connecting)
            return;
        m_connecting = false;
        m_open = true;
        this->slotConnected();
        for (qsizetype at = 0; at < bytes.size() && m_open;) {
            const qsizetype length = qMax<qsizetype>(1, nextLength());
            this->receive(bytes.mid(at, length));
            at += length;
        }
        if (m_open) {
            m_open = false;
            this->slotConnectionClosed();
        }
    }

    // Readies the session for another input, as a closed connection leaves
    // it for the next sign-on: the next connection it opens is played.
    void rearm()
    {
        m_used = false;
        m_connecting = false;
        m_open = false;
        m_redirected = false;
    }

    // A connection that was opened but not played fails.
    void refuseUnplayed()
    {
        if (!m_connecting && !m_redirected)
            return;
        m_connecting = false;
        m_redirected = false;
        this->slotError(0);
    }

protected:
    void openConnection(const QString &, quint16) override
    {
        if (!m_used) {
            m_used = true;
            m_connecting = true;
            return;
        }
        // The session closed the played connection before this: what is
        // left of its bytes belongs to no connection.
        m_open = false;
        m_redirected = true;
        this->receiveBuffer.clear();
    }

private:
    bool m_used = false;
    bool m_connecting = false;
    bool m_open = false;
    bool m_redirected = false;
};

} // namespace fuzz
