/*
 * Converts messages between the Jabber form and the client's own, decides what becomes of each
 * incoming one, and manages the queue of unread events. An incoming message passes receive, which
 * may find nothing to show, then route, and from there goes into a chat window, into the queue, to
 * the notice handler, or is dropped. Queued events wait in m_events, newest at the front and
 * oldest at the back, until the user opens the contact and the reading methods move them into a
 * chat or event window. Row alerts, the read-next indicator and the event windows mirror that
 * queue, so code that changes it must update them too. Admission through the flood limits comes
 * before queuing, and while the profile is ending, lines are kept for its next start instead of
 * being shown.
 */
#include "core/CMessageRouter.h"

#include <algorithm>

#include "core/CContactBook.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ControllerView.h"
#include "core/MessageRouterView.h"

#include "Common/CMsgHistory.h"
#include "Common/CProfile.h"
#include "Common/CUserListItem.h"
#include "Common/LanguageFilter.h"
#include "Common/MessageMarkup.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/types/Jid.h"
#include "transports/CTransportSession.h"
#include "transports/CTransportsMan.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdlib>
#include <utility>

namespace
{

// The network whose texts travel in CP1251 bytes, one character per byte.
const QString IcqHost = QStringLiteral("icq");
const char *const IcqCodePage = "windows-1251";

// Types without a case here, such as Error, Headline and 0, go out as Normal. The mapping is
// therefore no exact inverse of messageTypeOf: a Headline sent this way would come back as type 0.
int jabberTypeOf(int type)
{
    switch (type) {
    case CMessage::Chat:
        return CJabMessage::Chat;
    case CMessage::GroupChat:
        return CJabMessage::GroupChat;
    case CMessage::Invitation:
        return CJabMessage::Invite;
    case CMessage::DetailsChanged:
        return CJabMessage::Avatar;
    case CMessage::Event:
        return CJabMessage::Event;
    default:
        return CJabMessage::Normal;
    }
}

// Invitations come another way and are not shown as messages.
constexpr int NotShown = -1;

// An Invite type falls to the default and yields NotShown. That value is no message type, so
// receive has to test for it before it casts the result to CMessage::Type.
int messageTypeOf(int jabberType)
{
    switch (jabberType) {
    case CJabMessage::Normal:
        // Other clients and bots send this type, or none at all.
        return 0;
    case CJabMessage::Chat:
        return CMessage::Chat;
    case CJabMessage::Error:
        return CMessage::Error;
    case CJabMessage::Headline:
        return CMessage::Headline;
    case CJabMessage::GroupChat:
        return CMessage::GroupChat;
    case CJabMessage::Avatar:
        return CMessage::DetailsChanged;
    case CJabMessage::Event:
        return CMessage::Event;
    default:
        return NotShown;
    }
}

bool isChatType(int type)
{
    return type == CMessage::Chat || type == CMessage::GroupChat;
}

// The description stands in lines of its own in the text, or a line holds
// it beside the link's target (as other clients write "Report https://...").
bool textDescribesLink(const QString &text, const QString &url, const QString &description)
{
    // The added newlines let the first and last lines match as the middle ones do. The text "a\nb"
    // becomes "\na\nb\n", so the description "b" is found as "\nb\n", while "b" is not found in
    // the line "bc". A description of several lines can match as well.
    const QLatin1Char newline('\n');
    if ((newline + text + newline).contains(newline + description + newline))
        return true;
    // The first occurrence of the target is cut from a line and the remainder compared without
    // outer spaces. A line made of "Report " and the target leaves "Report ", which matches the
    // description "Report"; "See Report " and the target would not match.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString rest = line;
        const qsizetype at = rest.indexOf(url);
        if (at >= 0)
            rest.remove(at, url.size());
        if (rest.trimmed() == description.trimmed())
            return true;
    }
    return false;
}

} // namespace

CMessageRouter::CMessageRouter(CControllerCore *core)
    : m_core(core)
{
}

CMessageRouter::~CMessageRouter() = default;

// The block list is tested first, so a listed contact stays blocked even when contactsOnly would
// admit them. If contactsOnly is set but no isContact function is given, the address passes.
bool CMessageRouter::isBlocked(const QString &address, const Privacy &privacy)
{
    if (CContactBook::onBlockList(privacy.blockList, address))
        return true;
    return privacy.contactsOnly && privacy.isContact && !privacy.isContact(Jid(address));
}

