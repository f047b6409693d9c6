/*
 * Runs the session with an MSN notification server: received bytes are cut into commands, and a
 * command is answered, turned into a signal or left out. Sign-on is a chain in which the reply to
 * VER, INF and USR triggers the next step. An outgoing message waits in m_queue under the id of
 * its XFR request until the reply opens a conversation that carries it. Addresses keep their MSN
 * form inside and on the wire and are converted back for the signals. A sign-off is over only when
 * the server connection and the conversations have both ended.
 */
#include "transports/CTAMSN.h"

#include "Common/base/DebugLog.h"
#include "transports/CMSNContactSession.h"
#include "transports/HostPort.h"
#include "transports/TransportStatus.h"

#include <utility>

namespace
{

struct StatusCode {
    QLatin1String code;
    QLatin1String status;
};

// Codes the server reports; the first five are also what the user can be.
constexpr StatusCode StatusCodes[] = {
    { QLatin1String("NLN"), TransportStatus::Online },
    { QLatin1String("FLN"), TransportStatus::Offline },
    { QLatin1String("BRB"), TransportStatus::Away },
    { QLatin1String("AWY"), TransportStatus::NotAvailable },
    { QLatin1String("BSY"), TransportStatus::DoNotDisturb },
    { QLatin1String("PHN"), TransportStatus::DoNotDisturb },
    { QLatin1String("LUN"), TransportStatus::NotAvailable },
    { QLatin1String("IDL"), TransportStatus::Online },
};
// StatusToMsn searches only this many entries from the top, so a code that the server alone may
// use belongs below them.
constexpr int SettableStatusCodes = 5;

// A MSG length: digits only (a leading "-" makes it negative); anything
// else counts as no payload. Lengths beyond any packet read as HugeLength.
constexpr qint64 HugeLength = qint64(1) << 40;

qint64 payloadLength(const QString &word)
{
    const bool negative = word.startsWith(QLatin1Char('-'));
    const QStringView digits = QStringView(word).mid(negative ? 1 : 0);
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        // Capping after each digit keeps the product far inside qint64, however many digits
        // arrive. "133" gives 133, "-5" gives -5 and "12a" gives 0.
        value = qMin(value * 10 + (c.unicode() - '0'), HugeLength);
    }
    return negative ? -value : value;
}

} // namespace

CTAMSN::CTAMSN()
{
    // Connect starts this timer, and handleTransfer starts it again for each move to another
    // server.
    m_signOnTimer.setSingleShot(true);
    m_signOnTimer.setInterval(DefaultSignOnTimeoutMs);
    connect(&m_signOnTimer, &QTimer::timeout, this, &CTAMSN::signOnTimedOut);
    // Signed on, or gone: either way the sign-on wait is over.
    connect(this, &CTransportSession::Connected, &m_signOnTimer, &QTimer::stop);
    connect(this, &CTransportSession::Disconnected, &m_signOnTimer, &QTimer::stop);
}

CTAMSN::~CTAMSN()
{
    // The conversations are children and go with this session; none of
    // them may report into a half-destroyed one.
    for (const QPointer<CMSNContactSession> &switchboard : std::as_const(m_switchboards)) {
        // The children are deleted by the QObject base, after m_switchboards is gone. A
        // CSDisconnected arriving then would run a lambda that uses that list.
        if (switchboard)
            switchboard->disconnect(this);
    }
}

void CTAMSN::Connect()
{
    CTransportSession::Connect();
    // A new sign-on starts from nothing: no list, no message, no
    // conversation of the earlier one.
    roster.clear();
    // Messages left from the earlier session are reported as failed, so their sender is not left
    // waiting.
    failQueuedMessages();
    m_bRosterSent = false;
    m_signedOn = false;
    m_transfers = 0;
    m_serverEnded = false;
    closeSwitchboards();
    // Started before the connection is opened, so the time spent reaching the host counts towards
    // the limit too.
    m_signOnTimer.start();
    openConnection(account.strHost, quint16(account.nPort));
}

void CTAMSN::openConnection(const QString &host, quint16 port)
{
    socket.connectToHost(host, port);
}

