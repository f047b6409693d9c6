#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "Common/CMessage.h"
#include "Common/TransportSettings.h"
#include "jabber/CSocksSocket.h"
#include "jabber/types/OwnedList.h"
#include "transports/CTransportContact.h"
#include "transports/TSERROR.h"

// One native-network account (ICQ, MSN, AIM or Yahoo) over one connection.
// The base owns the socket, cuts the received bytes into whole packets with
// the network's size rule and hands them to the network one by one; each
// network implements its wire protocol behind the virtual operations, which
// the rest of the client calls through this type only.
class CTransportSession : public QObject
{
    Q_OBJECT
public:
    CTransportSession();
    ~CTransportSession() override;

    // "icq", "msn", "aol" or "yahoo", set by the manager; also the domain of
    // the contacts' Jabber-side addresses.
    QString name;
    // Copied in by the manager before every connection.
    CTransportAccount account;

    // Signed on: true between Connected and Disconnected.
    bool isOnline() const { return online; }
    // Between SignOff and the end of the connection it started to close.
    bool isSigningOff() const { return m_signOff == SignOffWaiting; }

    // How long a sign-off waits for the server to end the connection.
    static constexpr int SignOffLimitMs = 3000;
    void setSignOffLimit(int ms) { m_signOffLimitMs = ms; }
    int signOffLimit() const { return m_signOffLimitMs; }

    // The roster record whose id equals the argument exactly, or null.
    CTransportContact *FindContact(const QString &id) const;
    // The native ID at the transport's domain: "id@name", the ID written
    // with nodeOfId so that no ID reaches another host or a resource.
    QString GetJid(const QString &id) const;

    // The user part of an address for a native ID. A native ID may hold what
    // an address gives a meaning to (an e-mail-style screen name, a "/"), so
    // "\", "@" and "/" are written as "\5c", "\40" and "\2f"; every other
    // character, case and blanks included, stays as it is, so ordinary IDs
    // keep the addresses they always had.
    static QString nodeOfId(const QString &id);
    // The native ID of an address's user part: the inverse of nodeOfId. A
    // "\" that does not start one of its three escapes maps to no ID: the
    // result is a null string and the caller refuses the address.
    static QString idOfNode(const QString &node);

    // Emits StartConnecting; the network then opens the socket to
    // account.strHost on the low 16 bits of account.nPort and signs on. A
    // sign-off under way is dropped with the connection it was closing.
    virtual void Connect();
    // Closes the connection and emits Disconnected, also when none was open.
    virtual void Disconnect() = 0;
    // Signs off as the network does: sends its sign-off and goes on reading
    // and reporting what the server still sends until the server ends the
    // connection or signOffLimit() passes; then closes the socket (what was
    // queued to write still goes out) and emits Disconnected. A session that
    // is not signed on just ends as Disconnect does. Either way SignedOff
    // follows once, from the event loop; so it does when Connect drops the
    // sign-off. Calls while one is under way change nothing.
    virtual void SignOff();
    // The recipient holds the native ID, the text the body.
    virtual void SendMessage(const CMessage &message) = 0;
    // status is one of the TransportStatus words.
    virtual void SetStatus(const QString &status, const QString &text) = 0;
    virtual void RemoveAuth(const QString &id) = 0;
    virtual void GrantAuth(const QString &id) = 0;
    virtual void RequestAuth(const QString &id) = 0;
    virtual void UpdateContact(const CTransportContact &contact) = 0;
    virtual void AddContact(const CTransportContact &contact) = 0;
    virtual void RemoveContact(const QString &id) = 0;

protected:
    // The size of the whole packet at the front of receiveBuffer, or -1 while
    // it is incomplete. Anything else outside 1..receiveBuffer.size() breaks
    // the stream, and so does an incomplete packet beyond MaxPendingBytes:
    // the base then reports Error and disconnects.
    virtual int GetPacketSize() = 0;
    virtual void ProcessPacket(QByteArray &packet) = 0;
    // Writes the network's sign-off on the open connection. Once it is
    // written, isSigningOff() is true and the network sends nothing more on
    // that connection.
    virtual void sendSignOff() = 0;
    // Sends the sign-off and waits for the server's end of the connection,
    // with the time limit; SignOff does this for a session signed on.
    void waitForServerEnd();

    // The framing loop over bytes of the current connection: appended to
    // receiveBuffer, then cut into packets and handled until one is
    // incomplete or the connection ends. The socket feeds it; so can a
    // reader that holds the bytes in memory.
    void receive(const QByteArray &bytes);

protected slots:
    virtual void slotConnected() = 0;
    virtual void slotHostFound() = 0;
    virtual void slotError(int code) = 0;
    virtual void slotConnectionClosed() = 0;
    virtual void slotBytesWritten(qint64 bytes) = 0;
    // Feeds what the socket has to the framing loop.
    virtual void slotReadyRead();

    void slotOnConnected();
    void slotOnDisconnected();

signals:
    void Error(TSERROR code);
    void StartConnecting();
    void Connected();
    void Disconnected();
    // The end of a SignOff, after its Disconnected.
    void SignedOff();
    void MessageSent(const CMessage &message);
    // A message that the network could not deliver in time, text and
    // recipient as they were given to SendMessage.
    void MessageFailed(const CMessage &message);
    void IncomingMessage(const CMessage &message);
    // Contact ID, status word, status text.
    void StatusUpdated(const QString &id, const QString &status, const QString &text);
    void AuthRemoved(const CTransportContact &contact);
    void AuthGranted(const CTransportContact &contact);
    void AuthRequested(const CTransportContact &contact);
    void ContactReceived(const CTransportContact &contact);
    void ResetRoster();
    // The network's whole contact list.
    void RosterReceived(const QList<CTransportContact> &contacts);

protected:
    // No network has packets near this size; a peer that never completes one
    // must not make the client hold its bytes without end.
    static constexpr int MaxPendingBytes = 1 << 20;

    // Bytes of the current connection not yet cut into packets; emptied when
    // a connection starts or ends, so no byte of one reaches the next.
    QByteArray receiveBuffer;
    CSocksSocket socket;
    // The contact list as the network reported it; owns its records, which
    // may be of a network's own derived type.
    OwnedList<CTransportContact> roster;
    bool online = false;

private:
    enum SignOffState {
        NoSignOff,
        SignOffWaiting, // the sign-off is sent; the server has not ended yet
        SignOffEnding, // over; SignedOff is still to be emitted
    };

    void resetReceiveBuffer();
    void failMalformedStream(int size);
    void signOffExpired();
    // The sign-off is over: SignedOff goes out from the event loop.
    void endSignOff();

    SignOffState m_signOff = NoSignOff;
    int m_signOffLimitMs = SignOffLimitMs;
    QTimer m_signOffTimer;

    // Counts the resets of receiveBuffer, so the framing loop notices that a
    // packet handler ended or replaced the connection it was reading.
    quint64 m_connectionSerial = 0;
};
