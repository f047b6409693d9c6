#include "core/CMessageRouter.h"

#include "core/CContactBook.h"

#include "Common/LanguageFilter.h"
#include "Common/Options.h"
#include "chat/MessageMarkup.h"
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
    const int type = messageTypeOf(message.type);
    if (type == NotShown)
        return std::nullopt;
    // Only this client sends its formatted text and its own notice types:
    // the sender runs it, so it understands typing notices.
    if (!message.markup.isEmpty() || message.type == CJabMessage::Event
        || message.type == CJabMessage::Avatar) {
        const QString bare = message.from.bare().toLower();
        if (fromContact) {
            m_ownClientPeers.insert(bare);
        } else if (!m_ownClientPeers.contains(bare) && !m_ownClientStrangers.contains(bare)) {
            if (m_strangerOrder.size() >= MaxOwnClientStrangers)
                m_ownClientStrangers.remove(m_strangerOrder.takeFirst());
            m_ownClientStrangers.insert(bare);
            m_strangerOrder.append(bare);
        }
    }
    CMessage converted;
    converted.from = message.from.full();
    // The formatted text is read first; what does not read as this client's
    // markup is not shown as markup, and the plain body stands.
    converted.text = MessageMarkup::isOwnMarkup(message.markup) ? message.markup : message.body;
    // A chat line has no place for a subject: a message or a headline that
    // has one shows it above its plain text.
    if ((type == 0 || type == CMessage::Headline) && !message.subject.isEmpty())
        converted.text = tr("Subject: %1").arg(message.subject) + QLatin1Char('\n') + message.body;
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

    copy.text = decodeFrom(Jid(copy.from).host(), copy.text);
    filterBadWords(copy.text);
    // Only lines the client built itself are shown without a sender.
    if (copy.subject == QLatin1String("nofrom"))
        copy.subject.clear();

    if (copy.type == CMessage::DetailsChanged) {
        route.delivery = Delivery::DetailsChanged;
        return route;
    }
    if (copy.type != CMessage::GroupChat)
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

bool CMessageRouter::runsThisClient(const QString &jid) const
{
    const QString bare = Jid(jid).bare().toLower();
    return m_ownClientPeers.contains(bare) || m_ownClientStrangers.contains(bare);
}

bool CMessageRouter::mayNotifyTyping(const QString &contact, bool enabled) const
{
    return enabled && mayNotify(contact);
}

bool CMessageRouter::mayNotify(const QString &contact) const
{
    return Jid(contact).isServiceUser() && runsThisClient(contact);
}