// The caller takes over the new object; openSwitchboard makes this session its parent straight
// away.
CMSNContactSession *CTAMSN::newSwitchboard(const CTransportAccount &switchboardAccount, const QString &peer,
    const QString &cookie, const QString &sessionId, bool ownCall)
{
    return new CMSNContactSession(switchboardAccount, peer, cookie, sessionId, ownCall);
}

void CTAMSN::Disconnect()
{
    // The conversations closed here do not end a sign-off on their own:
    // this does, with its Disconnected.
    m_serverEnded = false;
    // The state is reset, the queue failed and the socket closed before Disconnected goes out, so
    // a slot that reacts by connecting again starts from a settled session.
    m_bRosterSent = false;
    m_signedOn = false;
    failQueuedMessages();
    closeSwitchboards();
    socket.close();
    emit Disconnected();
}

void CTAMSN::SendMessage(const CMessage &message)
{
    // No new conversation is followed while signing off, so the message fails at once, still in
    // the caller's own address form.
    if (isSigningOff()) {
        emit MessageFailed(message);
        return;
    }
    // The reply to this XFR carries the same id and the message goes with it.
    const quint16 trId = m_nTrId;
    // The queue key has only 16 bits and can come round again. The serial tells the timer below
    // whether the entry it finds is still the message it was started for.
    const quint64 serial = ++m_queueSerial;
    m_queue.insert(trId, QueuedMessage { ConvertId(message, true), serial });
    SendCommand(XFR, QStringLiteral("SB"));
    // A server that never names a switchboard must not keep it for ever.
    QTimer::singleShot(m_deliveryTimeoutMs, this, [this, trId, serial] {
        const auto queued = m_queue.find(trId);
        if (queued == m_queue.end() || queued->serial != serial)
            return;
        // Copied out because erase destroys the entry, and erased before the report so that a slot
        // sending again meets a queue without it.
        const CMessage message = queued->message;
        m_queue.erase(queued);
        reportUndelivered(message);
    });
}

void CTAMSN::SetStatus(const QString &status, const QString &)
{
    // A status without a settable code gives an empty string, and then nothing is sent.
    const QString code = StatusToMsn(status);
    if (!code.isEmpty())
        SendCommand(CHG, code);
}

// Authorisation works on the allow list (AL), while the contacts themselves are on the forward
// list (FL).
void CTAMSN::RemoveAuth(const QString &id)
{
    SendCommand(REM, QStringLiteral("AL"), ConvertId(id, true));
}

void CTAMSN::GrantAuth(const QString &) { }

void CTAMSN::RequestAuth(const QString &id)
{
    const QString address = ConvertId(id, true);
    SendCommand(ADD, QStringLiteral("AL"), address, address);
}

void CTAMSN::UpdateContact(const CTransportContact &) { }

void CTAMSN::AddContact(const CTransportContact &contact)
{
    const QString address = ConvertId(contact.id, true);
    SendCommand(ADD, QStringLiteral("FL"), address, address);
}

void CTAMSN::RemoveContact(const QString &id)
{
    SendCommand(REM, QStringLiteral("FL"), ConvertId(id, true));
}

// An unknown code gives a null string, which reportStatus takes as a reason to report nothing.
QString CTAMSN::StatusFromMsn(const QString &code)
{
    for (const StatusCode &entry : StatusCodes) {
        if (code == entry.code)
            return entry.status;
    }
    return QString();
}

// The first match wins, so DoNotDisturb becomes "BSY" and never "PHN", which shares that status.
QString CTAMSN::StatusToMsn(const QString &status)
{
    for (int i = 0; i < SettableStatusCodes; ++i) {
        if (status == StatusCodes[i].status)
            return StatusCodes[i].code;
    }
    return QString();
}

QString CTAMSN::ConvertId(const QString &id, bool toMsn)
{
    // A "%" of the address itself would read back as an "@": it travels as
    // "\25", and the "\" that escapes it as "\5c".
    QString converted;
    converted.reserve(id.size());
    if (!toMsn) {
        for (const QChar c : id) {
            if (c == QLatin1Char('\\'))
                converted += QLatin1String("\\5c");
            else if (c == QLatin1Char('%'))
                converted += QLatin1String("\\25");
            else if (c == QLatin1Char('@'))
                converted += QLatin1Char('%');
            else
                converted += c;
        }
        return converted;
    }
    // The escapes are tested before the plain "%", and what they produce is not read again:
    // "\5c25" gives "\25", not "%". Adding 2 on top of the loop's own step skips the three
    // characters of a code. Near the end the view is shorter than three and matches neither code.
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QStringView code = QStringView(id).mid(i, 3);
        if (code == QLatin1String("\\5c")) {
            converted += QLatin1Char('\\');
            i += 2;
        } else if (code == QLatin1String("\\25")) {
            converted += QLatin1Char('%');
            i += 2;
        } else {
            converted += id.at(i) == QLatin1Char('%') ? QLatin1Char('@') : id.at(i);
        }
    }
    return converted;
}