// Turns a Jabber message into one the client can show, or returns nothing when there is nothing to
// show. A room invitation is recognised by its inviteRoom field before the type is looked at, so
// it gets through whatever type it carries.
std::optional<CMessage> CMessageRouter::receive(const CJabMessage &message, bool fromContact)
{
    if (!message.inviteRoom.isEmpty())
        return roomInvitation(message);
    const int type = messageTypeOf(message.type);
    if (type == NotShown)
        return std::nullopt;
    // Only this client sends its formatted text and its own notice types:
    // the sender's client (that resource, not every client of the account)
    // runs it, so it understands this client's typing notices.
    if (!message.markup.isEmpty() || message.type == CJabMessage::Event
        || message.type == CJabMessage::Avatar) {
        const QString key = resourceKey(message.from.full());
        // Resources of contacts go into a set without a cap here, while those of strangers are
        // limited to MaxOwnClientStrangers. m_strangerOrder holds the strangers' keys in order of
        // arrival, so that the oldest gives way to a new one. The set and the list must change
        // together, as they also do in resourceGone.
        if (fromContact) {
            m_ownClientPeers.insert(key);
        } else if (!key.isEmpty() && !m_ownClientPeers.contains(key) && !m_ownClientStrangers.contains(key)) {
            if (m_strangerOrder.size() >= MaxOwnClientStrangers)
                m_ownClientStrangers.remove(m_strangerOrder.takeFirst());
            m_ownClientStrangers.insert(key);
            m_strangerOrder.append(key);
        }
    }
    // A state that comes with a line, such as Active beside a body, is not standalone, and the
    // line is shown as usual. Events are left out because they carry their own data in subject and
    // url, and errors because a bounced state says nothing about the contact typing.
    const bool standaloneState = message.chatState != CJabMessage::ChatState::None && message.body.isEmpty()
        && message.subject.isEmpty() && message.url.isEmpty() && type != CMessage::Event
        && type != CMessage::Error;
    if (standaloneState)
        return chatStateNotice(message);

    CMessage converted;
    converted.from = message.from.full();
    // The formatted text is taken only when it is this client's markup and
    // says what the plain body says, which every other client shows; else
    // the body stands, shown as written whatever it looks like.
    const bool formatted = !message.markup.isEmpty() && MessageMarkup::isOwnMarkup(message.markup)
        && MessageMarkup::saysPlainText(message.markup, message.body);
    converted.text = formatted ? message.markup : message.body;
    converted.plainText = !formatted;
    // A chat line has no place for a subject: a message that has one shows
    // it above its plain text, and a chat line only when it has no other.
    const bool showSubject = !message.subject.isEmpty()
        && (type == 0 || type == CMessage::Headline || (type == CMessage::Chat && message.body.isEmpty()));
    // The subject is put above the plain body even when formatted text was chosen before, so the
    // message must become plain again. A type 0 message with subject "Lunch" and body "At noon?"
    // reads "Subject: Lunch", then "At noon?" on the next line.
    if (showSubject) {
        converted.text = tr("Subject: %1").arg(message.subject);
        if (!message.body.isEmpty())
            converted.text += QLatin1Char('\n') + message.body;
        converted.plainText = true;
    }
    // This runs after the subject step, because appendLink looks at the final text and its
    // plainText flag. An Event is skipped since its url field holds a number, not a link.
    if (!message.url.isEmpty() && type != CMessage::Event)
        appendLink(converted, message.url, message.urlDesc);
    // A type 0, Chat or Headline message without text has nothing to show. Other types go on with
    // an empty text, because a DetailsChanged or an Event has a meaning without one.
    if (converted.text.isEmpty() && (type == 0 || type == CMessage::Chat || type == CMessage::Headline))
        return std::nullopt;
    converted.subject = message.subject;
    converted.url = message.url;
    converted.urlDesc = message.urlDesc;
    converted.time = message.stamp;
    converted.delayed = message.delayed;
    converted.nickColor = message.nickColor;
    converted.outgoing = false;
    converted.type = CMessage::Type(type);
    return converted;
}

void CMessageRouter::appendLink(CMessage &message, const QString &url, const QString &description)
{
    // The target is always shown, so a description cannot pass for it. A
    // plain text that shows the target already, and the description in a
    // line of its own (a file offer of this client's) or beside the target
    // (another client's), says it all.
    if (message.plainText && message.text.contains(url)
        && (description.isEmpty() || textDescribesLink(message.text, url, description)))
        return;
    const QString link = description.isEmpty() ? url : tr("%1: %2").arg(description, url);
    // receive clears plainText only when there is markup to show, so an empty text is plain there
    // and the link can stand unescaped. Added to formatted text, the link must be escaped, or
    // characters such as "<" in it would be read as markup.
    if (message.text.isEmpty())
        message.text = link;
    else if (message.plainText)
        message.text += QLatin1Char('\n') + link;
    else
        message.text += QStringLiteral("<br>") + escapeEntities(link);
}

// Fills the same fields as this client's own typing notice, so handleEventMessage treats both
// alike: subject "chatstatus", the status in text and the seconds to show it in url. Composing
// gives "Typing" and ComposingSeconds; Paused, for example, gives an empty text and "0".
CMessage CMessageRouter::chatStateNotice(const CJabMessage &message)
{
    // Shown as this client's own notice is: composing as "Typing" until the
    // next state (or, should none come, a while), every other state as none.
    CMessage notice;
    notice.from = message.from.full();
    notice.type = CMessage::Event;
    notice.subject = QStringLiteral("chatstatus");
    const bool composing = message.chatState == CJabMessage::ChatState::Composing;
    notice.text = composing ? QStringLiteral("Typing") : QString();
    notice.url = QString::number(composing ? ComposingSeconds : 0);
    notice.time = message.stamp;
    return notice;
}

std::optional<CMessage> CMessageRouter::roomInvitation(const CJabMessage &message)
{
    // Filed under the inviter, so the room gets no contact record. A room
    // that keeps its members' addresses to itself names the inviter by a
    // participant's name in the room: that comes as a system message.
    const Jid inviter(message.inviter);
    // The inviter is a participant when its address is the room's own address plus a resource. An
    // inviter with the room's address and the resource "Ann" is shown as "Ann (a participant of
    // the room)". The comparison ignores case.
    const bool participant = !inviter.resource().isEmpty()
        && inviter.bare().compare(stripResource(message.inviteRoom), Qt::CaseInsensitive) == 0;
    CMessage invitation;
    QString who;
    if (participant) {
        invitation.from = CJTaskPushMessage::systemSender();
        who = tr("%1 (a participant of the room)").arg(inviter.resource());
    } else if (!inviter.user().isEmpty() && !inviter.host().isEmpty()) {
        invitation.from = inviter.full();
        who = inviter.bare();
    } else {
        // Without both a user and a host there is nobody to file the invitation under, so it is
        // not shown.
        return std::nullopt;
    }
    invitation.type = CMessage::Invitation;
    invitation.plainText = true;
    invitation.text = tr("%1 invites you to the chat room %2").arg(who, message.inviteRoom);
    if (!message.inviteReason.isEmpty())
        invitation.text += QLatin1Char('\n') + tr("Reason: %1").arg(message.inviteReason);
    invitation.text += QLatin1Char('\n')
        + tr("This program joins only the chat rooms of its own service; join this room with another "
             "program.");
    invitation.time = message.stamp;
    invitation.delayed = message.delayed;
    invitation.outgoing = false;
    return invitation;
}

