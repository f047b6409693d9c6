/*
 * Runs one account's connection from connect to sign-off. Socket bytes enter at slotReadyRead, and
 * receive cuts them into packets with the subclass's GetPacketSize and passes each to
 * ProcessPacket. The receive buffer and the connection serial are reset together, so the loop can
 * tell when a handler ended the connection it was reading. Signing off is a small state machine:
 * SignOff sends the goodbye and waits, then Disconnected, the timer or a new Connect ends the
 * wait, and SignedOff follows from the event loop.
 */
#include "transports/CTransportSession.h"

#include "Common/NativeIdNode.h"
#include "Common/base/DebugLog.h"

CTransportSession::CTransportSession()
{
    // Qt calls slots in the order they were connected, so online is already up to date when
    // outside listeners of the same signal run.
    connect(this, &CTransportSession::Connected, this, &CTransportSession::slotOnConnected);
    connect(this, &CTransportSession::Disconnected, this, &CTransportSession::slotOnDisconnected);
    // Runs before the network's own handlers, which may already reconnect.
    connect(&socket, &CSocksSocket::connectionClosed, this, &CTransportSession::resetReceiveBuffer);
    connect(&socket, &CSocksSocket::error, this, &CTransportSession::resetReceiveBuffer);
    connect(&socket, &CSocksSocket::connected2, this, &CTransportSession::slotConnected);
    connect(&socket, &CSocksSocket::error, this, &CTransportSession::slotError);
    connect(&socket, &CSocksSocket::connectionClosed, this, &CTransportSession::slotConnectionClosed);
    connect(&socket, &CSocksSocket::hostFound, this, &CTransportSession::slotHostFound);
    connect(&socket, &CSocksSocket::readyRead2, this, &CTransportSession::slotReadyRead);
    connect(&socket, &CSocksSocket::bytesWritten2, this, &CTransportSession::slotBytesWritten);
    m_signOffTimer.setSingleShot(true);
    connect(&m_signOffTimer, &QTimer::timeout, this, &CTransportSession::signOffExpired);
}

CTransportSession::~CTransportSession()
{
    // Deleting the socket closes it without a word on the wire and emits
    // nothing, so no handler runs on a half-destroyed session.
    socket.disconnect(this);
    roster.clear();
}

CTransportContact *CTransportSession::FindContact(const QString &id) const
{
    for (const auto &contact : roster) {
        if (contact->id == id)
            return contact.get();
    }
    return nullptr;
}

QString CTransportSession::GetJid(const QString &id) const
{
    return nodeOfId(id) + QLatin1Char('@') + name;
}

QString CTransportSession::nodeOfId(const QString &id)
{
    return NativeIdNode::fromId(id);
}

QString CTransportSession::idOfNode(const QString &node)
{
    return NativeIdNode::toId(node);
}

void CTransportSession::Connect()
{
    if (m_signOff == SignOffWaiting)
        endSignOff();
    resetReceiveBuffer();
    emit StartConnecting();
}

void CTransportSession::SignOff()
{
    if (m_signOff != NoSignOff)
        return;
    if (online && socket.isConnected()) {
        waitForServerEnd();
        return;
    }
    // Nothing to say goodbye on: whatever was under way just ends.
    m_signOff = SignOffEnding;
    // The state is already SignOffEnding, so a Disconnected emitted here does not make
    // slotOnDisconnected end the sign-off a second time.
    Disconnect();
    endSignOff();
}

void CTransportSession::waitForServerEnd()
{
    sendSignOff();
    m_signOff = SignOffWaiting;
    m_signOffTimer.start(m_signOffLimitMs);
}

void CTransportSession::signOffExpired()
{
    if (m_signOff != SignOffWaiting)
        return;
    debugLog(DebugTransports,
        QStringLiteral("CTransportSession: %1: the server did not end the connection after the sign-off, "
                       "closing\n")
            .arg(name));
    Disconnect();
    // A network that emits nothing on Disconnect still ends the sign-off.
    if (m_signOff == SignOffWaiting)
        endSignOff();
}

void CTransportSession::endSignOff()
{
    const bool closing = m_signOff == SignOffWaiting;
    m_signOffTimer.stop();
    // Set before the socket closes, so a Disconnected raised by the closing finds no waiting
    // sign-off and cannot enter here again. The session as timer context drops the pending
    // SignedOff if the session is deleted first.
    m_signOff = SignOffEnding;
    if (closing)
        socket.close();
    QTimer::singleShot(0, this, [this] {
        m_signOff = NoSignOff;
        emit SignedOff();
    });
}

void CTransportSession::slotReadyRead()
{
    receive(socket.readAll());
}

// With packets of 20 bytes, 30 received bytes give one ProcessPacket call; GetPacketSize then
// answers -1 and the last 10 bytes wait for the next read.
void CTransportSession::receive(const QByteArray &bytes)
{
    receiveBuffer += bytes;
    for (;;) {
        const int size = GetPacketSize();
        if (size == -1) {
            // Checked only while the front packet is incomplete, so a larger burst of whole
            // packets still passes.
            if (receiveBuffer.size() > MaxPendingBytes)
                failMalformedStream(size);
            return;
        }
        // A size of 0 would loop forever, and one beyond the buffer would hand over a short
        // packet.
        if (size <= 0 || size > receiveBuffer.size()) {
            failMalformedStream(size);
            return;
        }
        QByteArray packet = receiveBuffer.left(size);
        // Removed before the handler runs, so a reset inside ProcessPacket leaves nothing of this
        // packet behind.
        receiveBuffer.remove(0, size);

        const quint64 serial = m_connectionSerial;
        const bool wasConnected = socket.isConnected();
        ProcessPacket(packet);
        // The handler may have closed or reopened the connection: what is
        // left belongs to a connection that is gone.
        if (serial != m_connectionSerial)
            return;
        // Catches a socket closed without a reset. Without wasConnected, a reader feeding bytes
        // from memory would stop after its first packet.
        if (wasConnected && !socket.isConnected()) {
            resetReceiveBuffer();
            return;
        }
    }
}

void CTransportSession::slotOnConnected()
{
    online = true;
}

void CTransportSession::slotOnDisconnected()
{
    online = false;
    resetReceiveBuffer();
    if (m_signOff == SignOffWaiting)
        endSignOff();
}

void CTransportSession::resetReceiveBuffer()
{
    receiveBuffer.clear();
    ++m_connectionSerial;
}

void CTransportSession::failMalformedStream(int size)
{
    debugLog(DebugTransports,
        QStringLiteral("CTransportSession: %1: malformed stream (packet size %2 of %3 bytes), closing\n")
            .arg(name)
            .arg(size)
            .arg(receiveBuffer.size()));
    // Reset after the log has used the size and before Error goes out, so a listener that
    // reconnects starts with an empty buffer.
    resetReceiveBuffer();
    emit Error(TsErrorSocket);
    Disconnect();
}