// Only the two addresses change; the text and the other fields are copied as they are.
CMessage CTAMSN::ConvertId(const CMessage &message, bool toMsn)
{
    CMessage converted = message;
    converted.to = ConvertId(message.to, toMsn);
    converted.from = ConvertId(message.from, toMsn);
    return converted;
}

CTransportContact CTAMSN::ConvertId(const CTransportContact &contact, bool toMsn)
{
    CTransportContact converted = contact;
    converted.id = ConvertId(contact.id, toMsn);
    // A nick is only shown: it takes the "%" for "@" and nothing more.
    converted.nick = contact.nick;
    converted.nick.replace(
        toMsn ? QLatin1Char('%') : QLatin1Char('@'), toMsn ? QLatin1Char('@') : QLatin1Char('%'));
    return converted;
}

void CTAMSN::SplitHostPort(const QString &text, QString &host, quint16 &port)
{
    const HostPort address = splitHostPort(text, DefaultPort);
    host = address.host;
    port = address.port;
}

// Leaves out entries whose conversation has been deleted, since their QPointer reads as null while
// still in the list.
QList<CMSNContactSession *> CTAMSN::switchboards() const
{
    QList<CMSNContactSession *> open;
    for (const QPointer<CMSNContactSession> &switchboard : m_switchboards) {
        if (switchboard)
            open.append(switchboard);
    }
    return open;
}

// Gives the size of the first command in receiveBuffer, or -1 while it is incomplete or once the
// stream has been failed. Only MSG is treated as having a payload, its length in bytes being the
// fourth word: "MSG a b 133" with its line end takes 13 bytes, so the packet has 146.
int CTAMSN::GetPacketSize()
{
    // Bytes are counted as they come: a NUL does not end the buffer. The
    // shortest command is the server's "OUT".
    if (receiveBuffer.size() < 5)
        return -1;
    const qsizetype lineEnd = receiveBuffer.indexOf("\r\n");
    // The limit holds for a line still waiting for its end as well as for a finished one;
    // otherwise a server that never ends its line would make the buffer grow without bound.
    if (lineEnd < 0 ? receiveBuffer.size() > MaxLineSize : lineEnd > MaxLineSize) {
        failStream(QStringLiteral("a line without an end"));
        return -1;
    }
    if (lineEnd < 0)
        return -1;
    const int lineSize = int(lineEnd) + 2;
    if (!receiveBuffer.startsWith("MSG "))
        return lineSize;

    const QList<QByteArray> words = receiveBuffer.left(lineEnd).split(' ');
    const QString word = words.size() > 3 ? QString::fromLatin1(words.at(3)) : QString();
    const qint64 length = payloadLength(word);
    // The sum is made in 64 bits, and the cap in payloadLength keeps it from overflowing. Past
    // this check it is at most MaxPacketSize, so narrowing it to int below loses nothing. A
    // negative length would put the packet's end inside its own first line.
    if (length < 0 || lineSize + length > MaxPacketSize) {
        failStream(QStringLiteral("a payload length of %1").arg(word));
        return -1;
    }
    const int size = lineSize + int(length);
    return receiveBuffer.size() >= size ? size : -1;
}

// Error goes out before Disconnect, so listeners learn the cause before the end. Disconnect also
// fails the queue and closes the conversations.
void CTAMSN::failStream(const QString &why)
{
    debugLog(DebugTransports, QStringLiteral("MSN: %1 from the server, closing\n").arg(why));
    emit Error(TsErrorLogin);
    Disconnect();
}

void CTAMSN::ProcessPacket(QByteArray &packet)
{
    HandleCommand(packet);
}