// Decides on the delivery and prepares the text, but shows and queues nothing itself;
// hand_messageReceived acts on the result. The route starts as Dropped, so an early return for a
// blocked sender drops the message.
CMessageRouter::Route CMessageRouter::route(const CMessage &message, const Privacy &privacy, Window window)
{
    Route route { Delivery::Dropped, message };
    CMessage &copy = route.message;
    if (copy.type == CMessage::Event) {
        if (!isBlocked(copy.from, privacy))
            route.delivery = Delivery::Notice;
        return route;
    }

    switch (int(copy.type)) {
    case CMessage::Chat:
    case CMessage::GroupChat:
    case CMessage::Invitation:
    case CMessage::DetailsChanged:
        if (isBlocked(copy.from, privacy))
            return route;
        break;
    case 0:
    case CMessage::Error:
    case CMessage::Headline:
        // A server need not be on the contact list, so the contactsOnly rule is not applied to its
        // messages. The block list still applies.
        if (isServerJid(copy.from) ? CContactBook::onBlockList(privacy.blockList, copy.from)
                                   : isBlocked(copy.from, privacy))
            return route;
        break;
    default:
        break;
    }

    // Decoding has to come first. Text from the ICQ host holds one character per byte until then,
    // and neither the removal of bidirectional controls nor the word filter would see its real
    // letters.
    copy.text = withoutBidiControls(decodeFrom(Jid(copy.from).host(), copy.text));
    filterBadWords(copy.text);
    // Only lines the client built itself are shown without a sender.
    if (copy.subject == QLatin1String("nofrom"))
        copy.subject.clear();

    // A change of details is no line to read, so it leaves before the window state is considered.
    if (copy.type == CMessage::DetailsChanged) {
        route.delivery = Delivery::DetailsChanged;
        return route;
    }
    // Type 0, Error and Headline become Chat here, so later steps show, queue and file them as
    // chat lines. The original type survives only in the caller's message.
    if (copy.type != CMessage::GroupChat && copy.type != CMessage::Invitation)
        copy.type = CMessage::Chat;
    // Only a Shown window takes the line directly. With any other window state it is queued and
    // waits to be opened.
    route.delivery = window == Window::Shown ? Delivery::IntoWindow : Delivery::Queued;
    return route;
}

// Builds a chat line that seems to come from the receiver, so the failure appears in the
// conversation the message belonged to. The reason stands first, then a dashed line, then the
// plain body, so the user can read what may have been lost and send it again.
CMessageRouter::Route CMessageRouter::routeUndelivered(
    const CJabMessage &message, const QString &reason, const QDateTime &now, Window window)
{
    Route route;
    CMessage &notice = route.message;
    notice.from = message.to.full();
    notice.type = CMessage::Chat;
    notice.text = tr("This message may not have been delivered: %1").arg(reason)
        + QStringLiteral("\n------\n") + message.body;
    notice.plainText = true;
    notice.time = now;
    route.delivery = window == Window::Shown ? Delivery::IntoWindow : Delivery::Queued;
    return route;
}

// Text without this client's markup becomes the body as it is, and markup stays unset. With
// markup, the body gets the plain version and the markup travels unchanged, which is the pair that
// receive compares on the other side. The chat state is left for sendMessage to add.
CJabMessage CMessageRouter::toJabber(const CMessage &message)
{
    CJabMessage out;
    out.to = Jid(message.to);
    out.body = message.text;
    // Other clients read the plain body; copies of this one read the
    // formatted text carried beside it.
    if (MessageMarkup::isOwnMarkup(message.text)) {
        out.body = MessageMarkup::toPlainText(message.text);
        out.markup = message.text;
    }
    out.subject = message.subject;
    out.url = message.url;
    out.urlDesc = message.urlDesc;
    out.nickColor = message.nickColor;
    out.type = jabberTypeOf(message.type);
    return out;
}

// The text is encoded to CP1251 and each byte becomes the Latin-1 character of the same value. The
// Cyrillic capital A, U+0410, is byte 0xC0 and so travels as U+00C0. ASCII stays the same, and
// text for other hosts is returned unchanged.
QString CMessageRouter::encodeFor(const QString &host, const QString &text)
{
    if (host != IcqHost)
        return text;
    QStringEncoder encode(IcqCodePage);
    return QString::fromLatin1(QByteArray(encode(text)));
}

// Reverses encodeFor: U+00C0 becomes byte 0xC0 again and is read as the Cyrillic capital A,
// U+0410.
QString CMessageRouter::decodeFrom(const QString &host, const QString &text)
{
    if (host != IcqHost)
        return text;
    QStringDecoder decode(IcqCodePage);
    return decode(text.toLatin1());
}

// New events go to the front, which is why readers look for the oldest with last and findLastFor.
// Trimming follows the insertion so that the new event counts toward the limits; the dropped
// callback is how the caller hears of events pushed out.
void CMessageRouter::enqueue(
    const QString &contactJid, const CMessage &message, const CFloodLimits::DropEvent &dropped)
{
    m_events.prepend(std::make_unique<CEventEntry>(CEventEntry { contactJid, message }));
    CFloodLimits::trimEvents(m_events, contactJid, dropped);
}

QString CMessageRouter::soundFor(
    const CMessage &message, const QString &contactJid, const Options &options) const
{
    switch (int(message.type)) {
    case 0:
    case CMessage::Headline:
        return options.message;
    case CMessage::Chat:
    case CMessage::GroupChat:
        // The first line of a conversation sounds chat1, and chat2 follows while earlier chat
        // lines of the contact still wait. The queue must therefore be asked before the new line
        // is added to it, or the line would count itself. An unknown sender has an empty
        // contactJid and gets chat1.
        return !contactJid.isEmpty() && m_events.hasChatFor(contactJid) ? options.chat2 : options.chat1;
    default:
        return options.system;
    }
}

