/*
 * Creates one session per native network and translates what it reports into Jabber-style events.
 * Init makes and wires the sessions; from then on each session signal runs a handler here that
 * turns the native ID into an address with GetJid and emits the matching manager signal. Events
 * about a contact with an empty ID are logged and dropped on the way. SignOff asks every session
 * to finish and keeps the outstanding ones in a set, whose emptying brings signedOff.
 */
#include "transports/CTransportsMan.h"

#include <QTimer>

#include "Common/Options.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "transports/CTransportSession.h"
#include "transports/TransportStatus.h"

namespace
{

// Only emptiness counts: a login of blanks passes as filled in.
bool hasCredentials(const CTransportAccount &account)
{
    return !account.strLogin.isEmpty() && !account.strPassword.isEmpty();
}

// Builds the entry on the heap because a roster takes ownership of its entries. The address comes
// from GetJid, so an "@" or "/" in the native ID arrives escaped.
std::unique_ptr<CJabRosterEntry> rosterEntry(CTransportSession *session, const CTransportContact &contact)
{
    auto entry = std::make_unique<CJabRosterEntry>();
    entry->jid = session->GetJid(contact.id);
    entry->name = contact.nick;
    entry->subscription = contact.subscription;
    return entry;
}

// An empty ID would make an address without a user: the event is left out.
bool withoutId(CTransportSession *session, const QString &id)
{
    if (!id.isEmpty())
        return false;
    debugLog(DebugTransports,
        QStringLiteral("CTransportsMan: %1: an event without a contact ID, left out\n").arg(session->name));
    return true;
}

// The network's name as the user knows it.
QString networkTitle(const QString &name)
{
    // A name that matches no known network is shown unchanged, so the message text still names
    // something.
    switch (nativeNetworkIndex(name)) {
    case NetworkIcq:
        return QStringLiteral("ICQ");
    case NetworkMsn:
        return QStringLiteral("MSN");
    case NetworkAim:
        return QStringLiteral("AIM");
    case NetworkYahoo:
        return QStringLiteral("Yahoo!");
    default:
        return name;
    }
}

} // namespace

// Makes no session yet: until Init runs, FindAgent returns null and sessions() is empty.
CTransportsMan::CTransportsMan(TransportSessionFactory factory)
    : m_factory(factory ? std::move(factory) : transportSessionFactory())
{
}

CTransportsMan::~CTransportsMan()
{
    // A session dying after this point must not reach a half-destroyed manager.
    for (const auto &session : m_sessions) {
        // Members are destroyed in reverse order of declaration, so m_signingOffSessions is
        // already gone when m_sessions deletes the sessions; a late SignedOff would touch a dead
        // set.
        if (session)
            session->disconnect(this);
    }
}

CTransportSession *CTransportsMan::FindAgent(const QString &name) const
{
    for (const auto &session : m_sessions) {
        if (session && session->name == name)
            return session.get();
    }
    return nullptr;
}

QList<CTransportSession *> CTransportsMan::sessions() const
{
    QList<CTransportSession *> made;
    for (const auto &session : m_sessions) {
        if (session)
            made.append(session.get());
    }
    return made;
}

void CTransportsMan::Init()
{
    if (m_initialized)
        return;
    // Set before the sessions are made, so a call to Init from within this one does nothing. A
    // second pass would replace the sessions.
    m_initialized = true;

    // The same index selects the factory's network, its name, its session and its settings. All
    // sessions exist and are named before the first one connects, so a listener reacting to that
    // connection can already find the others.
    for (int i = 0; i < NativeNetworkCount; ++i) {
        m_sessions[i] = m_factory(i);
        if (m_sessions[i])
            m_sessions[i]->name = nativeNetworkName(i);
    }
    const auto &settings = Options::global().transports;
    for (int i = 0; i < NativeNetworkCount; ++i) {
        CTransportSession *session = m_sessions[i].get();
        if (!session)
            continue;
        // Wired first, or the StartConnecting that Connect emits would be lost; the account too
        // must be in place before Connect, since the network reads its host and port from there.
        wire(session);
        session->account = settings[i].sessionAccount(i);
        // Automatic sign-on needs the preference as well as both credentials; a session left out
        // here stays ready for a later Connect.
        if (hasCredentials(settings[i]) && settings[i].bAutoConnect)
            session->Connect();
    }
    UpdateAgentsState();
}