void CTAMSN::SendCommand(MSNCMD kind, const QString &a, const QString &b, const QString &c)
{
    CMSNCommand command;
    command.Build(kind, m_nTrId, a, b, c);
    writeCommand(command);
}

void CTAMSN::writeCommand(const CMSNCommand &command)
{
    // The id moves on even when the command is then dropped for a sign-off, so an id handed out by
    // SendMessage is not used again by the next command.
    ++m_nTrId;
    if (isSigningOff()) {
        debugLog(DebugTransports, QStringLiteral("MSN: signing off, a command not sent\n"));
        return;
    }
    writeLine(command);
}

void CTAMSN::writeLine(const CMSNCommand &command)
{
    debugLog(DebugTransports, QStringLiteral("MSN Client: "));
    debugLogMono(DebugTransports, command.logText());
    socket.write(command.bytes());
}

void CTAMSN::sendSignOff()
{
    writeSignOff();
    // What still waits for a conversation cannot go any more.
    failQueuedMessages();
    // A copy, because a conversation that ends during SignOff removes itself from m_switchboards,
    // which must not change under the loop.
    const QList<QPointer<CMSNContactSession>> open = m_switchboards;
    for (const QPointer<CMSNContactSession> &switchboard : open) {
        if (!switchboard)
            continue;
        switchboard->setSignOffLimit(signOffLimit());
        switchboard->SignOff();
    }
}

// Goes straight to writeLine, since writeCommand holds commands back while signing off and this
// one has to leave just then.
void CTAMSN::writeSignOff()
{
    CMSNCommand command;
    command.Build(OUT, 0);
    writeLine(command);
}

// Sends only the first step; HandleCommand carries the sign-on further as the replies arrive.
void CTAMSN::Login()
{
    SendCommand(VER);
}

// False means that Error has been emitted and the command must not be acted on. The connection
// itself stays open.
bool CTAMSN::takeCommand(const QByteArray &packet, const CMSNCommand &command)
{
    if (packet.size() < 4) {
        emit Error(TsErrorLogin);
        return false;
    }
    // No server writes one; what stands before it is not the whole command.
    if (packet.contains('\0')) {
        debugLog(DebugTransports, QStringLiteral("MSN: a command with a NUL byte, left out\n"));
        emit Error(TsErrorLogin);
        return false;
    }
    debugLog(DebugTransports, QStringLiteral("MSN Server: "));
    debugLogMono(DebugTransports, command.logText());
    return true;
}