// An address without a resource has an empty key and gives false, even if a client of that account
// is known to run this program. mayNotify is the method that accepts bare addresses.
bool CMessageRouter::runsThisClient(const QString &fullJid) const
{
    const QString key = resourceKey(fullJid);
    return !key.isEmpty() && (m_ownClientPeers.contains(key) || m_ownClientStrangers.contains(key));
}

bool CMessageRouter::mayNotifyTyping(const QString &fullJid, bool enabled) const
{
    return enabled && Jid(fullJid).isServiceUser() && runsThisClient(fullJid);
}

bool CMessageRouter::mayNotify(const QString &contact) const
{
    const Jid jid(contact);
    if (!jid.isServiceUser())
        return false;
    if (!jid.resource().isEmpty())
        return runsThisClient(contact);
    // The slash closes the bare address, so "ann/" matches the key "ann/Home" but not "anna/Home".
    // The keys hold the bare part in lower case, and the prefix must be lowered to match.
    const QString prefix = jid.bare().toLower() + QLatin1Char('/');
    const auto anyOf = [&prefix](const QSet<QString> &keys) {
        return std::any_of(
            keys.cbegin(), keys.cend(), [&prefix](const QString &key) { return key.startsWith(prefix); });
    };
    return anyOf(m_ownClientPeers) || anyOf(m_ownClientStrangers);
}

void CMessageRouter::resourceGone(const QString &fullJid)
{
    const QString key = resourceKey(fullJid);
    m_ownClientPeers.remove(key);
    // The order list is searched only if the set held the key. Leaving the key in the list would
    // let a later eviction remove it from the set after it had been added anew.
    if (m_ownClientStrangers.remove(key))
        m_strangerOrder.removeOne(key);
    presenceFrom(fullJid);
}

// Ends the reply lock when presence comes from the very resource it points at, so replies go to
// the bare address again. Presence from another resource leaves it: a lock on "Home" is not lifted
// by "Work", nor by "home", since resources compare exactly.
void CMessageRouter::presenceFrom(const QString &fullJid)
{
    const QString key = resourceKey(fullJid);
    if (key.isEmpty())
        return;
    const auto locked = m_replyTo.constFind(Jid(fullJid).bareLower());
    if (locked != m_replyTo.constEnd() && resourceKey(*locked) == key)
        m_replyTo.erase(locked);
}

// A full address is an explicit choice and is kept. For a bare one, the resource that noteWriter
// recorded is used, and without a record the address comes back unchanged.
QString CMessageRouter::replyAddress(const QString &contact) const
{
    const Jid jid(contact);
    if (!jid.resource().isEmpty())
        return contact;
    return m_replyTo.value(jid.bareLower(), contact);
}

void CMessageRouter::noteWriter(const CMessage &message)
{
    // Lines a contact writes, not bounces or room traffic. The lock needs
    // the contact's presence to end it, so strangers are answered at their
    // bare address.
    if (message.type != CMessage::Chat && message.type != 0)
        return;
    const Jid from(message.from);
    if (!m_core->session() || !m_core->session()->protocol.findContact(from.bare()))
        return;
    // The latest line decides: one from a resource replaces the earlier lock, and one from a bare
    // address clears it.
    if (from.resource().isEmpty())
        m_replyTo.remove(from.bareLower());
    else
        m_replyTo.insert(from.bareLower(), message.from);
}

// Builds the common key of the client sets and the reply lock. The bare part "Ann" with resource
// "Home" gives "ann/Home", which differs from "ann/home". An address without a resource gives an
// empty string, which callers must not take for a known client.
QString CMessageRouter::resourceKey(const QString &fullJid)
{
    // Addresses compare without case, resources exactly.
    const Jid jid(fullJid);
    return jid.resource().isEmpty() ? QString() : jid.bare().toLower() + QLatin1Char('/') + jid.resource();
}

// ---- the running profile's side of routing ---------------------------------

bool CMessageRouter::isBlocked(const QString &address) const
{
    return isBlocked(address, privacy());
}

// The block list and the contactsOnly flag are read now, but the roster is searched each time
// isContact is called. The function refers to this router, so the returned rule must not outlive
// it.
CMessageRouter::Privacy CMessageRouter::privacy() const
{
    Privacy rule;
    rule.blockList = m_core->profile().blocklist;
    rule.contactsOnly = m_core->profile().options.nPrivacy == 0;
    rule.isContact = [this](const Jid &sender) {
        // Without a session there is no roster to ask, so the sender counts as a contact and this
        // rule blocks nobody.
        if (!m_core->session())
            return true;
        for (const auto &entry : m_core->session()->protocol.roster()) {
            if (jidEqual(Jid(entry->jid), sender))
                return true;
        }
        return false;
    };
    return rule;
}

void CMessageRouter::sendMessage(const CMessage &message)
{
    CSession *session = m_core->session();
    if (!session)
        return;
    const Jid to(message.to);

    // Messages for a native transport go through its own session, not the Jabber protocol. The
    // text is encoded for the host and the address is reduced to the transport's id. This branch
    // returns before the history, typing and reply-lock steps below.
    if (to.isNativeTransport()) {
        CMessage copy = message;
        copy.text = encodeFor(to.host(), copy.text);
        CTransportSession *transport = session->transports->FindAgent(to.host());
        copy.to = CTransportSession::idOfNode(to.user());
        if (!transport || copy.to.isNull()) {
            debugLog(DebugBLayer, QStringLiteral("CBLayer: message to %1 not sent\n").arg(message.to));
            return;
        }
        transport->SendMessage(copy);
        m_core->playSound(Options::global().send);
        return;
    }

    CJabMessage out = toJabber(message);
    if (message.type == CMessage::Chat) {
        // A reply goes to the client the contact wrote from; filed and
        // shown under the contact all the same.
        out.to = Jid(replyAddress(message.to));
        // A line ends the typing it follows; clients that read chat states
        // are told so with it (copies of this client among them).
        if (m_core->profile().options.bEnableSendChatStatus) {
            out.chatState = CJabMessage::ChatState::Active;
            m_core->typing().lineSent(stripResource(message.to));
        }
    }
    session->protocol.sendMessage(out);
    debugLog(DebugBLayer, QStringLiteral("CBLayer: message sent to %1.\n").arg(message.to));

    // The history gets the original message under the contact's address, not the Jabber copy,
    // which may be addressed to one resource and hold the plain body.
    if (session->account.log && (message.type == CMessage::Chat || message.type == CMessage::Error))
        fileInHistory(message.to, message);
    // Events get no sound and, by the test above, no history entry, so the typing notices that
    // hand_OnSendChatStatusEvent sends through here stay unnoticed.
    if (isChatType(message.type))
        m_core->playSound(Options::global().send);
    if (message.type != CMessage::Chat)
        view().closeEventWindowAfterReply(message.to);
}

