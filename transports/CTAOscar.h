#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <variant>

#include "jabber/types/OwnedList.h"
#include "transports/COscarBuffer.h"
#include "transports/COscarFrame.h"
#include "transports/CTransportSession.h"

// A buddy of the server-side contact list.
class COscarContact : public CTransportContact
{
public:
    using CTransportContact::CTransportContact;

    quint16 itemId = 0;
    quint16 groupId = 0;
    bool modified = false;
};

// A group of the server-side contact list; members holds its buddies' item
// IDs as 16-bit big-endian words.
class COscarGroup
{
public:
    COscarGroup() = default;

    QString name;
    quint16 groupId = 0;
    COscarRawTlv members { 0xC8, {} };
    bool modified = false;
};

// What a list update (SNAC 0x13/9) writes: the group or the buddy, as kind says.
class COscarListItem
{
public:
    enum Kind { Group = 0, Buddy = 1 };

    COscarGroup group;
    COscarContact contact;
    Kind kind = Group;
};

// The text and recipient of a message or of an authorization request.
class COscarTextItem
{
public:
    QString text;
    QString id;
};

struct COscarOutPacket;

// The argument a packet type takes: a native ID (8, 9, 12), a text item
// (7, 10), a status-table index (11) or a list item (18, 19, 20).
using COscarPacketArgument = std::variant<std::monostate, QString, COscarTextItem, int, COscarListItem>;

// The session of the two OSCAR networks, AIM and ICQ. It signs on in two
// steps: the login server checks the password and redirects to the BOS
// server with a cookie; the BOS server then carries the session, the
// server-side contact list and the messages. The two networks differ only in
// how they read an incoming message's text and a buddy's presence.
class CTAOscar : public CTransportSession
{
    Q_OBJECT
public:
    CTAOscar();
    ~CTAOscar() override;

    // Each byte of the Latin-1 password XORed with the login service's table.
    static QByteArray RoastPassword(const QString &password);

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

    // A session that is not signed on by then gives up.
    static constexpr int SignOnTimeoutMs = 60000;

protected:
    // An outgoing message text holds at most this many bytes, so that its
    // TLV stays within 2,048 bytes.
    static constexpr int MaxMessageText = 2035;
    static constexpr quint16 DefaultBosPort = 5190;
    // More redirects than a sign-on and a few migrations are a loop.
    static constexpr int MaxRedirects = 5;

    struct StatusCode {
        quint16 code;
        QLatin1String word;
    };
    static const std::array<StatusCode, 5> statusTable;

    int GetPacketSize() override;
    void ProcessPacket(QByteArray &packet) override;
    void sendSignOff() override;

    // The packets the session sends, by their type numbers.
    enum class Packet : int {
        Login = 0,
        BosSignOn = 1,
        SignOff = 2,
        ServiceVersions = 3,
        RateRequest = 4,
        RateAck = 5,
        ClientReady = 6,
        Message = 7,
        AuthGrant = 8,
        FutureAuthGrant = 9,
        AuthRequest = 10,
        Status = 11,
        BuddyList = 12,
        ListRequest = 13,
        AskOfflineMessages = 14,
        DeleteOfflineMessages = 15,
        ListChangeStart = 16,
        ListChangeEnd = 17,
        AddBuddy = 18,
        DeleteBuddy = 19,
        ListUpdate = 20,
        ActivateList = 21,
    };

    // Builds packet type 0 to 21 and writes it as one frame; nothing goes
    // out after the sign-off.
    void SendPacket(int type, const COscarPacketArgument &argument = {});
    void SendPacket(Packet packet, const COscarPacketArgument &argument = {})
    {
        SendPacket(int(packet), argument);
    }
    // Sends every modified group, then every modified buddy, as list updates.
    void SyncList();

    void HandleFlap(const QByteArray &frame);
    static void SplitHostPort(const QString &address, QString &host, int &port);
    void HandleSnac(COscarSnac &snac);
    // False when the list was cut short; nothing is applied then.
    [[nodiscard]] bool ParseRoster(COscarSnac &snac);
    void HandleListAck(COscarSnac &snac);
    // An empty message when there is nothing to hand on.
    virtual CMessage ParseMessage(COscarSnac &snac);
    // The reply type, 0 for a reply cut short.
    quint16 ParseMetaReply(COscarSnac &snac);
    void HandleAuthRequest(COscarSnac &snac);
    void HandleAdded(COscarSnac &snac);
    virtual void ParseBuddyStatus(COscarSnac &snac) = 0;

    // Reads the buddy name; a buddy that left is reported "OFFLINE". On
    // arrival the first user-info TLV of the wanted type, when it has the
    // wanted length, is handed to wordOf, and a non-empty word is reported.
    void ReportBuddyStatus(COscarSnac &snac, quint16 wantedType, int wantedLength,
        const std::function<QString(COscarBuffer &value)> &wordOf);

    // Where Connect and the redirect open the connection.
    virtual void openConnection(const QString &host, quint16 port);

    quint16 flapSequence = 0;
    bool bosPending = false;
    bool listComplete = false;
    // The complete list was reported and the session signed on with it;
    // later lists only add to it.
    bool listAnnounced = false;
    // Redirects since Connect: the login server's to the BOS server and any
    // migration after it.
    int redirects = 0;
    QString bosHost;
    COscarRawTlv cookie;
    int bosPort = DefaultBosPort;
    OwnedList<COscarGroup> groups;
    COscarGroup defaultGroup;
    int pendingEdit = 0;
    QHash<QByteArray, quint16> itemGroups;
    QTimer signOnTimer;

protected slots:
    void slotConnected() override;
    void slotHostFound() override;
    void slotError(int code) override;
    void slotConnectionClosed() override;
    void slotBytesWritten(qint64 bytes) override;

private:
    // Channel 0 when the type is unknown or lacks its argument.
    COscarOutPacket buildPacket(int type, const COscarPacketArgument &argument) const;
    quint32 ownNumber() const;
    quint16 newItemId() const;
    COscarGroup *findGroup(quint16 groupId) const;
    void endSession();
    void signOnTimedOut();
    // The server's channel-4 frame without a redirect: the session ends, and
    // a reason code (TLV 9) is reported.
    void serverEndedSession(const QByteArray &frame);
};