void CTAMSN::HandleCommand(const QByteArray &packet)
{
    const CMSNCommand command(packet);
    if (!takeCommand(packet, command))
        return;

    const quint32 code = command.GetCode();
    const bool signOnStep = code == CMSNCommand::code("VER ") || code == CMSNCommand::code("INF ")
        || code == CMSNCommand::code("USR ");
    // Signed on already: a server repeating the version, the policy, the
    // challenge or the welcome starts nothing over and gets no answer.
    if (signOnStep && m_signedOn) {
        debugLog(DebugTransports, QStringLiteral("MSN: a sign-on reply after sign-on, left out\n"));
        return;
    }
    // Signing off, neither a move to another server nor a new conversation
    // is followed.
    if (isSigningOff() && (code == CMSNCommand::code("XFR ") || code == CMSNCommand::code("RNG "))) {
        debugLog(DebugTransports, QStringLiteral("MSN: signing off, a transfer or invitation left out\n"));
        return;
    }

    QString word2;
    QString word3;
    QString word4;
    switch (code) {
    case CMSNCommand::code("VER "):
        SendCommand(INF);
        break;
    case CMSNCommand::code("INF "):
        SendCommand(USR_MD5_I, account.strLogin);
        break;
    case CMSNCommand::code("USR "):
        command.GetToken(2, word2);
        command.GetToken(3, word3);
        if (word2 == QLatin1String("MD5") && word3 == QLatin1String("S")) {
            // Token 4 is the server's challenge, and the answer is built from it followed by the
            // password, in that order.
            if (command.GetToken(4, word4))
                SendCommand(USR_MD5_S, word4 + account.strPassword);
            else
                emit Error(TsErrorLogin);
        }
        if (word2 == QLatin1String("OK")) {
            // Set before anything is sent or emitted, so that from here on a repeated sign-on
            // reply is left out. Clearing m_bRosterSent lets the list requested by SYN be reported
            // once more. Connected comes last and stops the sign-on timer.
            m_signedOn = true;
            SendCommand(SYN);
            m_bRosterSent = false;
            SendCommand(CHG, StatusToMsn(TransportStatus::Online));
            emit Connected();
        }
        break;
    case CMSNCommand::code("XFR "):
        handleTransfer(command);
        break;
    case CMSNCommand::code("RNG "): {
        QString sessionId;
        QString hostPort;
        QString cookie;
        QString caller;
        // Token 3, the authentication type, is not looked at. The four others are all needed to
        // join the conversation.
        if (!command.GetToken(1, sessionId) || !command.GetToken(2, hostPort) || !command.GetToken(4, cookie)
            || !command.GetToken(5, caller)) {
            emit Error(TsErrorLogin);
            break;
        }
        // No message is passed, which marks this as a call from the other side.
        openSwitchboard(hostPort, caller, cookie, sessionId, nullptr);
        break;
    }
    case CMSNCommand::code("LST "):
        handleList(command);
        break;
    case CMSNCommand::code("ILN "):
        // ILN carries a transaction id in front, so its code and address stand one word later than
        // in NLN.
        reportStatus(command, 2, 3);
        break;
    case CMSNCommand::code("NLN "):
        reportStatus(command, 1, 2);
        break;
    case CMSNCommand::code("FLN "):
        if (command.GetToken(1, word2))
            emit StatusUpdated(ConvertId(word2, false), TransportStatus::Offline, QString());
        break;
    case CMSNCommand::code("ADD "):
        handleListChange(command, true);
        break;
    case CMSNCommand::code("REM "):
        handleListChange(command, false);
        break;
    case CMSNCommand::code("OUT "):
    // A bare OUT has its line end right after the name, so its fourth byte is a CR instead of a
    // space.
    case CMSNCommand::code("OUT\r"):
        serverSignedOff(command);
        break;
    default:
        // Numeric errors, CHG, SYN, MSG and the rest.
        break;
    }
}

void CTAMSN::serverSignedOff(const CMSNCommand &command)
{
    // Signing off, the server's end follows.
    if (isSigningOff())
        return;
    QString reason;
    command.GetToken(1, reason);
    debugLog(DebugTransports, QStringLiteral("MSN: signed off by the server (%1)\n").arg(reason));
    // The reason picks the error: OTH for a sign-on elsewhere, SSD for a server shutdown, and the
    // general one for everything else. It is emitted before Disconnect so that the cause comes
    // first.
    if (reason == QLatin1String("OTH"))
        emit Error(TsErrorSignedOnElsewhere);
    else if (reason == QLatin1String("SSD"))
        emit Error(TsErrorServerShutdown);
    else
        emit Error(TsErrorSignedOffByServer);
    Disconnect();
}

// Handles two kinds: NS moves this session to another notification server, and SB answers the
// request made by SendMessage. Other kinds are ignored.
void CTAMSN::handleTransfer(const CMSNCommand &command)
{
    QString kind;
    if (!command.GetToken(2, kind))
        return;
    if (kind == QLatin1String("NS")) {
        socket.close();
        // The next server signs the session on from the start.
        m_signedOn = false;
        // Counted from Connect on. Every move restarts the sign-on timer, so the time limit alone
        // would not stop servers that keep passing the session round.
        if (++m_transfers > MaxTransfers) {
            debugLog(DebugTransports, QStringLiteral("MSN: transferred too often\n"));
            emit Error(TsErrorLogin);
            Disconnect();
            return;
        }
        QString hostPort;
        if (!command.GetToken(3, hostPort)) {
            // Nowhere to go: the connection is over.
            emit Error(TsErrorSocket);
            m_bRosterSent = false;
            emit Disconnected();
            return;
        }
        QString host;
        quint16 port = 0;
        SplitHostPort(hostPort, host, port);
        // The next server signs on from the start, within the same time,
        // also when it takes over a session that was signed on.
        m_signOnTimer.start();
        openConnection(host, port);
        return;
    }
    if (kind != QLatin1String("SB"))
        return;

    QString id;
    bool numeric = false;
    const uint trId = command.GetToken(1, id) ? id.toUInt(&numeric) : 0;
    const auto queued = m_queue.find(quint16(trId));
    // The lookup uses only the low 16 bits, so 65541 would find the message queued under 5; the
    // range test refuses it. A missing or non-numeric id is refused as well, although it looks up
    // 0.
    if (!numeric || trId > 0xffff || queued == m_queue.end())
        return; // not a reply to a message of ours
    // The copy outlives the entry. With the entry gone the delivery timer finds nothing, so from
    // here this code must either hand the message on or report it.
    const CMessage message = queued->message;
    m_queue.erase(queued);

    QString hostPort;
    QString cookie;
    if (!command.GetToken(3, hostPort) || !command.GetToken(5, cookie)) {
        debugLog(
            DebugTransports, QStringLiteral("MSN: no switchboard for a message to %1\n").arg(message.to));
        emit Error(TsErrorLogin);
        reportUndelivered(message);
        return;
    }
    // The message's recipient is already in MSN form from SendMessage. The session id is left
    // empty because only an invitation brings one.
    openSwitchboard(hostPort, message.to, cookie, QString(), &message);
}