void CMessageRouter::hand_messageReceived(CSession *from, const CJabMessage &message)
{
    // A record alone does not make a contact: enqueueEvent creates records for strangers too, with
    // inList false. The flag decides which set the sender's client is remembered in.
    const CUserListItem *record = m_core->findContact(message.from.full());
    if (const std::optional<CMessage> converted = receive(message, record && record->inList)) {
        hand_messageReceived(from, *converted);
        return;
    }
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: nothing to show of a message from %1]\n").arg(message.from.full()));
}

void CMessageRouter::hand_messageReceived(CSession *, const CMessage &message)
{
    if (!m_core->session())
        return;
    // From here on line is the cleaned copy, with decoded text and perhaps a changed type, and
    // message is the original. Both are needed below.
    const Route routed = route(message, privacy(), view().chatWindowState(message.from));
    const CMessage &line = routed.message;
    if (routed.delivery == Delivery::Dropped)
        return;
    // Notices are handled on the spot, without sound, history or a place in the queue.
    if (routed.delivery == Delivery::Notice) {
        handleEventMessage(line);
        return;
    }
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: message received from %1]\n").arg(line.from));
    if (m_core->isLeaving()) {
        // The windows have gone while the session signs off: nobody has
        // read the line, and nothing opens.
        if (routed.delivery == Delivery::IntoWindow || routed.delivery == Delivery::Queued)
            keepUnread(line);
        return;
    }
    switch (routed.delivery) {
    case Delivery::DetailsChanged: {
        // The stored details are marked out of date in any case, but new ones are requested here
        // only if the contact has a chat window.
        m_core->profile().userDetails.invalidate(line.from);
        const QString bare = Jid(line.from).bareLower();
        if (view().chatWindowState(bare) != Window::None)
            m_core->contacts().requestUserInfo(bare);
        break;
    }
    case Delivery::IntoWindow:
        // noteWriter gets the original message because route has turned errors and headlines into
        // Chat. Given line, a bounce would pass for something the contact wrote and set the reply
        // address.
        noteWriter(message);
        view().showInChatWindow(message.from, line);
        m_core->playSound(Options::global().chat2);
        if (m_core->session()->account.log)
            addHistory(line);
        break;
    case Delivery::Queued:
        noteWriter(message);
        notifyEvent(line, true);
        break;
    default:
        break;
    }
}

void CMessageRouter::hand_messageNotSent(const CJabMessage &message, const QString &reason)
{
    if (!m_core->session())
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: message to %1 not sent]\n").arg(message.to.full()));
    const QString address = message.to.full();
    // It is filed already as sent.
    const Route routed
        = routeUndelivered(message, reason, Clock::currentDateTime(), view().chatWindowState(address));
    if (routed.delivery == Delivery::IntoWindow) {
        view().showInChatWindow(address, routed.message);
        m_core->playSound(Options::global().system);
        return;
    }
    notifyEvent(routed.message, false);
}

// Queues an event and makes it known: sound, history, row alert, indicators, and if allowed a chat
// window and a popup. A sender refused by the flood limits gets none of these, not even a history
// entry.
void CMessageRouter::notifyEvent(const CMessage &message, bool writeHistory)
{
    if (!m_core->session() || !admitSender(message.from))
        return;
    const Options &options = Options::global();
    const CUserListItem *known = m_core->findContact(message.from);
    // The sound is chosen before enqueueEvent, because soundFor asks whether the contact already
    // has chat lines waiting.
    m_core->playSound(soundFor(message, known ? known->jid : QString(), options));

    enqueueEvent(message);
    if (writeHistory && m_core->session()->account.log)
        addHistory(message);
    view().alertRow(stripResource(message.from), message.type);
    updateReadNextIndicator();
    // The record is looked up again because enqueueEvent may just have created one for a stranger,
    // where the first search found nothing.
    CUserListItem *contact = m_core->findContact(message.from);
    if (contact)
        updateEventWindow(contact->jid);

    if (isChatType(message.type) && options.bPopupMsgs && mayOpenChat(message.from))
        showIncomingChat(message.from);

    // The popup has to come after showIncomingChat, since processChats closes the contact's popup
    // on the way. The record is found anew by address, not carried over from before the window
    // opened.
    contact = m_core->findContact(message.from);
    if (contact)
        view().showMessagePopup(contact, message.text);
}

void CMessageRouter::keepUnread(const CMessage &line)
{
    // The history is written before the sender is admitted, so a line that the limits refuse can
    // still be read there. noteDroppedWhileEnding relies on this when it counts lines only if no
    // history is kept.
    if (m_core->session()->account.log)
        addHistory(line);
    if (!admitSender(line.from)) {
        noteDroppedWhileEnding(stripResource(line.from));
        return;
    }
    enqueueEvent(line);
    view().alertRow(stripResource(line.from), line.type);
}

// Lines still held from the last run are included, so a save before restoreUnread has finished
// does not lose them. Waiting events of other types are not part of the result.
QList<CMessage> CMessageRouter::unreadLines() const
{
    return m_heldUnread + m_events.messagesOfTypes({ CMessage::Chat, CMessage::Invitation });
}