void CTransportsMan::UpdateAgentsState()
{
    const auto &settings = Options::global().transports;
    for (int i = 0; i < NativeNetworkCount; ++i) {
        CTransportSession *session = m_sessions[i].get();
        if (!session)
            continue;
        session->account = settings[i].sessionAccount(i);
        if (hasCredentials(settings[i])) {
            emit AgentStateChanged(session->name, AgentConfigured);
        } else {
            emit AgentStateChanged(session->name, AgentNotConfigured);
            // By the session's contract this emits Disconnected even when nothing was open, so
            // listeners get AgentDisconnected after AgentNotConfigured.
            session->Disconnect();
        }
    }
}

void CTransportsMan::SignOff()
{
    if (m_signingOff)
        return;
    m_signingOff = true;
    const QList<CTransportSession *> all = sessions();
    // Filled before the first session is asked, so a session that finishes early cannot empty the
    // set while others have still to be told. With three sessions it shrinks from 3 to 0 as each
    // SignedOff arrives.
    m_signingOffSessions = QSet<CTransportSession *>(all.begin(), all.end());
    for (CTransportSession *session : all)
        session->SignOff();
    // With no session there is no SignedOff to wait for.
    QTimer::singleShot(0, this, &CTransportsMan::endSignOffWhenDone);
}

void CTransportsMan::sessionSignedOff(CTransportSession *session)
{
    // A SignedOff from a session that is not in the set, such as one signed off on its own
    // earlier, is ignored. One already signing off when the manager's SignOff began still counts,
    // as its single SignedOff is yet to come.
    if (m_signingOffSessions.remove(session))
        endSignOffWhenDone();
}

void CTransportsMan::endSignOffWhenDone()
{
    // Reached from the timer and from each finished session. The timer usually finds sessions
    // outstanding and returns; the flag keeps a late call from emitting signedOff twice.
    if (!m_signingOff || !m_signingOffSessions.isEmpty())
        return;
    // Cleared before the signal, so a receiver may start another sign-off from its slot.
    m_signingOff = false;
    emit signedOff();
}

// Must run once per session, as a second call would deliver each event twice. With the manager as
// context object, the destructor's disconnect(this) removes all these relays, and Qt drops them
// when the session dies, so the captured pointer is not used after that.
void CTransportsMan::wire(CTransportSession *session)
{
    // Each relay knows its session, so no handler has to ask who sent it.
    connect(
        session, &CTransportSession::Error, this, [this, session](TSERROR code) { Error(session, code); });
    connect(session, &CTransportSession::Connected, this, [this, session] { Connected(session); });
    connect(session, &CTransportSession::Disconnected, this, [this, session] { Disconnected(session); });
    connect(session, &CTransportSession::MessageSent, this,
        [this, session](const CMessage &message) { MessageSent(session, message); });
    connect(session, &CTransportSession::MessageFailed, this,
        [this, session](const CMessage &message) { MessageFailed(session, message); });
    connect(session, &CTransportSession::IncomingMessage, this,
        [this, session](const CMessage &message) { IncomingMessage(session, message); });
    connect(session, &CTransportSession::StatusUpdated, this,
        [this, session](const QString &id, const QString &status, const QString &text) {
            StatusUpdated(session, id, status, text);
        });
    connect(session, &CTransportSession::AuthRemoved, this,
        [this, session](const CTransportContact &contact) { AuthRemoved(session, contact); });
    connect(session, &CTransportSession::AuthGranted, this,
        [this, session](const CTransportContact &contact) { AuthGranted(session, contact); });
    connect(session, &CTransportSession::AuthRequested, this,
        [this, session](const CTransportContact &contact) { AuthRequested(session, contact); });
    connect(session, &CTransportSession::ContactReceived, this,
        [this, session](const CTransportContact &contact) { ContactReceived(session, contact); });
    connect(session, &CTransportSession::RosterReceived, this,
        [this, session](const QList<CTransportContact> &contacts) { RosterReceived(session, contacts); });
    connect(
        session, &CTransportSession::StartConnecting, this, [this, session] { StartConnecting(session); });
    connect(session, &CTransportSession::SignedOff, this, [this, session] { sessionSignedOff(session); });
}

void CTransportsMan::Error(CTransportSession *session, TSERROR code)
{
    // Most transport errors are not shown: the session reports
    // Disconnected after them, which is what the user sees. A server that
    // signs the session off says why, and the user learns it.
    QString text;
    switch (code) {
    case TsErrorSignedOnElsewhere:
        text = tr("The %1 account signed on again from elsewhere, and the server signed this session off.");
        break;
    case TsErrorServerShutdown:
        text = tr("The %1 server is shutting down for maintenance and signed this session off.");
        break;
    case TsErrorSignedOffByServer:
        text = tr("The %1 server signed this session off.");
        break;
    // Includes the TsErrorSocket that failMalformedStream emits: the user sees only the
    // disconnection that follows.
    default:
        return;
    }
    // Lives on the stack, so the pointer in the signal is valid only during direct delivery.
    JabError report(JabError::ConnectFailed, text.arg(networkTitle(session->name)));
    emit error(&report);
}

