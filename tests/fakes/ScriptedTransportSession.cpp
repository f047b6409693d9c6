/*
 * Plays a network session by writing operations down instead of talking to a server. Each goes
 * through record(), into the session's own list and into the journal when there is one.
 * Connecting, disconnecting and a sign-off also use the real socket. For incoming bytes,
 * GetPacketSize tells where a packet ends, and ProcessPacket keeps it and runs the test's hook.
 */
#include "tests/fakes/ScriptedTransportSession.h"

#include <QtEndian>

ScriptedTransportSession::ScriptedTransportSession(QStringList *journal)
    : m_journal(journal)
{
}

// The length counts the payload only: "bye" becomes 00 03 and its three bytes, five in all. It has
// 16 bits, so a payload must not exceed 65535 bytes.
QByteArray ScriptedTransportSession::frame(const QByteArray &payload)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<quint16>(quint16(payload.size()), bytes.data());
    return bytes + payload;
}

void ScriptedTransportSession::addToRoster(const CTransportContact &contact)
{
    roster.append(std::make_unique<CTransportContact>(contact));
}

void ScriptedTransportSession::Connect()
{
    // Recorded ahead of the base call, so what that call sets off comes later in the journal.
    record(QStringLiteral("Connect"));
    CTransportSession::Connect();
    if (!account.strHost.isEmpty())
        socket.connectToHost(account.strHost, quint16(account.nPort));
}

void ScriptedTransportSession::Disconnect()
{
    record(QStringLiteral("Disconnect"));
    socket.close();
    emit Disconnected();
}

void ScriptedTransportSession::SendMessage(const CMessage &message)
{
    record(QStringLiteral("SendMessage %1|%2").arg(message.to, message.text));
}

void ScriptedTransportSession::SetStatus(const QString &status, const QString &text)
{
    record(QStringLiteral("SetStatus %1|%2").arg(status, text));
}

void ScriptedTransportSession::RemoveAuth(const QString &id)
{
    record(QStringLiteral("RemoveAuth ") + id);
}

void ScriptedTransportSession::GrantAuth(const QString &id)
{
    record(QStringLiteral("GrantAuth ") + id);
}

void ScriptedTransportSession::RequestAuth(const QString &id)
{
    record(QStringLiteral("RequestAuth ") + id);
}

void ScriptedTransportSession::UpdateContact(const CTransportContact &contact)
{
    record(QStringLiteral("UpdateContact %1|%2").arg(contact.id, contact.nick));
}

void ScriptedTransportSession::AddContact(const CTransportContact &contact)
{
    record(QStringLiteral("AddContact %1|%2").arg(contact.id, contact.nick));
}

void ScriptedTransportSession::RemoveContact(const QString &id)
{
    record(QStringLiteral("RemoveContact ") + id);
}

int ScriptedTransportSession::GetPacketSize()
{
    if (sizeRule)
        return sizeRule(receiveBuffer);
    // -1 means the packet is not whole yet. With 00 03 and one payload byte in the buffer, size is
    // 5 but 3 bytes are there, so the answer is -1; two more bytes make it 5.
    if (receiveBuffer.size() < 2)
        return -1;
    const int size = 2 + qFromBigEndian<quint16>(receiveBuffer.constData());
    return receiveBuffer.size() < size ? -1 : size;
}

void ScriptedTransportSession::ProcessPacket(QByteArray &packet)
{
    packets.append(packet);
    if (onPacket)
        onPacket(packet);
}

void ScriptedTransportSession::sendSignOff()
{
    record(QStringLiteral("SignOff"));
    socket.write(signOffBytes);
}

void ScriptedTransportSession::slotConnected()
{
    emit Connected();
}

void ScriptedTransportSession::slotHostFound() { }

void ScriptedTransportSession::slotError(int)
{
    emit Error(TsErrorSocket);
    emit Disconnected();
}

void ScriptedTransportSession::slotConnectionClosed()
{
    emit Disconnected();
}

void ScriptedTransportSession::slotBytesWritten(qint64) { }

void ScriptedTransportSession::record(const QString &call)
{
    calls.append(call);
    if (m_journal)
        m_journal->append(call);
}