// The profile reads back no more than the queue holds.
static_assert(CProfile::MaxUnreadPerSender == CFloodLimits::MaxEventsPerContact);
static_assert(CProfile::MaxUnread == CFloodLimits::MaxEvents);
static_assert(CProfile::MaxUnreadText == CFloodLimits::MaxEventText);

void CMessageRouter::holdUnread(const QList<CMessage> &lines)
{
    // Replaces what was held before. The lines stay here, outside the queue, until restoreUnread
    // moves them.
    m_heldUnread = lines;
}

// Restored lines go straight to enqueueEvent and not through notifyEvent, so no chat window opens
// and nothing is written to the history. The first line of the list becomes the oldest in the
// queue. Without a session the lines stay held for a later call.
void CMessageRouter::restoreUnread()
{
    if (!m_core->session() || m_heldUnread.isEmpty())
        return;
    // Taken out only once all are in the queue: a save on the way (a new
    // contact record, a sound's failure) must find each line somewhere.
    for (const CMessage &line : std::as_const(m_heldUnread)) {
        if ((line.type == CMessage::Chat || line.type == CMessage::Invitation) && admitSender(line.from)) {
            enqueueEvent(line);
            view().alertRow(stripResource(line.from), line.type);
        }
    }
    m_heldUnread.clear();
    updateReadNextIndicator();
}

// Counts unread lines lost per sender so that the profile can report them. dropOldestEvent also
// calls this in normal running, where it returns at once.
void CMessageRouter::noteDroppedWhileEnding(const QString &jid)
{
    // With a history the line is still there to read.
    if (!m_core->isLeaving() || m_core->session()->account.log)
        return;
    ++m_droppedWhileEnding[jid];
    noteEndingFailure();
}

// Rebuilds the whole report from the stored failure and counts at every call, so repeated calls do
// not pile up text. Three lines lost from "ann" and one from "bob" give a list such as "3 from
// ann, 1 from bob".
void CMessageRouter::noteEndingFailure()
{
    QStringList parts;
    if (!m_endingHistoryFailure.isEmpty())
        parts << m_endingHistoryFailure;
    if (!m_droppedWhileEnding.isEmpty()) {
        QStringList senders;
        for (auto it = m_droppedWhileEnding.cbegin(); it != m_droppedWhileEnding.cend(); ++it)
            senders << tr("%n from %1", nullptr, it.value()).arg(it.key());
        parts << tr("More unread lines came than are kept; these were dropped unread: %1.")
                     .arg(senders.join(QStringLiteral(", ")));
    }
    m_core->profile().endingFailure = parts.join(QLatin1Char('\n'));
}

// Files a received message under its sender, where sendMessage files under the receiver. A
// subscription request gets a fixed text, set in a copy so that the queued event keeps its own.
void CMessageRouter::addHistory(const CMessage &message)
{
    CMessage copy = message;
    if (copy.type == CMessage::SubscriptionRequest)
        copy.text = tr("<big>[System Message]</big><br>This user wants to subscribe to your presence.");
    fileInHistory(copy.from, copy);
}

void CMessageRouter::fileInHistory(const QString &address, const CMessage &message)
{
    CMsgHistory history(address, CMsgHistory::ModeAppend);
    QString reason;
    if (history.writeEntry(message, &reason)) {
        // A successful write makes the next failure report itself again. The flag is shared by all
        // contacts, so a failure for one also silences those that follow for others, until some
        // write succeeds.
        m_historyWriteFailed = false;
        return;
    }
    // A full disk fails every line until there is room again; one box says so.
    if (std::exchange(m_historyWriteFailed, true))
        return;
    const QString text = tr("A message could not be written to the history of %1.\nReason: %2.")
                             .arg(Jid(address).bare(), reason);
    // No box opens while the profile ends: its next start tells it.
    if (m_core->isLeaving()) {
        m_endingHistoryFailure = text;
        noteEndingFailure();
    }
    m_core->view().tell(ControllerView::Box::Warning, makeCaption(tr("Error")), richTextOf(text));
}

// Acts on a notice by its subject: "search" stamps the contact's roster entry with the current
// time, "chatstatus" updates the typing display. Other subjects are ignored.
void CMessageRouter::handleEventMessage(const CMessage &event)
{
    if (event.subject == QLatin1String("search")) {
        CJabRosterEntry *entry = m_core->session()->protocol.findContact(event.from);
        if (entry) {
            entry->lastSearch = Clock::currentTime();
            m_core->contacts().hand_contactChanged(m_core->session(), entry);
        }
    } else if (event.subject == QLatin1String("chatstatus")) {
        // The url field carries the number of seconds. An empty or non-numeric value becomes 0
        // through atoi.
        view().showChatState(event.from, event.text, std::atoi(event.url.toLatin1().constData()));
    }
}

// ---- the event queue --------------------------------------------------------

void CMessageRouter::enqueueEvent(const CMessage &message)
{
    CUserListItem *contact = m_core->findContact(message.from);
    if (!contact) {
        // An unknown sender gets a temporary record, marked as not in the list, so that its events
        // have a row and a jid to be filed under. It is registered with the flood limits, which
        // can later have it removed through strangerDropper. The user list takes ownership and
        // returns the pointer used below.
        auto stranger = std::make_unique<CUserListItem>();
        stranger->jid = stripResource(message.from);
        stranger->subscription = QStringLiteral("none");
        stranger->status = MSTATUS::Offline;
        stranger->inList = false;
        stranger->isAgent = isServerJid(stranger->jid);
        contact = m_core->session()->userList.append(std::move(stranger));
        m_core->limits().addStranger(contact->jid);
    }
    view().updateRow(*contact);

    // Events are filed under the record's jid, not the sender's full address, so lines from
    // different resources share one contact. Trimming happens inside this call, before the caller
    // raises the new event's alert, so dropOldestEvent clears alerts that belong to earlier
    // events.
    enqueue(contact->jid, message,
        [this](std::unique_ptr<CEventEntry> entry) { dropOldestEvent(std::move(entry)); });
    debugLog(DebugBLayer, QStringLiteral("CBLayer: queuing a message from %1.\n").arg(message.from));
}

