#include "transports/CTransportSession.h"

#include "Common/base/DebugLog.h"

#include <algorithm>
#include <iterator>

CTransportSession::CTransportSession()
{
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

namespace
{

struct NodeEscape {
    QChar character;
    QLatin1String code;
};

// The escape character first: it is what makes the mapping reversible.
const NodeEscape NodeEscapes[] = {
    { QLatin1Char('\\'), QLatin1String("\\5c") },
    { QLatin1Char('@'), QLatin1String("\\40") },
    { QLatin1Char('/'), QLatin1String("\\2f") },
};

} // namespace

QString CTransportSession::GetJid(const QString &id) const
{
    return nodeOfId(id) + QLatin1Char('@') + name;
}

QString CTransportSession::nodeOfId(const QString &id)
{
    QString node;
    node.reserve(id.size());
    for (const QChar c : id) {
        const auto escape = std::find_if(std::begin(NodeEscapes), std::end(NodeEscapes),
            [c](const NodeEscape &entry) { return entry.character == c; });
        if (escape != std::end(NodeEscapes))
            node += escape->code;
        else
            node += c;
    }
    return node;
}

QString CTransportSession::idOfNode(const QString &node)
{
    QString id;
    id.reserve(node.size());
    for (qsizetype i = 0; i < node.size(); ++i) {
        if (node.at(i) != QLatin1Char('\\')) {
            id += node.at(i);
            continue;
        }
        const QStringView code = QStringView(node).mid(i, 3);
        const auto escape = std::find_if(std::begin(NodeEscapes), std::end(NodeEscapes),
            [code](const NodeEscape &entry) { return code == entry.code; });
        if (escape == std::end(NodeEscapes))
            return QString();
        id += escape->character;
        i += 2;
    }
    // An empty node is no ID either, and must not read as one.
    return id.isEmpty() ? QString() : id;
}

void CTransportSession::Connect()
{
    resetReceiveBuffer();
    emit StartConnecting();
}

void CTransportSession::slotReadyRead()
{
    receive(socket.readAll());
}

void CTransportSession::receive(const QByteArray &bytes)
{
    receiveBuffer += bytes;
    for (;;) {
        const int size = GetPacketSize();
        if (size == -1) {
            if (receiveBuffer.size() > MaxPendingBytes)
                failMalformedStream(size);
            return;
        }
        if (size <= 0 || size > receiveBuffer.size()) {
            failMalformedStream(size);
            return;
        }
        QByteArray packet = receiveBuffer.left(size);
        receiveBuffer.remove(0, size);

        const quint64 serial = m_connectionSerial;
        const bool wasConnected = socket.isConnected();
        ProcessPacket(packet);
        // The handler may have closed or reopened the connection: what is
        // left belongs to a connection that is gone.
        if (serial != m_connectionSerial)
            return;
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
    resetReceiveBuffer();
    emit Error(TsErrorSocket);
    Disconnect();
}
