#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>

#include "transports/CTransportSession.h"

// A native-network session with a made-up wire rule for tests: every packet
// is a 2-byte big-endian payload length followed by the payload. It records
// every operation called on it and every packet it is handed, and signs on
// as soon as its socket is connected. With an empty host, Connect only
// reports StartConnecting and opens nothing.
class ScriptedTransportSession : public CTransportSession
{
    Q_OBJECT
public:
    // journal, when given, receives the calls too and may outlive the session.
    explicit ScriptedTransportSession(QStringList *journal = nullptr);

    static QByteArray frame(const QByteArray &payload);

    // Operations called, one line each: "Connect", "SetStatus AWAY|back soon",
    // "AddContact 123|Nick", ...
    QStringList calls;
    // Packets handed to ProcessPacket, framing included, in order.
    QList<QByteArray> packets;
    // Replaces the length-prefix rule when set; gets the receive buffer.
    std::function<int(const QByteArray &buffer)> sizeRule;
    // Runs inside ProcessPacket after the packet was recorded.
    std::function<void(const QByteArray &packet)> onPacket;
    // What a sign-off writes (recorded as "SignOff"): by default the frame
    // of "bye".
    QByteArray signOffBytes = frame("bye");

    const QByteArray &pendingBytes() const { return receiveBuffer; }
    CSocksSocket &wire() { return socket; }
    void addToRoster(const CTransportContact &contact);

    void Connect() override;
    void Disconnect() override;
    void SendMessage(const CMessage &message) override;
    void SetStatus(const QString &status, const QString &text) override;
    void RemoveAuth(const QString &id) override;
    void GrantAuth(const QString &id) override;
    void RequestAuth(const QString &id) override;
    void UpdateContact(const CTransportContact &contact) override;
    void AddContact(const CTransportContact &contact) override;
    void RemoveContact(const QString &id) override;

protected:
    int GetPacketSize() override;
    void ProcessPacket(QByteArray &packet) override;
    void sendSignOff() override;

protected slots:
    void slotConnected() override;
    void slotHostFound() override;
    void slotError(int code) override;
    void slotConnectionClosed() override;
    void slotBytesWritten(qint64 bytes) override;

private:
    void record(const QString &call);

    QStringList *m_journal;
};