void CMessageRouter::readMessage(CUserListItem *contact)
{
    if (!contact || !m_core->session())
        return;
    const CEventEntry *oldest = m_events.findLastFor(contact->jid);
    if (!oldest)
        return;
    // The oldest event decides the window. Chat lines open the chat, which takes all waiting chat
    // lines at once, while other events are read one at a time in the event window.
    if (isChatType(oldest->msg.type)) {
        openChat(contact);
        return;
    }
    if (view().hasEventWindow(contact->jid)) {
        view().raiseEventWindow(contact->jid);
        return;
    }
    // The window must exist before processReadNext, which does nothing without one. That call then
    // moves the oldest event into it.
    view().openEventWindow(contact, m_core->session()->ownStatus);
    processReadNext(contact);
    view().raiseEventWindow(contact->jid);
}

void CMessageRouter::processReadNext(CUserListItem *contact)
{
    if (!contact || !view().hasEventWindow(contact->jid))
        return;
    // The oldest event is only looked at here and taken out further down. A chat line must stay
    // queued, because openChat leads to processChats, which collects it from the queue.
    const CEventEntry *oldest = m_events.findLastFor(contact->jid);
    if (!oldest)
        return;
    if (oldest->msg.type == CMessage::Chat) {
        openChat(contact);
        return;
    }
    const std::unique_ptr<CEventEntry> entry = m_events.takeLastFor(contact->jid);
    view().showInEventWindow(contact->jid, entry->msg);
    updateEventWindow(contact->jid);
    // The row's alerts stand oldest first, so the event just taken belongs to alert 0.
    view().clearAlert(contact->jid, 0);
    updateReadNextIndicator();
}

void CMessageRouter::processReadNext(const QString &jid)
{
    processReadNext(m_core->findContact(jid));
}

// Moves the contact's waiting chat lines into the chat window and leaves other events queued.
// Without a window it returns before touching the queue, so no line is lost.
void CMessageRouter::processChats(CUserListItem *contact)
{
    if (!contact || view().chatWindowState(contact->jid) == Window::None)
        return;
    view().closePopup(contact->jid);
    debugLog(DebugBLayer, QStringLiteral("CBLayer: processChats: processing chats.\n"));

    QList<CMessage> moved;
    QList<int> positions;
    m_events.moveChatsFor(contact->jid, moved, positions);
    // The row keeps one alert per queued event, oldest first; each alert
    // cleared moves the later ones down by one.
    for (int k = 0; k < moved.size(); ++k) {
        // moved is read from its end and positions from its start, so lines appear oldest first.
        // With chat alerts at positions 0, 2 and 3, the loop clears 0, then 2 - 1 = 1, then 3 - 2
        // = 1, and the event that stood at position 1 keeps its alert.
        view().showInChatWindow(contact->jid, moved.at(moved.size() - 1 - k));
        view().clearAlert(contact->jid, positions.at(k) - k);
    }
    updateEventWindow(contact->jid);
    updateReadNextIndicator();
}

void CMessageRouter::processChats(const QString &jid)
{
    processChats(m_core->findContact(jid));
}

void CMessageRouter::recvNextEvent()
{
    const CEventEntry *oldest = m_events.last();
    if (!oldest)
        return;
    if (CUserListItem *contact = m_core->findContact(oldest->jid))
        readMessage(contact);
}

void CMessageRouter::updateReadNextIndicator()
{
    const CEventEntry *oldest = m_events.last();
    // An empty queue passes type 0, which ordinary messages also use, so the count is what tells
    // the two apart.
    view().updateReadNext(oldest ? int(oldest->msg.type) : 0, m_events.count());
}

void CMessageRouter::updateEventWindow(const QString &jid)
{
    if (!view().hasEventWindow(jid))
        return;
    const CEventEntry *next = m_events.findLastFor(jid);
    view().showEventsWaiting(jid, next ? int(next->msg.type) : 0, m_events.countFor(jid));
}

// ---- chat windows -----------------------------------------------------------

void CMessageRouter::openChat(CUserListItem *contact)
{
    // The window has to be open before processChats runs, or the lines would stay in the queue.
    if (!contact || !view().openChatWindow(contact->jid))
        return;
    // The address is copied so that raising the window does not depend on the record still being
    // there after the lines are moved.
    const QString jid = contact->jid;
    processChats(contact);
    view().raiseChatWindow(jid);
}

void CMessageRouter::showIncomingChat(const QString &jid)
{
    CUserListItem *contact = m_core->findContact(jid);
    if (!contact || !view().openChatWindow(contact->jid))
        return;
    const QString address = contact->jid;
    processChats(contact);
    // The user may be typing elsewhere, in this program or another: the
    // window comes up behind, and its caption and taskbar entry call.
    view().showChatWindowUnasked(address);
}

// Tells a contact about typing in two ways. Clients known to run this program get its own Event
// notice with the text and state number; the others get a standard chat state. Native transports
// and chat rooms get neither.
void CMessageRouter::hand_OnSendChatStatusEvent(const QString &contact, const QString &text, int state)
{
    if (!m_core->session() || !m_core->profile().options.bEnableSendChatStatus)
        return;
    if (Jid(contact).isNativeTransport() || view().isRoomWindow(contact))
        return;
    // This client's own notice goes only to the clients of the contact that
    // run this client, each by its full address: to the bare address it
    // would reach every client of the account, which shows it as a line.
    for (const QString &resource : liveResources(contact)) {
        if (!mayNotifyTyping(resource, true))
            continue;
        CMessage notice;
        notice.to = resource;
        notice.type = CMessage::Event;
        notice.subject = QStringLiteral("chatstatus");
        notice.text = text;
        notice.url = QString::number(state);
        sendMessage(notice);
    }
    // An empty text means no typing, so it stops here before typing() is asked. Otherwise typing()
    // decides whether a Composing state is due.
    if (!text.isEmpty() && m_core->typing().typing(contact))
        sendChatState(contact, CJabMessage::ChatState::Composing);
}