// Forward list lines fill the roster one by one, each reported with ContactReceived. The first
// line of another list then sends the whole roster once with RosterReceived.
void CTAMSN::handleList(const CMSNCommand &command)
{
    QString list;
    if (!command.GetToken(2, list))
        return;
    if (list == QLatin1String("FL")) {
        QString address;
        if (!command.GetToken(6, address))
            return;
        // Bounds the memory a server can fill; contacts past the limit are logged and not
        // reported.
        if (roster.count() >= MaxRosterEntries) {
            debugLog(
                DebugTransports, QStringLiteral("MSN: forward list too long, %1 left out\n").arg(address));
            return;
        }
        auto contact = std::make_unique<CTransportContact>(address);
        // Converted before the move below, which leaves the pointer empty. The roster itself keeps
        // the MSN form.
        const CTransportContact reported = ConvertId(*contact, false);
        roster.append(std::move(contact));
        emit ContactReceived(reported);
        return;
    }
    // The forward list comes first; the first line of another list ends it.
    if (m_bRosterSent)
        return;
    QList<CTransportContact> contacts;
    for (const auto &contact : roster)
        contacts.append(ConvertId(*contact, false));
    // Set before the signal and kept until the session is reset, so later lines of the other lists
    // do not send the roster again.
    m_bRosterSent = true;
    emit RosterReceived(contacts);
}

void CTAMSN::handleListChange(const CMSNCommand &command, bool added)
{
    QString list;
    QString address;
    if (!command.GetToken(2, list) || !command.GetToken(4, address)) {
        emit Error(TsErrorLogin);
        return;
    }
    // Only the reverse list tells about others; the rest answers the user's
    // own edits.
    if (list != QLatin1String("RL"))
        return;
    const CTransportContact contact(ConvertId(address, false));
    if (added)
        emit AuthRequested(contact);
    else
        emit AuthRemoved(contact);
}

// The two word positions come from the caller, as they differ between commands. A missing word or
// an unknown code leaves the contact's status unreported.
void CTAMSN::reportStatus(const CMSNCommand &command, int codeWord, int addressWord)
{
    QString code;
    QString address;
    if (!command.GetToken(codeWord, code) || !command.GetToken(addressWord, address))
        return;
    const QString status = StatusFromMsn(code);
    if (!status.isEmpty())
        emit StatusUpdated(ConvertId(address, false), status, QString());
}

