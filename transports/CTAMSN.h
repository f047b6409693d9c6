#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "transports/CMSNCommand.h"
#include "transports/CTransportSession.h"

class CMSNContactSession;

// The MSN account's session with the notification server (MSNP2): the MD5
// challenge login with the server's redirect, the forward list, contacts'
// presence, reverse-list changes, the own status, forward- and allow-list
// edits, and a switchboard session for every message sent and every
// conversation another user starts.
//
// Contact ids outside this class are MSN addresses with "%" in place of
// "@"; on the wire they carry the "@" again.
class CTAMSN : public CTransportSession
{
    Q_OBJECT
public:
    // The port of a host:port word that names none.
    static constexpr quint16 DefaultPort = 1863;
    // A sign-on the server leaves unanswered this long is given up.
    static constexpr int DefaultSignOnTimeoutMs = 60000;

    CTAMSN();
    ~CTAMSN() override;

    // Also how long a message may wait for its conversation to start.
    void setSignOnTimeout(int ms)
    {
        m_signOnTimer.setInterval(ms);
        m_deliveryTimeoutMs = ms;
    }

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

    // The status word of an MSN code and the code of a word; empty for
    // anything the tables do not hold.
    static QString StatusFromMsn(const QString &code);
    static QString StatusToMsn(const QString &status);
    // Toward MSN every "%" becomes "@", the other way every "@" a "%"; a
    // "%" or "\\" of the address itself is escaped ("\\25", "\\5c") on the
    // way from MSN, so that every address comes back as it was.
    static QString ConvertId(const QString &id, bool toMsn);
    static CMessage ConvertId(const CMessage &message, bool toMsn);
    static CTransportContact ConvertId(const CTransportContact &contact, bool toMsn);
    // host:port (splitHostPort); a port that is not a number from 1 to
    // 65535 is 0, a word without ":" is a host on DefaultPort.
    static void SplitHostPort(const QString &text, QString &host, quint16 &port);

    // The conversations now open.
    QList<CMSNContactSession *> switchboards() const;

protected:
    // Packets and lines no server sends; longer ones end the connection.
    static constexpr int MaxPacketSize = 32767;
    static constexpr int MaxLineSize = 4095;

    int GetPacketSize() override;
    void ProcessPacket(QByteArray &packet) override;
    // OUT on this connection, and every conversation signs off with it.
    void sendSignOff() override;
    // Writes OUT, which takes no transaction id.
    void writeSignOff();

    // Composes with the next transaction id and sends.
    void SendCommand(MSNCMD kind, const QString &a = QString(), const QString &b = QString(),
        const QString &c = QString());
    // Sends a composed command; it uses up a transaction id all the same.
    // Nothing goes out after the sign-off.
    void writeCommand(const CMSNCommand &command);

    virtual void Login();
    virtual void HandleCommand(const QByteArray &packet);
    // Logs a received command; false (with the error) when the packet is
    // too short to hold one.
    [[nodiscard]] bool takeCommand(const QByteArray &packet, const CMSNCommand &command);
    // The server left the sign-on unanswered.
    virtual void signOnTimedOut();
    // Where the session and its conversations connect: the places a server
    // names. The fuzzer keeps them on the machine.
    virtual void openConnection(const QString &host, quint16 port);
    virtual CMSNContactSession *newSwitchboard(const CTransportAccount &switchboardAccount,
        const QString &peer, const QString &cookie, const QString &sessionId, bool ownCall);

    quint16 m_nTrId = 1;
    bool m_bRosterSent = false;
    // "USR ... OK" came: the sign-on is done, and happens once.
    bool m_signedOn = false;
    // The message a switchboard session is made for.
    CMessage m_msgPending;
    QTimer m_signOnTimer;

protected slots:
    void slotConnected() override;
    void slotHostFound() override;
    void slotError(int code) override;
    void slotConnectionClosed() override;
    void slotBytesWritten(qint64 bytes) override;

    void slotCSIncomingMessage(const CMessage &message);

private:
    // No server needs more at once; further invitations are refused.
    static constexpr int MaxSwitchboards = 64;
    // No real forward list comes near this.
    static constexpr int MaxRosterEntries = 10000;
    // More server transfers than a sign-on and a few moves are a loop.
    static constexpr int MaxTransfers = 5;

    struct QueuedMessage {
        CMessage message;
        quint64 serial = 0;
    };

    // Emits the protocol error and ends the connection.
    void failStream(const QString &why);
    // The server's OUT: the session ends with the reason it gives.
    void serverSignedOff(const CMSNCommand &command);
    // Signing off, the sign-off is over once the server ended the
    // connection and every conversation has closed.
    void endSignOffWhenDone();
    // Logs and writes the command as it stands.
    void writeLine(const CMSNCommand &command);
    void handleTransfer(const CMSNCommand &command);
    void handleList(const CMSNCommand &command);
    void handleListChange(const CMSNCommand &command, bool added);
    void reportStatus(const CMSNCommand &command, int codeWord, int addressWord);
    void openSwitchboard(const QString &hostPort, const QString &peer, const QString &cookie,
        const QString &sessionId, const CMessage *message);
    void closeSwitchboards();
    // Every message still waiting for a switchboard is reported undelivered.
    void failQueuedMessages();
    void reportUndelivered(const CMessage &message);

    // Outgoing messages by the transaction id of the XFR that asks a
    // switchboard for them; the serial tells a message from a later one
    // under the same id.
    QMap<quint16, QueuedMessage> m_queue;
    quint64 m_queueSerial = 0;
    int m_deliveryTimeoutMs = DefaultSignOnTimeoutMs;
    int m_transfers = 0;
    // The conversations that have not yet ended.
    QList<QPointer<CMSNContactSession>> m_switchboards;
    // Signing off, the server has ended this connection.
    bool m_serverEnded = false;
};