void CTransportsMan::Connected(CTransportSession *session)
{
    emit AgentStateChanged(session->name, AgentConnected);
}

void CTransportsMan::StartConnecting(CTransportSession *session)
{
    emit AgentStateChanged(session->name, AgentConnecting);
}

void CTransportsMan::Disconnected(CTransportSession *session)
{
    emit AgentStateChanged(session->name, AgentDisconnected);
}

// Nothing is passed on for a sent message; the relay ends here.
void CTransportsMan::MessageSent(CTransportSession *, const CMessage &) { }

// Swaps the two sides, so the notice appears to come from the contact that did not get the
// message. "Hi" sent to 12345 on "icq" comes back from "12345@icq" with "Hi" on the line below the
// explanation.
void CTransportsMan::MessageFailed(CTransportSession *session, const CMessage &message)
{
    if (withoutId(session, message.to))
        return;
    CMessage notice;
    notice.from = session->GetJid(message.to);
    notice.to = message.from;
    notice.text = QStringLiteral("The message could not be delivered:\n") + message.text;
    notice.type = CMessage::Error;
    notice.outgoing = false;
    notice.delayed = false;
    notice.time = Clock::currentDateTime();
    emit messageReceived(notice);
}

void CTransportsMan::IncomingMessage(CTransportSession *session, const CMessage &message)
{
    if (withoutId(session, message.from))
        return;
    // Works on a copy, and only the sender, type and direction are overwritten; the recipient,
    // text and time stay as the network set them. A sender "bob/x" on "msn" becomes "bob\2fx@msn",
    // so the slash does not start a resource.
    CMessage received = message;
    received.from = session->GetJid(message.from);
    received.type = CMessage::Chat;
    received.outgoing = false;
    emit messageReceived(received);
}

void CTransportsMan::StatusUpdated(
    CTransportSession *session, const QString &id, const QString &status, const QString &text)
{
    if (withoutId(session, id))
        return;
    const Jid jid(session->GetJid(id));
    // Going offline has its own signal, which carries no status text; the other status words all
    // make the contact available, with the word mapped to a Jabber status.
    if (status == TransportStatus::Offline) {
        emit resourceUnavailable(jid);
        return;
    }
    CJabResource resource;
    resource.status = statusOfTransportWord(status);
    resource.statusText = text;
    emit resourceAvailable(jid, resource);
}

// The three authorization handlers share one order: the specific signal first, then contactChanged
// with the subscription the network reported.
void CTransportsMan::AuthRemoved(CTransportSession *session, const CTransportContact &contact)
{
    if (withoutId(session, contact.id))
        return;
    emit authRemove(Jid(session->GetJid(contact.id)));
    reportAuthChange(session, contact);
}

void CTransportsMan::AuthGranted(CTransportSession *session, const CTransportContact &contact)
{
    if (withoutId(session, contact.id))
        return;
    emit authGrant(Jid(session->GetJid(contact.id)));
    reportAuthChange(session, contact);
}

void CTransportsMan::AuthRequested(CTransportSession *session, const CTransportContact &contact)
{
    if (withoutId(session, contact.id))
        return;
    emit authRequest(Jid(session->GetJid(contact.id)));
    reportAuthChange(session, contact);
}

// The name is left unset even when the contact has a nick, so a receiver must not take the empty
// name as a rename.
void CTransportsMan::reportAuthChange(CTransportSession *session, const CTransportContact &contact)
{
    CJabRosterEntry entry;
    entry.jid = session->GetJid(contact.id);
    entry.subscription = contact.subscription;
    emit contactChanged(&entry);
}

void CTransportsMan::ContactReceived(CTransportSession *session, const CTransportContact &contact)
{
    if (withoutId(session, contact.id))
        return;
    // Owned here and freed when the handler returns, after the receivers have run.
    const auto entry = rosterEntry(session, contact);
    emit contactNew(entry.get());
}

void CTransportsMan::RosterReceived(CTransportSession *session, const QList<CTransportContact> &contacts)
{
    CJabRoster roster;
    // A contact without an ID costs only its own entry. An empty list still emits an empty roster,
    // so the receiver learns that the list arrived.
    for (const CTransportContact &contact : contacts) {
        if (!withoutId(session, contact.id))
            roster.append(rosterEntry(session, contact));
    }
    emit aRosterReceived(session->name, roster);
}