void CTAMSN::openSwitchboard(const QString &hostPort, const QString &peer, const QString &cookie,
    const QString &sessionId, const CMessage *message)
{
    // Entries of deleted conversations are cleared out first, or they would count towards the
    // limit below.
    m_switchboards.removeAll(nullptr);
    if (m_switchboards.size() >= MaxSwitchboards) {
        debugLog(DebugTransports, QStringLiteral("MSN: too many conversations, %1 left out\n").arg(peer));
        // A message turned away here has already left the queue, so this is the last place that
        // can report it. An invitation is simply left out.
        if (message)
            reportUndelivered(*message);
        return;
    }
    // The copy keeps the login data for the conversation; only host and port are replaced.
    CTransportAccount switchboardAccount = account;
    quint16 port = 0;
    SplitHostPort(hostPort, switchboardAccount.strHost, port);
    switchboardAccount.nPort = port;

    CMSNContactSession *switchboard
        = newSwitchboard(switchboardAccount, peer, cookie, sessionId, message != nullptr);
    switchboard->setParent(this);
    switchboard->name = name;
    switchboard->setSignOnTimeout(m_deliveryTimeoutMs);
    // The message and the connections below have to be in place before Connect, so that an early
    // failure still finds the message and is heard here.
    if (message)
        switchboard->m_msgPending = *message;
    m_switchboards.append(switchboard);
    // Removal comes first, because endSignOffWhenDone looks through the list and this may be the
    // conversation a sign-off was waiting for.
    connect(switchboard, &CMSNContactSession::CSDisconnected, this, [this](CMSNContactSession *ended) {
        m_switchboards.removeAll(ended);
        endSignOffWhenDone();
    });
    connect(switchboard, &CMSNContactSession::CSIncomingMessage, this, &CTAMSN::slotCSIncomingMessage);
    connect(switchboard, &CTransportSession::MessageSent, this,
        [this](const CMessage &sent) { emit MessageSent(ConvertId(sent, false)); });
    connect(switchboard, &CTransportSession::MessageFailed, this, &CTAMSN::reportUndelivered);
    switchboard->Connect();
}

// The queue is emptied before the first report, so a slot that queues a new message on
// MessageFailed does not change the map being walked.
void CTAMSN::failQueuedMessages()
{
    const QMap<quint16, QueuedMessage> queued = std::exchange(m_queue, {});
    for (const QueuedMessage &entry : queued)
        reportUndelivered(entry.message);
}

void CTAMSN::reportUndelivered(const CMessage &message)
{
    debugLog(DebugTransports, QStringLiteral("MSN: a message to %1 was not delivered\n").arg(message.to));
    emit MessageFailed(ConvertId(message, false));
}

// Callers clear m_serverEnded first. The list is emptied before the loop, so during a sign-off a
// conversation ending here would otherwise let endSignOffWhenDone emit a Disconnected of its own.
void CTAMSN::closeSwitchboards()
{
    // Each one leaves the list as it closes.
    const QList<QPointer<CMSNContactSession>> open = std::exchange(m_switchboards, {});
    for (const QPointer<CMSNContactSession> &switchboard : open) {
        if (switchboard)
            switchboard->close();
    }
}

// Called whenever one side ends, the server or a conversation. Whichever is last gets past both
// checks and emits Disconnected.
void CTAMSN::endSignOffWhenDone()
{
    if (!isSigningOff() || !m_serverEnded)
        return;
    for (const QPointer<CMSNContactSession> &switchboard : std::as_const(m_switchboards)) {
        if (switchboard)
            return;
    }
    emit Disconnected();
}

void CTAMSN::slotConnected()
{
    Login();
}

void CTAMSN::slotHostFound() { }

void CTAMSN::slotError(int)
{
    m_bRosterSent = false;
    m_signedOn = false;
    // Signing off, a server that drops the connection has ended it.
    if (isSigningOff()) {
        // The conversations may still be open; then the last of them to end completes the
        // sign-off.
        m_serverEnded = true;
        endSignOffWhenDone();
        return;
    }
    emit Error(TsErrorSocket);
    emit Disconnected();
}

// A close by the server outside a sign-off is reported as Disconnected alone, while slotError puts
// an Error in front.
void CTAMSN::slotConnectionClosed()
{
    m_bRosterSent = false;
    m_signedOn = false;
    if (isSigningOff()) {
        m_serverEnded = true;
        endSignOffWhenDone();
        return;
    }
    emit Disconnected();
}

void CTAMSN::slotBytesWritten(qint64)
{
    socket.bytesToWrite();
}

void CTAMSN::slotCSIncomingMessage(const CMessage &message)
{
    emit IncomingMessage(ConvertId(message, false));
}

// Reached when neither Connected nor Disconnected stopped the timer in time. Disconnect then
// closes the socket and fails the messages still queued.
void CTAMSN::signOnTimedOut()
{
    debugLog(DebugTransports, QStringLiteral("MSN: the server left the sign-on unanswered\n"));
    emit Error(TsErrorLogin);
    Disconnect();
}
