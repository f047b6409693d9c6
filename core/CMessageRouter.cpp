#include "core/CMessageRouter.h"

#include <algorithm>

#include "core/CContactBook.h"

#include "Common/LanguageFilter.h"
#include "Common/MessageMarkup.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/types/Jid.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QStringEncoder>

namespace
{

// The network whose texts travel in CP1251 bytes, one character per byte.
const QString IcqHost = QStringLiteral("icq");
const char *const IcqCodePage = "windows-1251";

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

QString tr(const char *text)
{
    return QCoreApplication::translate("CMessageRouter", text);
}

} // namespace

bool CMessageRouter::isBlocked(const QString &address, const Privacy &privacy)
{
    if (CContactBook::onBlockList(privacy.blockList, address))
        return true;
    return privacy.contactsOnly && privacy.isContact && !privacy.isContact(Jid(address));
}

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
        if (fromContact) {
            m_ownClientPeers.insert(key);
        } else if (!key.isEmpty() && !m_ownClientPeers.contains(key) && !m_ownClientStrangers.contains(key)) {
            if (m_strangerOrder.size() >= MaxOwnClientStrangers)
                m_ownClientStrangers.remove(m_strangerOrder.takeFirst());
            m_ownClientStrangers.insert(key);
            m_strangerOrder.append(key);
        }
    }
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
    if (showSubject) {
        converted.text = tr("Subject: %1").arg(message.subject);
        if (!message.body.isEmpty())
            converted.text += QLatin1Char('\n') + message.body;
        converted.plainText = true;
    }
    if (!message.url.isEmpty() && type != CMessage::Event)
        appendLink(converted, message.url, message.urlDesc);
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
    // The target is always shown, so a description cannot pass for it.
    if (description.isEmpty() && message.plainText && message.text.contains(url))
        return;
    const QString link = description.isEmpty() ? url : tr("%1: %2").arg(description, url);
    if (message.text.isEmpty())
        message.text = link;
    else if (message.plainText)
        message.text += QLatin1Char('\n') + link;
    else
        message.text += QStringLiteral("<br>") + escapeEntities(link);
}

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
        if (isServerJid(copy.from) ? CContactBook::onBlockList(privacy.blockList, copy.from)
                                   : isBlocked(copy.from, privacy))
            return route;
        break;
    default:
        break;
    }

    copy.text = withoutBidiControls(decodeFrom(Jid(copy.from).host(), copy.text));
    filterBadWords(copy.text);
    // Only lines the client built itself are shown without a sender.
    if (copy.subject == QLatin1String("nofrom"))
        copy.subject.clear();

    if (copy.type == CMessage::DetailsChanged) {
        route.delivery = Delivery::DetailsChanged;
        return route;
    }
    if (copy.type != CMessage::GroupChat && copy.type != CMessage::Invitation)
        copy.type = CMessage::Chat;
    route.delivery = window == Window::Shown ? Delivery::IntoWindow : Delivery::Queued;
    return route;
}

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

QString CMessageRouter::encodeFor(const QString &host, const QString &text)
{
    if (host != IcqHost)
        return text;
    QStringEncoder encode(IcqCodePage);
    return QString::fromLatin1(QByteArray(encode(text)));
}

QString CMessageRouter::decodeFrom(const QString &host, const QString &text)
{
    if (host != IcqHost)
        return text;
    QStringDecoder decode(IcqCodePage);
    return decode(text.toLatin1());
}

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
        return !contactJid.isEmpty() && m_events.hasChatFor(contactJid) ? options.chat2 : options.chat1;
    default:
        return options.system;
    }
}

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
    const QString prefix = jid.bare().toLower() + QLatin1Char('/');
    const auto anyOf = [&prefix](const QSet<QString> &keys) {
        return std::any_of(keys.cbegin(), keys.cend(), [&prefix](const QString &key) { return key.startsWith(prefix); });
    };
    return anyOf(m_ownClientPeers) || anyOf(m_ownClientStrangers);
}

void CMessageRouter::resourceGone(const QString &fullJid)
{
    const QString key = resourceKey(fullJid);
    m_ownClientPeers.remove(key);
    if (m_ownClientStrangers.remove(key))
        m_strangerOrder.removeOne(key);
}

QString CMessageRouter::resourceKey(const QString &fullJid)
{
    // Addresses compare without case, resources exactly.
    const Jid jid(fullJid);
    return jid.resource().isEmpty() ? QString() : jid.bare().toLower() + QLatin1Char('/') + jid.resource();
}
