/*
 * Signs on to a YMSG server and turns its packets into the session's signals. Connect clears what
 * the last sign-on left and starts a timer, the open socket sends the login name, handleAuth
 * answers the challenge, and the first list packet completes the sign-on and stops the timer.
 * Incoming bytes are cut into packets by GetPacketSize and shared out by service in ProcessPacket;
 * outgoing ones go through SendPacket, which drops them once the session is signing off. The group
 * map links the parts: lists and RequestAuth fill it, RemoveAuth takes from it, and
 * handleNewContact checks it before raising an authorization request.
 */
#include "transports/CTAYahoo.h"

#include <QTimeZone>
#include <QtEndian>

#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "transports/CYahooPacket.h"
#include "transports/TransportStatus.h"
#include "transports/YahooLogin.h"

namespace
{

// The status word of MESSAGE, and the status code that reads as offline.
constexpr int MessageStatus = 0x5A55AA56;
// The status word of the server's LOGOFF that signs the session off because
// the account signed on from another place.
constexpr int SignedOnElsewhereStatus = -1;

// Far beyond any real stamp, well inside what a date can hold.
constexpr qint64 MaxStampSeconds = qint64(1) << 40;

// The group RequestAuth files a new buddy under, and the one RemoveAuth names when it has no group
// for an id.
const QString DefaultGroup = QStringLiteral("Buddies");

// The wire texts are 8-bit, one character per byte.
QString fromWire(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// The service outranks the code: a LOGOFF reads as offline whatever code came with it. A code
// without a case, such as 2 or 99, counts as online.
QString statusWord(int service, int code)
{
    if (service == YahooServiceLogoff)
        return TransportStatus::Offline;
    switch (code) {
    case 1:
    case 8:
    case 9:
        return TransportStatus::Away;
    case 3:
    case 4:
    case 5:
        return TransportStatus::NotAvailable;
    case 6:
    case 7:
        return TransportStatus::DoNotDisturb;
    case MessageStatus:
        return TransportStatus::Offline;
    default:
        return TransportStatus::Online;
    }
}

} // namespace

CTAYahoo::CTAYahoo()
{
    m_signOnTimer.setSingleShot(true);
    m_signOnTimer.setInterval(DefaultSignOnTimeoutMs);
    connect(&m_signOnTimer, &QTimer::timeout, this, &CTAYahoo::signOnTimedOut);
    // Signed on, or gone: either way the sign-on wait is over.
    connect(this, &CTransportSession::Connected, &m_signOnTimer, &QTimer::stop);
    connect(this, &CTransportSession::Disconnected, &m_signOnTimer, &QTimer::stop);
}

void CTAYahoo::Connect()
{
    CTransportSession::Connect();
    m_mapGroups.clear();
    m_challengeAnswered = false;
    m_listAnnounced = false;
    m_listed.clear();
    // Started before the connection is opened, so the wait covers the connecting as well as the
    // login and the list.
    m_signOnTimer.start();
    openConnection(account.strHost, quint16(account.nPort));
}

void CTAYahoo::openConnection(const QString &host, quint16 port)
{
    socket.connectToHost(host, port);
}

// Disconnected is emitted whatever state the socket was in, and it also stops the sign-on timer.
// Callers that have a reason to report emit Error first.
void CTAYahoo::Disconnect()
{
    socket.close();
    emit Disconnected();
}

void CTAYahoo::sendSignOff()
{
    // SendPacket drops everything once isSigningOff() is true, so this has to run before the
    // session enters that state.
    SendPacket(CYahooPacket(YahooServiceLogoff, 0, 0));
}

void CTAYahoo::SendMessage(const CMessage &message)
{
    // SendPacket would drop the message with only a log line; checking here hands it back to the
    // sender through MessageFailed.
    if (isSigningOff()) {
        emit MessageFailed(message);
        return;
    }
    CYahooPacket packet(YahooServiceMessage, MessageStatus, 0);
    packet.AddField(1, login());
    packet.AddField(5, message.to.toLatin1());
    packet.AddField(14, message.text.toLatin1());
    SendPacket(packet);
}

void CTAYahoo::SetStatus(const QString &, const QString &) { }

void CTAYahoo::RemoveAuth(const QString &id)
{
    // take() also forgets the id, so a later NewContact packet for it raises an authorization
    // request again. It gives an empty string for an unknown id.
    QString group = m_mapGroups.take(id);
    if (group.isEmpty())
        group = DefaultGroup;
    CYahooPacket packet(YahooServiceRemBuddy, 0, 0);
    packet.AddField(1, login());
    packet.AddField(7, id.toLatin1());
    packet.AddField(65, group.toLatin1());
    SendPacket(packet);
}

void CTAYahoo::GrantAuth(const QString &) { }

void CTAYahoo::RequestAuth(const QString &id)
{
    CYahooPacket packet(YahooServiceAddBuddy, 0, 0);
    packet.AddField(1, login());
    packet.AddField(7, id.toLatin1());
    packet.AddField(65, DefaultGroup.toLatin1());
    SendPacket(packet);
    // Besides serving a later RemoveAuth, the entry keeps handleNewContact from raising an
    // authorization request for a buddy the user added. A list packet that names the id replaces
    // the group.
    rememberGroup(id, DefaultGroup);
}

void CTAYahoo::UpdateContact(const CTransportContact &) { }

// Sends nothing: buddies are added on the server through RequestAuth and removed through
// RemoveAuth.
void CTAYahoo::AddContact(const CTransportContact &) { }

void CTAYahoo::RemoveContact(const QString &) { }

// Gives the full size of the packet at the front of receiveBuffer, or -1 while it is incomplete
// and after a bad start has closed the session.
int CTAYahoo::GetPacketSize()
{
    // Every packet starts with the magic: a stream that does not is not
    // YMSG, whatever follows, and is refused at its first bytes.
    static constexpr char Magic[] = "YMSG";
    // Compares only as many bytes as have arrived: "YM" passes and waits for more, "HT" is refused
    // at once, and an empty buffer passes.
    const qsizetype seen = qMin<qsizetype>(receiveBuffer.size(), 4);
    if (QByteArrayView(receiveBuffer.constData(), seen) != QByteArrayView(Magic, seen)) {
        debugLog(DebugTransports, QStringLiteral("Yahoo IN: not a YMSG stream, closing\n"));
        emit Error(TsErrorLogin);
        Disconnect();
        return -1;
    }
    if (receiveBuffer.size() < CYahooPacket::HeaderSize)
        return -1;
    // The big-endian word at offset 8 counts the bytes after the header: 01 2C there means 300
    // more. It can be read only because the whole header is known to be in.
    const int size = CYahooPacket::HeaderSize + qFromBigEndian<quint16>(receiveBuffer.constData() + 8);
    return receiveBuffer.size() < size ? -1 : size;
}

void CTAYahoo::ProcessPacket(QByteArray &bytes)
{
    CYahooPacket packet;
    if (!packet.Parse(bytes, false)) {
        // Nothing of a packet that does not hold together is acted on.
        debugLog(DebugTransports,
            QStringLiteral("Yahoo IN: malformed packet (service %1, %2 bytes), closing\n")
                .arg(packet.m_nService)
                .arg(bytes.size()));
        emit Error(TsErrorLogin);
        Disconnect();
        return;
    }
    debugLog(DebugTransports, QStringLiteral("Yahoo IN: "));
    debugLogMono(DebugTransports, packet.Dump());

    // Not a buddy leaving: the server ends this session. Signing off, that
    // is the answer to the own LOGOFF.
    if (packet.m_nService == YahooServiceLogoff && packet.m_nStatus == SignedOnElsewhereStatus) {
        if (!isSigningOff()) {
            debugLog(DebugTransports, QStringLiteral("Yahoo: signed on from another place, closing\n"));
            emit Error(TsErrorSignedOnElsewhere);
        }
        Disconnect();
        return;
    }

    // A LOGOFF with any other status reaches this point and is handled as buddies' presence.
    // Services without a case are logged above and otherwise ignored.
    switch (packet.m_nService) {
    case YahooServiceLogon:
    case YahooServiceLogoff:
    case YahooServiceIsAway:
    case YahooServiceIsBack:
        handleStatus(packet);
        break;
    case YahooServiceMessage:
        handleMessage(packet);
        break;
    case YahooServiceNewContact:
        handleNewContact(packet);
        break;
    case YahooServiceList:
        handleList(packet);
        break;
    case YahooServiceAuth:
        handleAuth(packet);
        break;
    default:
        break;
    }
}

void CTAYahoo::slotConnected()
{
    CYahooPacket packet(YahooServiceAuth, 0, 0);
    packet.AddField(1, login());
    SendPacket(packet);
}

void CTAYahoo::slotHostFound() { }

void CTAYahoo::slotError(int code)
{
    debugLog(DebugTransports, QStringLiteral("Yahoo: socket error %1\n").arg(code));
    emit Error(TsErrorSocket);
    emit Disconnected();
}

// A close by the other side reports no Error, only the end of the session.
void CTAYahoo::slotConnectionClosed()
{
    emit Disconnected();
}

void CTAYahoo::slotBytesWritten(qint64) { }

void CTAYahoo::SendPacket(const CYahooPacket &packet)
{
    if (isSigningOff()) {
        debugLog(DebugTransports,
            QStringLiteral("Yahoo OUT: signing off, %1 not sent\n").arg(yahooServiceName(packet.m_nService)));
        return;
    }
    debugLog(DebugTransports, QStringLiteral("Yahoo OUT: "));
    debugLogMono(DebugTransports, packet.Dump());
    const QByteArray bytes = packet.Serialize();
    // The header holds the length in 16 bits, so Serialize returns nothing for a packet that
    // exceeds it. The dump above is logged even then.
    if (bytes.isEmpty()) {
        debugLog(
            DebugTransports, QStringLiteral("Yahoo OUT: the packet is too long for its header, not sent\n"));
        return;
    }
    socket.write(bytes);
}

void CTAYahoo::handleAuth(const CYahooPacket &packet)
{
    const std::optional<QByteArray> challenge = packet.GetField(94);
    // An AUTH packet without a challenge does not use up the one answer; the sign-on timer keeps
    // running.
    if (!challenge)
        return;
    // One challenge a sign-on: a server repeating it gets no more answers.
    if (m_challengeAnswered) {
        debugLog(DebugTransports, QStringLiteral("Yahoo: a challenge after the first, left out\n"));
        return;
    }
    const QByteArray salt = Endpoints::value(Endpoints::Key::YahooSalt).toLatin1();
    // The hashes must match the current password and salt before yahooAuthResponse reads them.
    m_passwordHashes.update(account.strPassword.toLatin1(), salt);
    const auto response = yahooAuthResponse(login(), m_passwordHashes, *challenge);
    if (!response) {
        debugLog(DebugTransports, QStringLiteral("Yahoo: the challenge is too short to answer, closing\n"));
        emit Error(TsErrorLogin);
        Disconnect();
        return;
    }
    CYahooPacket answer(YahooServiceAuthResp, 0, 0);
    answer.AddField(0, login());
    answer.AddField(6, response->response6);
    answer.AddField(96, response->response96);
    answer.AddField(1, login());
    SendPacket(answer);
    m_challengeAnswered = true;
}

void CTAYahoo::handleList(const CYahooPacket &packet)
{
    // Connected goes out before any contact is reported. A list packet without field 87 also
    // completes the sign-on, with an empty roster.
    if (!online)
        emit Connected();

    QList<CTransportContact> contacts;
    const QByteArray list = packet.GetField(87).value_or(QByteArray());
    qsizetype lineStart = 0;
    // Only whole lines count: text after the last line feed is not read.
    for (qsizetype lineEnd; (lineEnd = list.indexOf('\n', lineStart)) >= 0; lineStart = lineEnd + 1) {
        // Each line is a group, a colon and its ids: "Friends:ann,bob" puts ann and bob in
        // Friends. A line without a colon is skipped, and a buddy named in two groups keeps the
        // later one.
        const QByteArray line = list.mid(lineStart, lineEnd - lineStart);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QString group = fromWire(line.left(colon));
        for (const QByteArray &id : line.mid(colon + 1).split(',')) {
            // "a,,b," holds two contacts, not four.
            if (id.isEmpty())
                continue;
            CTransportContact contact(fromWire(id));
            contact.subscription = QStringLiteral("both");
            rememberGroup(contact.id, group);
            contacts.append(contact);
        }
    }
    if (!m_listAnnounced) {
        m_listAnnounced = true;
        for (const CTransportContact &contact : contacts) {
            // The cap limits only what is remembered; the roster below still carries every contact
            // of this packet.
            if (m_listed.size() < MaxGroupEntries)
                m_listed.insert(contact.id);
        }
        emit RosterReceived(contacts);
        return;
    }
    // The list is announced once a sign-on; a later packet adds only the
    // contacts it names for the first time.
    for (const CTransportContact &contact : contacts) {
        // Once the set is full, new ids could no longer be told from repeated ones, so none are
        // reported.
        if (m_listed.contains(contact.id) || m_listed.size() >= MaxGroupEntries)
            continue;
        m_listed.insert(contact.id);
        emit ContactReceived(contact);
    }
}

void CTAYahoo::handleStatus(const CYahooPacket &packet)
{
    std::optional<QString> id;
    int code = 0;
    std::optional<QString> customText;
    // Keys repeat for each buddy, so the fields are walked in order and key 13 closes an entry.
    // 7=ann, 10=1, 13, 7=bob, 10=0, 13 reports ann as away, then bob as online.
    for (const auto &[key, value] : packet.m_lstFields) {
        switch (key) {
        case 7:
            id = fromWire(value);
            break;
        case 10:
            code = yahooNumber(value);
            break;
        case 19:
            customText = fromWire(value);
            break;
        case 13:
            // A presence names its buddy first; one that does not is dropped.
            if (id)
                emit StatusUpdated(
                    *id, statusWord(packet.m_nService, code), customText.value_or(yahooAwayName(code)));
            // Cleared so that one buddy's own text is not shown for the next.
            customText.reset();
            break;
        default:
            break;
        }
    }
}

void CTAYahoo::handleMessage(const CYahooPacket &packet)
{
    const std::optional<QByteArray> sender = packet.GetField(4);
    const std::optional<QByteArray> text = packet.GetField(14);
    if (!sender || !text)
        return;
    CMessage message;
    message.from = fromWire(*sender);
    message.text = fromWire(*text);
    // The time it was sent, in seconds since 1970 (UTC); a stamp that is
    // not one counts as absent.
    const std::optional<QByteArray> sent = packet.GetField(15);
    bool isNumber = false;
    const qint64 seconds = sent ? sent->toLongLong(&isNumber) : 0;
    // The range is checked before the date is built. "abc", -5 or a missing field gives a null
    // stamp, and the message gets the current time.
    const QDateTime stamp = isNumber && seconds >= 0 && seconds <= MaxStampSeconds
        ? QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        : QDateTime();
    message.time = stamp.isValid() ? Clock::localFromUtc(stamp) : Clock::currentDateTime();
    emit IncomingMessage(message);
}

void CTAYahoo::handleNewContact(const CYahooPacket &packet)
{
    // The id is taken from field 3, or from field 7 when there is no field 3.
    const std::optional<QByteArray> id = packet.GetField(3) ? packet.GetField(3) : packet.GetField(7);
    if (!id)
        return;
    CTransportContact contact(fromWire(*id));
    contact.subscription = packet.GetField(1) ? QStringLiteral("both") : QStringLiteral("none");
    emit ContactReceived(contact);
    // The contact is announced before the request and the status that refer to it. An id with a
    // known group is already a buddy and raises no request; this method stores no group, so a
    // repeated packet for a stranger asks again.
    if (!m_mapGroups.contains(contact.id))
        emit AuthRequested(contact);
    // Hides the session's own online flag, which handleList tests. A missing or zero field reports
    // the contact as offline.
    const std::optional<QByteArray> online = packet.GetField(13);
    emit StatusUpdated(contact.id,
        online && yahooNumber(*online) != 0 ? QString(TransportStatus::Online)
                                            : QString(TransportStatus::Offline),
        QString());
}

void CTAYahoo::rememberGroup(const QString &id, const QString &group)
{
    // At the cap a known id can still change its group, while a new one is left out and RemoveAuth
    // falls back to the default group for it.
    if (m_mapGroups.size() < MaxGroupEntries || m_mapGroups.contains(id))
        m_mapGroups.insert(id, group);
}

// Runs only when neither Connected nor Disconnected came within the interval, since both stop the
// timer.
void CTAYahoo::signOnTimedOut()
{
    debugLog(DebugTransports, QStringLiteral("Yahoo: no buddy list from the server in time, closing\n"));
    emit Error(TsErrorLogin);
    Disconnect();
}

QByteArray CTAYahoo::login() const
{
    return account.strLogin.toLatin1();
}