// Gives the full addresses of the contact's known resources. The list is empty without a session
// or roster entry, and a resource without a name is skipped because it has no full address.
QStringList CMessageRouter::liveResources(const QString &contact) const
{
    QStringList out;
    if (!m_core->session())
        return out;
    const Jid bare(stripResource(contact));
    if (const CJabRosterEntry *entry = m_core->session()->protocol.findContact(bare.bare())) {
        for (const auto &resource : entry->resources) {
            if (!resource->name.isEmpty())
                out << bare.bare() + QLatin1Char('/') + resource->name;
        }
    }
    return out;
}

void CMessageRouter::sendChatState(const QString &contact, CJabMessage::ChatState state)
{
    if (!m_core->loggedIn())
        return;
    // A contact whose presence this client sees is told at each of its
    // live clients (none while it is offline); one whose presence it does
    // not see, at the bare address.
    const QString bare = stripResource(contact);
    QStringList targets;
    if (m_core->session()->protocol.findContact(bare)) {
        for (const QString &resource : liveResources(bare)) {
            // Clients that run this program are left out, as hand_OnSendChatStatusEvent serves
            // them with its own notice. Sending both would tell them twice.
            if (!runsThisClient(resource))
                targets << resource;
        }
    } else {
        targets << bare;
    }
    for (const QString &target : targets) {
        CJabMessage notice;
        notice.to = Jid(target);
        notice.type = CJabMessage::Chat;
        notice.chatState = state;
        m_core->session()->protocol.sendMessage(notice);
    }
}

void CMessageRouter::hand_OnOpenMultiSendDialog()
{
    if (m_core->session())
        view().openMultiSendDialog(m_core->session()->protocol.roster());
}

// Each receiver gets a copy of its own through sendMessage, so transport encoding, reply address
// and history are settled separately for each address.
void CMessageRouter::hand_OnMultiSend(const QStringList &addresses, const CMessage &message)
{
    // The dialog's text is plain and goes out as the plain body, so "x<y>z"
    // stays as written for every receiver and in the history.
    for (const QString &address : addresses) {
        CMessage copy = message;
        copy.to = address;
        sendMessage(copy);
    }
}

void CMessageRouter::actionDefault(const QString &jid)
{
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: default action: %1]\n").arg(jid));
    CUserListItem *contact = m_core->findContact(jid);
    if (!contact)
        return;
    // Waiting events come first. A chat opens directly only if nothing is queued for the contact.
    if (m_events.countFor(contact->jid) > 0)
        readMessage(contact);
    else
        openChat(contact);
}

void CMessageRouter::actionRecvEvent(const QString &jid)
{
    CUserListItem *contact = m_core->findContact(jid);
    if (contact && m_events.countFor(contact->jid) > 0)
        readMessage(contact);
}

void CMessageRouter::actionOpenChat(const QString &jid)
{
    openChat(m_core->findContact(jid));
}

// ---- flood limits -----------------------------------------------------------

bool CMessageRouter::admitSender(const QString &from)
{
    // This has to run before enqueueEvent, which would otherwise create the stranger's record
    // unchecked. Making room may remove another stranger's record through strangerDropper, so
    // record pointers found earlier should be looked up again afterwards.
    if (m_core->limits().admit(m_core->findContact(from) != nullptr, strangerInspector(), strangerDropper()))
        return true;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: too many strangers with unread events: dropped a message from %1]\n")
            .arg(from));
    return false;
}

// Tells the flood limits how a stranger stands now. Forgotten means the record has gone or has
// become a real contact, so it no longer counts as a stranger. Idle means no waiting event and no
// chat or event window, so removing it loses nothing the user has yet to read; otherwise it is
// Busy.
CFloodLimits::InspectStranger CMessageRouter::strangerInspector() const
{
    return [this](const QString &jid) {
        const CUserListItem *record = m_core->findContact(jid);
        if (!record || record->inList)
            return CFloodLimits::Stranger::Forgotten;
        if (m_events.countFor(record->jid) == 0 && view().chatWindowState(jid) == Window::None
            && !view().hasEventWindow(jid))
            return CFloodLimits::Stranger::Idle;
        return CFloodLimits::Stranger::Busy;
    };
}

CFloodLimits::DropStranger CMessageRouter::strangerDropper()
{
    return [this](const QString &jid) {
        if (const CUserListItem *record = m_core->findContact(jid))
            dropStranger(record->jid);
    };
}

// The popup and the row go first, while the record they stand for still exists.
void CMessageRouter::dropStranger(const QString &jid)
{
    view().closePopup(jid);
    view().removeRow(jid);
    m_core->contacts().remove(jid);
}

// Receives an event that has already left the queue and brings the display into line with what
// remains. The entry is destroyed when this method returns.
void CMessageRouter::dropOldestEvent(std::unique_ptr<CEventEntry> entry)
{
    if (!entry)
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: the event queue is full: the oldest event of %1 left it]\n")
            .arg(entry->jid));
    // Only chat lines and invitations are counted, the same types that unreadLines hands on to be
    // kept.
    if (entry->msg.type == CMessage::Chat || entry->msg.type == CMessage::Invitation)
        noteDroppedWhileEnding(entry->jid);
    // The oldest event of all is also its contact's oldest: the row's first alert.
    view().clearAlert(entry->jid, 0);
    updateEventWindow(entry->jid);
}

// Limits how many chat windows incoming lines may open by themselves. A contact that already has a
// window passes in any case; for others, once MaxAutoOpenChats windows are on screen, the line
// stays queued with its alert.
bool CMessageRouter::mayOpenChat(const QString &jid) const
{
    if (view().chatWindowState(jid) != Window::None)
        return true;
    return view().chatWindowsOnScreen() < MaxAutoOpenChats;
}
