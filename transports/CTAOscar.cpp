/*
 * Runs an ICQ account's session over OSCAR: sign-on at a login server, the move to the next server
 * with its cookie, the contact list, then messages, presence and list edits. Incoming frames pass
 * from ProcessPacket through HandleFlap, which splits them by channel, to HandleSnac, which
 * answers each sign-on step with the next request. Outgoing packets go through SendPacket, which
 * has buildPacket lay out the body and then frames and numbers it. AddContact and RemoveContact
 * only start a list change; HandleListAck finishes it, guided by pendingEdit. Connect comes first,
 * since it clears what the last session left.
 */
#include "transports/CTAOscar.h"

#include <QRandomGenerator>
#include <QSet>
#include <optional>

#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "transports/HostPort.h"
#include "transports/TransportStatus.h"

namespace
{

// The login service undoes the password with this table (a protocol
// constant, not a secret of ours).
constexpr quint8 RoastingTable[16] = {
    0xF3,
    0x26,
    0x81,
    0xC4,
    0x39,
    0x86,
    0xDB,
    0x92,
    0x71,
    0xA3,
    0xB9,
    0xE6,
    0x53,
    0x7A,
    0x95,
    0x7C,
};

constexpr char ClientId[] = "ICQ Inc. - Product of ICQ (TM).2001b.5.5.1.3619.85";
constexpr int MaxNameBytes = 255;
// More buddies, or groups, than any server keeps for one account.
constexpr int MaxListItems = 10000;

// Tells the two kinds of list item apart that are kept here. A group item is written with item id
// 0, a buddy item with its own item id and the id of its group.
enum ListItemType : quint16 { ItemBuddy = 0, ItemGroup = 1 };
enum : quint16 {
    TlvMembers = 0xC8,
    TlvNick = 0x131,
    TlvAwaitingAuth = 0x66,
    TlvRedirectAddress = 5,
    TlvDisconnectReason = 9,
};

// The disconnect reason of a server that signs the session off because the
// account signed on from another place.
constexpr quint16 ReasonMultipleLogins = 1;

// The ICQ extension service's reply types.
enum : quint16 { MetaOfflineMessage = 0x41, MetaOfflineDone = 0x42 };

// SNAC families, and the subtypes of each that the client sends or reads
// ("in" for those only servers send).
enum SnacFamily : quint16 {
    FamilyService = 0x01,
    FamilyBuddy = 0x03,
    FamilyMessaging = 0x04,
    FamilyList = 0x13,
    FamilyIcq = 0x15,
    FamilyLogin = 0x17,
};
// The subtypes follow the sign-on: server ready is answered with the versions, their reply with
// the rate request, the rate info with the rate acknowledgement and the list request. Client ready
// goes out once the list is complete.
enum ServiceSubtype : quint16 {
    ServiceClientReady = 0x02,
    ServiceServerReady = 0x03, // in
    ServiceRateRequest = 0x06,
    ServiceRateInfo = 0x07, // in
    ServiceRateAck = 0x08,
    ServiceVersions = 0x17,
    ServiceVersionsReply = 0x18, // in
    ServiceSetStatus = 0x1E,
};
enum BuddySubtype : quint16 {
    BuddyAdd = 0x04,
    BuddyArrived = 0x0B, // in
    BuddyDeparted = 0x0C, // in
};
enum MessagingSubtype : quint16 {
    MessagingSend = 0x06,
    MessagingReceived = 0x07, // in
};
// A list edit is sent between ListChangeStart and ListChangeEnd, and the server answers items with
// ListAck, which drives the next step in HandleListAck.
enum ListSubtype : quint16 {
    ListRequest = 0x04,
    ListReply = 0x06, // in
    ListActivate = 0x07,
    ListAddItem = 0x08,
    ListUpdateItem = 0x09,
    ListDeleteItem = 0x0A,
    ListAck = 0x0E, // in
    ListChangeStart = 0x11,
    ListChangeEnd = 0x12,
    ListFutureAuthGrant = 0x14,
    ListAuthRequest = 0x18,
    ListAuthRequested = 0x19, // in
    ListAuthReply = 0x1A,
    ListAdded = 0x1C, // in
};
enum IcqSubtype : quint16 {
    IcqMetaRequest = 0x02,
    IcqMetaReply = 0x03, // in
};
enum LoginSubtype : quint16 {
    LoginError = 0x01, // in
};

// One number for a family and subtype, to dispatch on both at once.
constexpr quint32 snacKind(quint16 family, quint16 subtype)
{
    // Family 0x13 with subtype 0x06 gives 0x00130006. As a constant expression it can stand in the
    // case labels of HandleSnac.
    return quint32(family) << 16 | subtype;
}

QString text(const QByteArray &bytes)
{
    // Servers may end a text with a zero byte, so the text stops at the first one: the bytes
    // "Bob\0" give "Bob". Without a zero all bytes count.
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

QByteArray wire(const QString &value)
{
    // Latin-1 takes one byte per character, so sizes of the result are sizes on the wire. The
    // result is also the key of itemGroups, so lookups and inserts there must both go through this
    // function.
    return value.toLatin1();
}

void putShortTlv(COscarBuffer &body, quint16 type, quint16 length, quint32 value)
{
    // A length of 4 writes a double word and any other length a single word, so callers pass 2 or
    // 4. Type 0x17, length 2, value 5 goes out as the words 0x0017, 0x0002, 0x0005.
    body.PutWord(type);
    body.PutWord(length);
    if (length == 4)
        body.PutDWord(value);
    else
        body.PutWord(quint16(value));
}

// One buddy item of a list change: the ID, its group and item, and the nick.
void putBuddyItem(COscarBuffer &body, const COscarContact &contact, quint16 groupId, int extraLength)
{
    // The nick is converted here only to count its bytes. The length written below covers the
    // nick, the 4 bytes of its TLV header and extraLength, which stands for whatever the caller
    // appends after this item: "Bob" with 4 extra bytes gives 3 + 4 + 4 = 11.
    const QByteArray nick = wire(contact.nick);
    body.PutWString(wire(contact.id));
    body.PutWord(groupId);
    body.PutWord(contact.itemId);
    body.PutWord(ItemBuddy);
    body.PutWord(quint16(nick.size() + 4 + extraLength));
    body.PutTlv(COscarTlv(TlvNick, contact.nick));
}

} // namespace

// The order matters, because the index is the argument of Packet::Status. SetStatus searches the
// first four entries only, and ReportBuddyStatus takes entry 4 as the word for a buddy that left.
const std::array<CTAOscar::StatusCode, 5> CTAOscar::statusTable = { {
    { 0x0000, TransportStatus::Online },
    { 0x0001, TransportStatus::Away },
    { 0x0005, TransportStatus::NotAvailable },
    { 0x0013, TransportStatus::DoNotDisturb },
    { 0xCCCC, TransportStatus::Offline },
} };

// The sequence numbers start at a random value from 0 to 65535. The timer fires once per sign-on
// and is stopped by the session's own Connected signal, so HandleSnac need not stop it.
CTAOscar::CTAOscar()
    : flapSequence(quint16(QRandomGenerator::global()->bounded(0x10000)))
{
    signOnTimer.setSingleShot(true);
    signOnTimer.setInterval(SignOnTimeoutMs);
    connect(&signOnTimer, &QTimer::timeout, this, &CTAOscar::signOnTimedOut);
    connect(this, &CTransportSession::Connected, &signOnTimer, &QTimer::stop);
}

CTAOscar::~CTAOscar() = default;

// XORs each byte with the table, starting over after 16 bytes, so the 17th byte meets the first
// entry again. A leading "a" (0x61) becomes 0x61 ^ 0xF3 = 0x92, and a second pass would restore
// it. The length does not change, which loginPacket relies on for its length word.
QByteArray CTAOscar::RoastPassword(const QString &password)
{
    QByteArray roasted = password.toLatin1();
    for (qsizetype i = 0; i < roasted.size(); ++i)
        roasted[i] = char(quint8(roasted[i]) ^ RoastingTable[i % 16]);
    return roasted;
}

void CTAOscar::Connect()
{
    // A new sign-on receives the whole list again.
    roster.clear();
    groups.clear();
    // Has to be emptied together with the roster: ParseRoster takes an entry here as proof that
    // the buddy is already known and would otherwise skip the whole new list.
    itemGroups.clear();
    defaultGroup = COscarGroup();
    pendingEdit = 0;
    bosPending = false;
    listComplete = false;
    listAnnounced = false;
    // Counts the moves of one sign-on and of the session after it; only a new Connect sets it
    // back.
    redirects = 0;
    CTransportSession::Connect();
    // The time covers the whole sign-on, name lookup and connecting included. HandleFlap starts it
    // again for each server it is sent on to.
    signOnTimer.start();
    openConnection(account.strHost, quint16(account.nPort));
}

void CTAOscar::openConnection(const QString &host, quint16 port)
{
    socket.connectToHost(host, port);
}

void CTAOscar::Disconnect()
{
    // The sign-off has to be written while the socket is still open; SendPacket drops it when the
    // session is already signing off.
    SendPacket(Packet::SignOff);
    endSession();
    socket.close();
    emit Disconnected();
}

// Resets what belongs to a running sign-on, on every way a session ends. The roster and the groups
// stay as they are until the next Connect clears them.
void CTAOscar::endSession()
{
    bosPending = false;
    listComplete = false;
    listAnnounced = false;
    signOnTimer.stop();
}

void CTAOscar::signOnTimedOut()
{
    debugLog(DebugTransports, QStringLiteral("CTAOscar: %1: no sign-on in time\n").arg(name));
    // The error goes out before Disconnect emits Disconnected, so a receiver knows the reason by
    // the time the session ends.
    emit Error(TsErrorSocket);
    Disconnect();
}

void CTAOscar::sendSignOff()
{
    // SendPacket drops everything once isSigningOff() is true, so this packet goes out only if the
    // call comes before that state is set.
    SendPacket(Packet::SignOff);
}

void CTAOscar::SendMessage(const CMessage &message)
{
    // SendPacket would drop the packet with no more than a log line, so the failure is reported
    // here, where the message is still at hand.
    if (isSigningOff()) {
        emit MessageFailed(message);
        return;
    }
    COscarTextItem item;
    item.text = message.text;
    item.id = message.to;
    SendPacket(Packet::Message, item);
    // Tells that the packet was handed to SendPacket, not that the server or the receiver has it;
    // no reply to it is read in HandleSnac.
    emit MessageSent(message);
}

void CTAOscar::SetStatus(const QString &status, const QString &)
{
    // Stops before entry 4, so Offline cannot be set as a status this way; it and words outside
    // the table send nothing. The index, not the code, is passed on, and buildPacket looks the
    // code up.
    for (int i = 0; i < 4; ++i) {
        if (statusTable[i].word == status) {
            SendPacket(Packet::Status, i);
            return;
        }
    }
}

void CTAOscar::RemoveAuth(const QString &) { }

void CTAOscar::GrantAuth(const QString &id)
{
    SendPacket(Packet::AuthGrant, id);
}

void CTAOscar::RequestAuth(const QString &id)
{
    COscarTextItem item;
    item.text = QStringLiteral("Please auth me");
    item.id = id;
    SendPacket(Packet::AuthRequest, item);
}

// Changes the record in the roster, marks it and leaves the sending to SyncList. A contact that is
// not in the roster is ignored.
void CTAOscar::UpdateContact(const CTransportContact &contact)
{
    auto *record = static_cast<COscarContact *>(FindContact(contact.id));
    if (!record)
        return;
    record->id = contact.id;
    record->nick = contact.nick;
    record->subscription = contact.subscription;
    record->modified = true;
    SyncList();
}

quint16 CTAOscar::newItemId() const
{
    for (;;) {
        // The upper bound is exclusive, so ids run from 1 to 65535 and 0, which group items use,
        // is not drawn. ParseRoster stops at 10000 buddies, so a free id is found after few draws.
        const auto id = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
        const bool used = std::any_of(roster.begin(), roster.end(),
            [id](const auto &contact) { return static_cast<const COscarContact &>(*contact).itemId == id; });
        if (!used)
            return id;
    }
}

// The group stays owned by the groups list; the pointer is good only until that list drops it. An
// unknown id gives null.
COscarGroup *CTAOscar::findGroup(quint16 groupId) const
{
    for (const auto &group : groups) {
        if (group->groupId == groupId)
            return group.get();
    }
    return nullptr;
}

void CTAOscar::AddContact(const CTransportContact &contact)
{
    // Asks for the new contact's presence and lets it add this account without asking. Both are
    // outside the list change that starts further down.
    SendPacket(Packet::BuddyList, contact.id);
    SendPacket(Packet::FutureAuthGrant, contact.id);

    auto record = std::make_unique<COscarContact>(contact.id);
    record->nick = contact.nick;
    record->subscription = contact.subscription;
    record->itemId = newItemId();
    record->groupId = defaultGroup.groupId;

    // The default group is a copy of the first group; both change together,
    // so a later SyncList sends the same members the server was told of.
    defaultGroup.members.AppendWord(record->itemId);
    defaultGroup.modified = true;
    // The id is compared because the first group and its copy must be the same group before the
    // member is added to both. With no group received, first is null and only the copy changes.
    if (COscarGroup *first = groups.first(); first && first->groupId == defaultGroup.groupId) {
        first->members.AppendWord(record->itemId);
        first->modified = true;
    }
    // RemoveContact finds the group through this entry, and ParseRoster uses it to skip the buddy
    // if the server lists it later.
    itemGroups.insert(wire(contact.id), defaultGroup.groupId);

    SendPacket(Packet::ListChangeStart);
    COscarListItem item;
    item.kind = COscarListItem::Buddy;
    // The packet gets a copy, taken before the record moves into the roster below.
    item.contact = *record;
    SendPacket(Packet::AddBuddy, item);
    roster.append(std::move(record));
    // Only the new buddy has been sent so far. With 1 here, the first acknowledgement makes
    // HandleListAck send the group with its new member, and the next one closes the change.
    pendingEdit = 1;
}

void CTAOscar::RemoveContact(const QString &id)
{
    auto *record = static_cast<COscarContact *>(FindContact(id));
    if (!record)
        return;
    const QByteArray key = wire(id);
    // A buddy without an entry gives 0. ParseRoster keeps no group with that id, so findGroup
    // returns null and the removal stops before anything is changed or sent.
    const quint16 groupId = itemGroups.value(key, 0);
    COscarGroup *group = findGroup(groupId);
    if (!group)
        return;
    // The group is only marked here. Its new member list goes out from SyncList, once the server
    // has acknowledged the deleted buddy.
    group->members.RemoveWord(record->itemId);
    group->modified = true;
    if (group == groups.first())
        defaultGroup.members.RemoveWord(record->itemId);

    SendPacket(Packet::ListChangeStart);
    COscarListItem item;
    item.kind = COscarListItem::Buddy;
    item.contact = *record;
    item.contact.groupId = groupId;
    SendPacket(Packet::DeleteBuddy, item);
    // With 2 here, the next acknowledgement makes HandleListAck send the changed group through
    // SyncList and close the change at once.
    pendingEdit = 2;
    itemGroups.remove(key);
    // Comes last, because record points at the entry that is taken out here.
    roster.remove(record);
}

// Sends what is marked as modified, groups before buddies, and clears each mark after sending. A
// second call without a change in between therefore sends nothing.
void CTAOscar::SyncList()
{
    for (const auto &group : groups) {
        if (!group->modified)
            continue;
        // The kind is left as a new item has it; listUpdatePacket writes the group only if that is
        // Group.
        COscarListItem item;
        item.group = *group;
        item.group.modified = false;
        SendPacket(Packet::ListUpdate, item);
        group->modified = false;
        // The default group is a copy of the first one, so its mark goes too. Otherwise
        // HandleListAck would send the same members again.
        if (group.get() == groups.first())
            defaultGroup.modified = false;
    }
    for (const auto &entry : roster) {
        auto &contact = static_cast<COscarContact &>(*entry);
        if (!contact.modified)
            continue;
        COscarListItem item;
        item.kind = COscarListItem::Buddy;
        item.contact = contact;
        SendPacket(Packet::ListUpdate, item);
        contact.modified = false;
    }
}

quint32 CTAOscar::ownNumber() const
{
    bool ok = false;
    // A login that is not a plain number, or is too large for 32 bits, gives 0 in the offline
    // message requests.
    const quint32 number = account.strLogin.toUInt(&ok);
    return ok ? number : 0;
}

// A packet as its builder leaves it: the channel (0 when the packet could not
// be built), the SNAC header on the SNAC channel, and the body.
struct COscarOutPacket {
    int channel = 0;
    COscarSnac snac;
    COscarBuffer body;
};

namespace
{

COscarOutPacket onChannel(int channel)
{
    COscarOutPacket packet;
    packet.channel = channel;
    return packet;
}

COscarOutPacket snacPacket(quint16 family, quint16 subtype, quint32 requestId = 0)
{
    // The request id is 0 unless a builder passes its own. HandleSnac picks replies by family and
    // subtype and does not look at the id.
    COscarOutPacket packet = onChannel(OscarChannelSnac);
    packet.snac = COscarSnac(family, subtype, requestId);
    return packet;
}

COscarOutPacket loginPacket(const QString &login, const QString &password)
{
    COscarOutPacket packet = onChannel(OscarChannelSignOn);
    COscarBuffer &body = packet.body;
    const QByteArray roasted = CTAOscar::RoastPassword(password);
    body.PutDWord(1);
    body.PutTlv(COscarTlv(1, login));
    body.PutWord(2);
    body.PutWord(quint16(roasted.size()));
    body.PutBytes(roasted);
    body.PutTlv(COscarTlv(3, QString::fromLatin1(ClientId)));
    // The TLVs from 0x17 to 0x14 repeat the end of ClientId, 5.5.1.3619.85, as numbers. They and
    // the string have to be changed together.
    putShortTlv(body, 0x16, 2, 0x010A);
    putShortTlv(body, 0x17, 2, 5);
    putShortTlv(body, 0x18, 2, 5);
    putShortTlv(body, 0x19, 2, 1);
    putShortTlv(body, 0x1A, 2, 3619);
    putShortTlv(body, 0x14, 4, 85);
    body.PutTlv(COscarTlv(0x0F, QStringLiteral("en")));
    body.PutTlv(COscarTlv(0x0E, QStringLiteral("us")));
    return packet;
}

COscarOutPacket bosSignOnPacket(const COscarRawTlv &cookie)
{
    // Takes the place of the login packet on the next server: the cookie TLV goes back exactly as
    // received, and neither login nor password is sent again.
    COscarOutPacket packet = onChannel(OscarChannelSignOn);
    packet.body.PutDWord(1);
    packet.body.PutRawTlv(cookie);
    return packet;
}

COscarOutPacket serviceVersionsPacket()
{
    COscarOutPacket packet = snacPacket(FamilyService, ServiceVersions, 0x17);
    // Pairs of a SNAC family and its version. Ten pairs of two words make a body of 40 bytes.
    static constexpr quint16 versions[][2] = {
        { 1, 3 },
        { 0x13, 2 },
        { 2, 1 },
        { 3, 1 },
        { 0x15, 1 },
        { 4, 1 },
        { 6, 1 },
        { 9, 1 },
        { 0x0A, 1 },
        { 0x0B, 1 },
    };
    for (const auto &pair : versions) {
        packet.body.PutWord(pair[0]);
        packet.body.PutWord(pair[1]);
    }
    return packet;
}

COscarOutPacket rateAckPacket()
{
    COscarOutPacket packet = snacPacket(FamilyService, ServiceRateAck);
    for (quint16 rateClass = 1; rateClass <= 5; ++rateClass)
        packet.body.PutWord(rateClass);
    return packet;
}

COscarOutPacket clientReadyPacket()
{
    COscarOutPacket packet = snacPacket(FamilyService, ServiceClientReady, 2);
    // Each family takes four words, 8 bytes, so the eight families make 64 bytes. The versions, 3
    // for family 1 and 1 for the rest, agree with those in serviceVersionsPacket, so a change
    // there belongs here too.
    for (const quint16 family : { 1, 2, 3, 0x15, 4, 6, 9, 0x0A }) {
        packet.body.PutWord(family);
        packet.body.PutWord(family == 1 ? 3 : 1);
        packet.body.PutWord(0x0110);
        packet.body.PutWord(0x028A);
    }
    return packet;
}

COscarOutPacket messagePacket(const COscarTextItem &item, int maxText)
{
    COscarOutPacket packet = snacPacket(FamilyMessaging, MessagingSend);
    COscarBuffer &body = packet.body;
    // Cut after the conversion, so maxText counts bytes on the wire. What is beyond it is not
    // sent.
    const QByteArray message = wire(item.text).left(maxText);
    body.PutDWord(0);
    body.PutDWord(0);
    body.PutWord(1);
    body.PutBString(wire(item.id));
    // The text fragments are built in a buffer of their own, because the TLV that holds them needs
    // their total length ahead of them.
    COscarBuffer fragments;
    fragments.PutWord(0x0501);
    fragments.PutWord(1);
    fragments.PutByte(1);
    fragments.PutWord(0x0101);
    // The length counts the two zero words that follow as well as the text: "hi" gives 2 + 4 = 6.
    // ParseMessage takes the same 4 off again.
    fragments.PutWord(quint16(message.size() + 4));
    fragments.PutWord(0);
    fragments.PutWord(0);
    fragments.PutBytes(message);
    body.PutRawTlv(COscarRawTlv(2, fragments.bytes()));
    body.PutWord(6);
    body.PutWord(0);
    return packet;
}

COscarOutPacket authGrantPacket(const QString &id)
{
    COscarOutPacket packet = snacPacket(FamilyList, ListAuthReply);
    packet.body.PutBString(wire(id));
    packet.body.PutByte(1);
    packet.body.PutWord(0);
    packet.body.PutWord(0);
    return packet;
}

COscarOutPacket futureAuthGrantPacket(const QString &id)
{
    COscarOutPacket packet = snacPacket(FamilyList, ListFutureAuthGrant);
    packet.body.PutBString(wire(id));
    packet.body.PutDWord(0);
    return packet;
}

COscarOutPacket authRequestPacket(const COscarTextItem &item)
{
    COscarOutPacket packet = snacPacket(FamilyList, ListAuthRequest);
    packet.body.PutBString(wire(item.id));
    packet.body.PutWString(wire(item.text));
    packet.body.PutWord(0);
    return packet;
}

COscarOutPacket statusPacket(quint16 code)
{
    COscarOutPacket packet = snacPacket(FamilyService, ServiceSetStatus);
    // A TLV of type 6 with 4 bytes: a zero word, then the code from statusTable. Away, code
    // 0x0001, goes out as the words 6, 4, 0, 1.
    packet.body.PutWord(6);
    packet.body.PutWord(4);
    packet.body.PutWord(0);
    packet.body.PutWord(code);
    return packet;
}

COscarOutPacket buddyListPacket(const QByteArrayList &ids)
{
    COscarOutPacket packet = snacPacket(FamilyBuddy, BuddyAdd);
    for (const QByteArray &id : ids)
        packet.body.PutBString(id);
    return packet;
}

// A request to the ICQ extension service about the own offline messages.
COscarOutPacket offlineMessagesPacket(quint32 ownNumber, quint16 request, quint16 sequence)
{
    COscarOutPacket packet = snacPacket(FamilyIcq, IcqMetaRequest);
    packet.body.PutWord(1);
    // Two nested lengths: the inner 8 counts the number (4), the request (2) and the sequence (2),
    // and this 10 adds the inner length word itself. From that word on the service's data is
    // little-endian, unlike the TLV header around it.
    packet.body.PutWord(10);
    packet.body.PutWordLE(8);
    packet.body.PutDWordLE(ownNumber);
    packet.body.PutWordLE(request);
    packet.body.PutWordLE(sequence);
    return packet;
}

COscarOutPacket addBuddyPacket(const COscarContact &contact, quint16 groupId)
{
    COscarOutPacket packet = snacPacket(FamilyList, ListAddItem);
    // The 4 extra bytes are the type and length words of the empty TLV written next. They must be
    // counted here, as the item's length goes out before them.
    putBuddyItem(packet.body, contact, groupId, 4);
    packet.body.PutWord(TlvAwaitingAuth);
    packet.body.PutWord(0);
    return packet;
}

COscarOutPacket deleteBuddyPacket(const COscarContact &contact)
{
    COscarOutPacket packet = snacPacket(FamilyList, ListDeleteItem);
    putBuddyItem(packet.body, contact, contact.groupId, 0);
    return packet;
}

COscarOutPacket listUpdatePacket(const COscarListItem &item)
{
    COscarOutPacket packet = snacPacket(FamilyList, ListUpdateItem, 0x30009);
    if (item.kind == COscarListItem::Group) {
        const COscarGroup &group = item.group;
        packet.body.PutWString(wire(group.name));
        packet.body.PutWord(group.groupId);
        packet.body.PutWord(0);
        packet.body.PutWord(ItemGroup);
        // The members' bytes plus the 4 of the TLV header: three members of two bytes each give 6
        // + 4 = 10.
        packet.body.PutWord(quint16(group.members.length() + 4));
        packet.body.PutRawTlv(group.members);
    } else {
        putBuddyItem(packet.body, item.contact, item.contact.groupId, 0);
    }
    return packet;
}

} // namespace

COscarOutPacket CTAOscar::buildPacket(int type, const COscarPacketArgument &argument) const
{
    // At most one of these four pointers is set, by the type the argument holds. A packet that
    // needs another type comes back as notBuilt, whose channel 0 makes SendPacket log it and send
    // nothing.
    const QString *id = std::get_if<QString>(&argument);
    const COscarTextItem *textItem = std::get_if<COscarTextItem>(&argument);
    const int *index = std::get_if<int>(&argument);
    const COscarListItem *listItem = std::get_if<COscarListItem>(&argument);
    const COscarOutPacket notBuilt;

    switch (Packet(type)) {
    case Packet::Login:
        return loginPacket(account.strLogin, account.strPassword);
    case Packet::BosSignOn:
        return bosSignOnPacket(cookie);
    case Packet::SignOff:
        return onChannel(OscarChannelSignOff);
    case Packet::ServiceVersions:
        return serviceVersionsPacket();
    case Packet::RateRequest:
        return snacPacket(FamilyService, ServiceRateRequest);
    case Packet::RateAck:
        return rateAckPacket();
    case Packet::ClientReady:
        return clientReadyPacket();
    case Packet::Message:
        return textItem ? messagePacket(*textItem, MaxMessageText) : notBuilt;
    case Packet::AuthGrant:
        return id ? authGrantPacket(*id) : notBuilt;
    case Packet::FutureAuthGrant:
        return id ? futureAuthGrantPacket(*id) : notBuilt;
    case Packet::AuthRequest:
        return textItem ? authRequestPacket(*textItem) : notBuilt;
    case Packet::Status:
        if (!index || *index < 0 || *index >= int(statusTable.size()))
            return notBuilt;
        return statusPacket(statusTable[*index].code);
    case Packet::BuddyList: {
        // With an id the packet names that one contact, as after an added buddy. Without one it
        // names the whole roster, as at the end of the sign-on.
        QByteArrayList ids;
        if (id) {
            ids.append(wire(*id));
        } else {
            for (const auto &contact : roster)
                ids.append(wire(contact->id));
        }
        return buddyListPacket(ids);
    }
    case Packet::ListRequest:
        return snacPacket(FamilyList, ListRequest);
    case Packet::AskOfflineMessages:
        return offlineMessagesPacket(ownNumber(), 0x003C, 0x0002);
    case Packet::DeleteOfflineMessages:
        return offlineMessagesPacket(ownNumber(), 0x003E, 0x0011);
    case Packet::ListChangeStart:
        return snacPacket(FamilyList, ListChangeStart);
    case Packet::ListChangeEnd:
        return snacPacket(FamilyList, ListChangeEnd);
    case Packet::AddBuddy:
        return listItem ? addBuddyPacket(listItem->contact, defaultGroup.groupId) : notBuilt;
    case Packet::DeleteBuddy:
        return listItem ? deleteBuddyPacket(listItem->contact) : notBuilt;
    case Packet::ListUpdate:
        return listItem ? listUpdatePacket(*listItem) : notBuilt;
    case Packet::ActivateList:
        return snacPacket(FamilyList, ListActivate);
    }
    return notBuilt;
}

// The single way out to the socket. A packet that is dropped because of the sign-off, a missing
// argument or its length returns before a sequence number is taken, so the numbers the server sees
// have no gap.
void CTAOscar::SendPacket(int type, const COscarPacketArgument &argument)
{
    if (isSigningOff()) {
        debugLog(DebugTransports,
            QStringLiteral("CTAOscar: %1: signing off, packet %2 not sent\n").arg(name).arg(type));
        return;
    }
    COscarOutPacket packet = buildPacket(type, argument);
    const int channel = packet.channel;
    if (channel == 0) {
        debugLog(DebugTransports, QStringLiteral("CTAOscar: packet %1 needs an argument\n").arg(type));
        return;
    }

    QByteArray frame;
    if (channel == OscarChannelSnac) {
        packet.snac.body = packet.body;
        frame = packet.snac.toFrame();
    } else {
        COscarFlap flap;
        flap.channel = quint8(channel);
        flap.body = packet.body;
        frame = flap.toFrame();
    }
    // The frame header gives the body's length in 16 bits, so a body of more than 65535 bytes
    // could not be described to the server.
    if (frame.size() > OscarFlapHeaderSize + 0xFFFF) {
        debugLog(DebugTransports, QStringLiteral("CTAOscar: packet %1 too long, not sent\n").arg(type));
        return;
    }
    // Wraps from 65535 to 0 by itself. The number goes into bytes 2 and 3, high byte first: 0x1234
    // is written as 0x12, 0x34.
    const quint16 sequence = flapSequence++;
    frame[2] = char(sequence >> 8);
    frame[3] = char(sequence & 0xff);

    // The login, the cookie and the sign-off stay out of the log's dumps.
    debugLog(DebugTransports, QStringLiteral("Oscar Client: "));
    // Asking for the sink first saves building the hex dump when nobody reads the log.
    if (channel == OscarChannelSnac && debugSink())
        debugLogMono(DebugTransports, oscarHexDump(frame));
    socket.write(frame);
}

int CTAOscar::GetPacketSize()
{
    // Every frame starts with the same byte: a stream without it is not
    // OSCAR, and nothing after it can be framed. 0 ends the connection.
    if (!receiveBuffer.isEmpty() && quint8(receiveBuffer.at(0)) != OscarFrameStart) {
        debugLog(DebugTransports, QStringLiteral("CTAOscar: %1: not an OSCAR stream\n").arg(name));
        return 0;
    }
    return oscarFrameLength(receiveBuffer);
}

void CTAOscar::ProcessPacket(QByteArray &packet)
{
    HandleFlap(packet);
}

void CTAOscar::SplitHostPort(const QString &address, QString &host, int &port)
{
    // An address without a port gets DefaultBosPort. HandleFlap treats an empty host or port 0 as
    // unusable.
    const HostPort split = splitHostPort(address, DefaultBosPort);
    host = split.host;
    port = split.port;
}

// Expects a whole frame as GetPacketSize cut it, and reads the channel from its second byte. A
// sign-on frame is the server's hello, a SNAC frame goes to HandleSnac, and a sign-off frame is
// either a move to another server or the end of the session.
void CTAOscar::HandleFlap(const QByteArray &frame)
{
    const quint8 channel = quint8(frame.at(1));
    debugLog(DebugTransports, QStringLiteral("Oscar Server: "));
    if (channel == OscarChannelSnac && debugSink())
        debugLogMono(DebugTransports, oscarHexDump(frame));
    if (quint8(frame.at(0)) != OscarFrameStart)
        return;

    switch (channel) {
    case OscarChannelSignOn:
        // Both servers open with the same hello. Only bosPending tells whether it is answered with
        // login and password or with the cookie of the redirect.
        SendPacket(bosPending ? Packet::BosSignOn : Packet::Login);
        break;
    case OscarChannelSnac: {
        COscarSnac snac;
        if (COscarSnac::fromFrame(frame, snac))
            HandleSnac(snac);
        break;
    }
    case OscarChannelSignOff: {
        COscarFlap flap = COscarFlap::fromFrame(frame);
        COscarTlv tlv;
        // The first TLV is read only to get past it. The second decides: an address means a move,
        // with the cookie as the third TLV, and anything else ends the session.
        flap.body.GetTlv(tlv);
        flap.body.GetTlv(tlv);
        // Signing off, a move to another server ends the session too.
        if (tlv.type != TlvRedirectAddress || isSigningOff()) {
            serverEndedSession(frame);
            break;
        }
        COscarRawTlv newCookie;
        flap.body.GetRawTlv(newCookie);
        if (flap.body.overrun())
            break;
        QString host;
        int port = bosPort;
        SplitHostPort(tlv.value, host, port);
        // Signs off from the old server before its connection is closed; the address and the
        // cookie are already out of the frame by now.
        SendPacket(Packet::SignOff);
        socket.close();
        if (host.isEmpty() || quint16(port) == 0) {
            debugLog(DebugTransports, QStringLiteral("CTAOscar: unusable BOS address %1\n").arg(tlv.value));
            endSession();
            emit Error(TsErrorSocket);
            emit Disconnected();
            break;
        }
        // Counted before the comparison, so MaxRedirects moves are allowed and the next one ends
        // the session. This stops servers that keep sending the client back and forth.
        if (++redirects > MaxRedirects) {
            debugLog(DebugTransports, QStringLiteral("CTAOscar: %1: redirected too often\n").arg(name));
            endSession();
            emit Error(TsErrorSocket);
            emit Disconnected();
            break;
        }
        // The cookie and bosPending must be in place before the connection opens, because the
        // answer to the next server's hello depends on them.
        bosHost = host;
        bosPort = port;
        cookie = newCookie;
        bosPending = true;
        // The next server signs on from the start, within the same time,
        // also when it takes over a session that was signed on.
        listComplete = false;
        // The roster itself is kept. ParseRoster skips what it already holds, and the next
        // complete list has HandleSnac announce the roster anew.
        listAnnounced = false;
        signOnTimer.start();
        openConnection(bosHost, quint16(bosPort));
        break;
    }
    default:
        break;
    }
}

void CTAOscar::serverEndedSession(const QByteArray &frame)
{
    // A refused login, or the server ending the session: nothing that still
    // comes on this connection counts.
    COscarFlap flap = COscarFlap::fromFrame(frame);
    // Stays empty when the frame names no reason, which is different from a reason of 0. In that
    // case the session ends without an error.
    std::optional<quint16> reason;
    while (flap.body.remaining() > 0 && !flap.body.overrun()) {
        COscarRawTlv tlv;
        flap.body.GetRawTlv(tlv);
        if (!flap.body.overrun() && tlv.type == TlvDisconnectReason && tlv.length() == 2)
            reason = COscarBuffer(tlv.value).GetWord();
    }
    // The state is reset and the socket closed before a signal goes out, so a receiver finds the
    // session already over.
    endSession();
    socket.close();
    // The server's answer to the own sign-off needs no reason.
    if (reason && !isSigningOff()) {
        debugLog(DebugTransports,
            QStringLiteral("CTAOscar: %1: signed off by the server, reason %2\n").arg(name).arg(*reason));
        emit Error(*reason == ReasonMultipleLogins ? TsErrorSignedOnElsewhere : TsErrorSignedOffByServer);
    }
    emit Disconnected();
}

// Keeps no record of the sign-on's step: each server packet by itself triggers the next request. A
// family and subtype without a case is ignored.
void CTAOscar::HandleSnac(COscarSnac &snac)
{
    switch (snacKind(snac.family, snac.subtype)) {
    case snacKind(FamilyService, ServiceServerReady):
        SendPacket(Packet::ServiceVersions);
        break;
    case snacKind(FamilyService, ServiceVersionsReply):
        SendPacket(Packet::RateRequest);
        break;
    case snacKind(FamilyService, ServiceRateInfo):
        SendPacket(Packet::RateAck);
        SendPacket(Packet::ListRequest);
        break;
    case snacKind(FamilyBuddy, BuddyArrived):
    case snacKind(FamilyBuddy, BuddyDeparted):
        ParseBuddyStatus(snac);
        break;
    case snacKind(FamilyMessaging, MessagingReceived): {
        // ParseMessage returns an empty message for authorization notices, which it reports
        // itself, and for content it cannot read. The check keeps both from showing up as
        // messages.
        const CMessage message = ParseMessage(snac);
        if (!message.text.isEmpty())
            emit IncomingMessage(message);
        break;
    }
    case snacKind(FamilyList, ListReply): {
        SendPacket(Packet::ActivateList);
        // ParseRoster only appends, so the entries from this index on are the ones this packet
        // brought. With 20 known and 22 afterwards, entries 20 and 21 are new.
        const int known = roster.count();
        if (!ParseRoster(snac))
            break;
        if (listAnnounced) {
            // Signed on already: only what this list adds is news.
            QList<CTransportContact> added;
            for (int i = known; i < roster.count(); ++i)
                added.append(CTransportContact(*roster.at(i)));
            // The full buddy list was sent at sign-on, so each late contact needs its own request
            // for presence.
            for (const CTransportContact &contact : added) {
                SendPacket(Packet::BuddyList, contact.id);
                emit ContactReceived(contact);
            }
            break;
        }
        if (listComplete) {
            // Set before the signals and Connected go out, so a further list packet on this
            // connection is taken as an addition and does not announce the session twice.
            listAnnounced = true;
            // A copy: a receiver may sign on again, which empties the roster.
            QList<CTransportContact> contacts;
            for (const auto &contact : roster)
                contacts.append(CTransportContact(*contact));
            emit RosterReceived(contacts);
            for (const CTransportContact &contact : contacts)
                emit ContactReceived(contact);
            SendPacket(Packet::AskOfflineMessages);
            SendPacket(Packet::BuddyList);
            SendPacket(Packet::ClientReady);
            emit Connected();
        }
        // Every list part ends with a request for offline messages, the last
        // one included, so a complete list asks twice: above, before the
        // buddy list and client-ready, and here. The server answers each
        // request; a repeat costs one more "done" reply and delete request.
        SendPacket(Packet::AskOfflineMessages);
        break;
    }
    case snacKind(FamilyList, ListAck):
        HandleListAck(snac);
        break;
    case snacKind(FamilyList, ListAuthRequested):
        HandleAuthRequest(snac);
        break;
    case snacKind(FamilyList, ListAdded):
        HandleAdded(snac);
        break;
    case snacKind(FamilyIcq, IcqMetaReply):
        // The delete request waits for the "done" reply, by which time ParseMetaReply has already
        // passed on the messages before it.
        if (ParseMetaReply(snac) == MetaOfflineDone)
            SendPacket(Packet::DeleteOfflineMessages);
        break;
    case snacKind(FamilyLogin, LoginError):
        // Only reports the refusal. The session ends separately, through the server's sign-off
        // frame, the closed connection or the sign-on timer.
        emit Error(TsErrorSignOnRefused);
        break;
    default:
        break;
    }
}

// Reads one part of the server's list into local vectors and merges them only when the whole
// packet could be read, so a cut packet leaves the roster and the groups untouched. Returns false
// in that case, and true otherwise, even if nothing new came.
bool CTAOscar::ParseRoster(COscarSnac &snac)
{
    COscarBuffer &data = snac.body;
    std::vector<std::unique_ptr<COscarContact>> buddies;
    std::vector<std::unique_ptr<COscarGroup>> newGroups;

    data.Skip(1);
    const quint16 count = data.GetWord();
    for (int i = 0; i < count && !data.overrun(); ++i) {
        // Cut to 255 bytes, because buddy ids go out again in strings whose length has to fit one
        // byte.
        const QByteArray itemName = data.GetWString().left(MaxNameBytes);
        const quint16 groupId = data.GetWord();
        const quint16 itemId = data.GetWord();
        const quint16 itemType = data.GetWord();
        const quint16 dataLength = data.GetWord();
        // Starts as an empty member list of the right type, so a group that comes without one can
        // still take AppendWord and be written back.
        COscarRawTlv members(TlvMembers, {});
        QString nick;
        const int start = data.readPos();
        // Reads TLVs until the item's data length is used up, so TLVs of other types are passed
        // over. The overrun check ends the loop when the packet is shorter than the length claims.
        while (data.readPos() - start < dataLength && !data.overrun()) {
            COscarRawTlv tlv;
            data.GetRawTlv(tlv);
            if (tlv.type == TlvMembers && itemType == ItemGroup)
                members = tlv;
            else if (tlv.type == TlvNick)
                nick = text(tlv.value);
        }
        if (itemType == ItemBuddy && !itemName.isEmpty()) {
            auto buddy = std::make_unique<COscarContact>(QString::fromLatin1(itemName));
            buddy->nick = nick;
            buddy->itemId = itemId;
            buddy->groupId = groupId;
            buddies.push_back(std::move(buddy));
        } else if (itemType == ItemGroup && groupId != 0) {
            // The item with group id 0 does not get here: it stands for no group a buddy could be
            // in, and RemoveContact counts on 0 being unknown.
            auto group = std::make_unique<COscarGroup>();
            group->name = QString::fromLatin1(itemName);
            group->groupId = groupId;
            group->members = members;
            newGroups.push_back(std::move(group));
        }
    }
    const quint32 lastChange = data.GetDWord();
    if (data.overrun()) {
        debugLog(DebugTransports, QStringLiteral("CTAOscar: contact list cut short, dropped\n"));
        return false;
    }

    // A server may split its list over several SNACs, but not without end;
    // a buddy or group that an earlier part brought is kept once.
    for (auto &buddy : buddies) {
        if (roster.count() >= MaxListItems)
            break;
        // Every buddy of the roster has its entry here.
        if (itemGroups.contains(wire(buddy->id)))
            continue;
        itemGroups.insert(wire(buddy->id), buddy->groupId);
        roster.append(std::move(buddy));
    }
    // Collected once, so that each new group needs one lookup and not a walk through the whole
    // list. It grows in the loop, which also catches a group named twice in one packet.
    QSet<quint16> knownGroups;
    for (const auto &group : groups)
        knownGroups.insert(group->groupId);
    for (auto &group : newGroups) {
        if (groups.count() >= MaxListItems)
            break;
        if (knownGroups.contains(group->groupId))
            continue;
        knownGroups.insert(group->groupId);
        groups.append(std::move(group));
    }
    // The time of the last change is 0 in a part that more parts follow; any other value marks the
    // last part and lets HandleSnac complete the sign-on.
    if (lastChange != 0)
        listComplete = true;
    if (COscarGroup *first = groups.first())
        defaultGroup = *first;
    return true;
}

// Moves an open list change one step on. After an added buddy the first acknowledgement sends the
// group and the second closes the change; after a removed one, a single acknowledgement does both.
// With pendingEdit at 0 only a refusal is reported.
void CTAOscar::HandleListAck(COscarSnac &snac)
{
    COscarBuffer &data = snac.body;
    // With this flag 6 extra bytes stand before the result code; without the skip they would be
    // read as the result.
    if (snac.flags == 0x8000)
        data.Skip(6);
    const quint16 result = data.GetWord();
    if (data.overrun())
        return;
    if (result != 0)
        emit Error(TsErrorContactListRefused);

    if (pendingEdit == 1) {
        if (defaultGroup.modified) {
            COscarListItem item;
            item.group = defaultGroup;
            item.group.modified = false;
            SendPacket(Packet::ListUpdate, item);
            // Clearing the mark is what makes the next acknowledgement take the other branch and
            // close the change. The first group loses its mark too, or SyncList would send it
            // again.
            defaultGroup.modified = false;
            if (COscarGroup *first = groups.first(); first && first->groupId == defaultGroup.groupId)
                first->modified = false;
        } else {
            SendPacket(Packet::ListChangeEnd);
            pendingEdit = 0;
        }
    } else if (pendingEdit == 2) {
        SyncList();
        SendPacket(Packet::ListChangeEnd);
        pendingEdit = 0;
    }
}

// Returns a message only for channel 1, plain text. Channel 4 carries authorization notices, which
// are emitted from here, and the returned message stays empty.
CMessage CTAOscar::ParseMessage(COscarSnac &snac)
{
    COscarBuffer &data = snac.body;
    data.Skip(8);
    const quint16 messageChannel = data.GetWord();
    const QString sender = QString::fromLatin1(data.GetBString());
    data.Skip(2);
    const quint16 infoCount = data.GetWord();
    // The user-info TLVs are read only to reach the content behind them.
    for (int i = 0; i < infoCount && !data.overrun(); ++i) {
        COscarRawTlv userInfo;
        data.GetRawTlv(userInfo);
    }
    // Whatever follows the user-info block is the message, of any type.
    COscarBuffer content(data.GetTlvValue());
    if (data.overrun() || sender.isEmpty())
        return {};

    CMessage message;
    if (messageChannel == 1) {
        COscarRawTlv features;
        content.GetRawTlv(features);
        content.Skip(2);
        const int fragmentLength = content.GetWord();
        content.Skip(4);
        // The fragment's length includes the 4 bytes just skipped: a length of 9 leaves 5 bytes of
        // text.
        const QByteArray bytes = content.GetBytes(fragmentLength - 4);
        if (content.overrun())
            return {};
        message.to = account.strLogin;
        message.from = sender;
        message.text = text(bytes);
        message.time = Clock::currentDateTime();
    } else if (messageChannel == 4) {
        content.Skip(4);
        const quint8 type = content.GetByte();
        if (content.overrun())
            return {};
        if (type == 6)
            emit AuthRequested(CTransportContact(sender));
        else if (type == 8)
            emit AuthGranted(CTransportContact(sender));
    }
    return message;
}

// Returns the reply type so that HandleSnac can tell the end of the offline messages, and 0 for a
// packet that is cut short. An offline message is emitted from here.
quint16 CTAOscar::ParseMetaReply(COscarSnac &snac)
{
    COscarBuffer &data = snac.body;
    // The 10 bytes mirror the start of the own request: TLV type and length (4), the inner length
    // (2) and the account's number (4).
    data.Skip(10);
    const quint16 replyType = data.GetWordLE();
    if (data.overrun())
        return 0;
    if (replyType != MetaOfflineMessage)
        return replyType;

    data.Skip(2);
    const quint32 sender = data.GetDWordLE();
    const int year = data.GetWordLE();
    const int month = data.GetByte();
    const int day = data.GetByte();
    const int hour = data.GetByte();
    const int minute = data.GetByte();
    const quint16 kind = data.GetWordLE();
    const QByteArray bytes = data.GetBytes(data.GetWordLE());
    if (data.overrun())
        return 0;
    // Only plain messages; URLs, contacts and the like are dropped.
    if (kind != 1)
        return replyType;

    CMessage message;
    message.from = QString::number(sender);
    message.to = account.strLogin;
    message.text = text(bytes);
    // The server's stamp is taken as the local time it names.
    message.time = QDateTime(QDate(year, month, day), QTime(hour, minute));
    // Date parts that name no real time, such as month 13, make the stamp invalid; the message is
    // then kept with the time of arrival.
    if (!message.time.isValid())
        message.time = Clock::currentDateTime();
    if (!message.text.isEmpty())
        emit IncomingMessage(message);
    return replyType;
}

void CTAOscar::HandleAuthRequest(COscarSnac &snac)
{
    // Skips the 8 bytes ahead of the requester's id. A cut packet or an empty id emits nothing.
    snac.body.Skip(8);
    const QString requester = QString::fromLatin1(snac.body.GetBString());
    if (!snac.body.overrun() && !requester.isEmpty())
        emit AuthRequested(CTransportContact(requester));
}

void CTAOscar::HandleAdded(COscarSnac &snac)
{
    snac.body.Skip(2);
    COscarRawTlv skipped;
    snac.body.GetRawTlv(skipped);
    const QString adder = QString::fromLatin1(snac.body.GetBString());
    if (!snac.body.overrun() && !adder.isEmpty())
        emit AuthGranted(CTransportContact(adder));
}

// Emits at most one status for the buddy of this packet. The caller names the TLV that holds the
// status and its length, and wordOf turns the value into a status word; an empty word means there
// is nothing to report.
void CTAOscar::ReportBuddyStatus(COscarSnac &snac, quint16 wantedType, int wantedLength,
    const std::function<QString(COscarBuffer &)> &wordOf)
{
    COscarBuffer &data = snac.body;
    const QString buddy = QString::fromLatin1(data.GetBString());
    if (data.overrun() || buddy.isEmpty())
        return;
    // A departure needs no TLV: the subtype alone says the buddy is offline.
    if (snac.subtype == BuddyDeparted) {
        emit StatusUpdated(buddy, statusTable[4].word, QString());
        return;
    }
    data.Skip(2);
    const quint16 infoCount = data.GetWord();
    for (int i = 0; i < infoCount && !data.overrun(); ++i) {
        COscarRawTlv tlv;
        data.GetRawTlv(tlv);
        if (tlv.type != wantedType)
            continue;
        // The first TLV of the wanted type decides. If it is cut or has another length, the status
        // stays as it was and no later TLV is tried.
        if (data.overrun() || tlv.length() != wantedLength)
            return;
        COscarBuffer value(tlv.value);
        const QString word = wordOf(value);
        if (!word.isEmpty())
            emit StatusUpdated(buddy, word, QString());
        return;
    }
}

void CTAOscar::slotConnected()
{
    // The server speaks first, with its hello.
}

void CTAOscar::slotHostFound() { }

void CTAOscar::slotError(int code)
{
    debugLog(DebugTransports, QStringLiteral("CTAOscar: %1: socket error %2\n").arg(name).arg(code));
    // The session is reset and the socket closed before the signals, and the error comes before
    // Disconnected, the same order as in serverEndedSession.
    endSession();
    socket.close();
    emit Error(TsErrorSocket);
    emit Disconnected();
}

void CTAOscar::slotConnectionClosed()
{
    // A connection that simply closes counts as an end without an error, so only Disconnected is
    // emitted.
    endSession();
    emit Disconnected();
}

void CTAOscar::slotBytesWritten(qint64)
{
    // Nothing waits on written bytes.
}
