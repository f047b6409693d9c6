#include "jabber/tasks/CJTaskPushMessage.h"

#include <QDomElement>
#include <QHash>
#include <QMetaMethod>
#include <algorithm>
#include <limits>

#include "Common/base/Clock.h"
#include "Common/config/Endpoints.h"
#include "jabber/CDevIO.h"
#include "jabber/StanzaHelpers.h"
#include "jabber/tasks/DelayStamp.h"

namespace
{

int typeFromWire(const QString &type)
{
    static const QHash<QString, int> types = {
        { QStringLiteral("chat"), CJabMessage::Chat },
        { QStringLiteral("groupchat"), CJabMessage::GroupChat },
        { QStringLiteral("avatar"), CJabMessage::Avatar },
        { QStringLiteral("event"), CJabMessage::Event },
        { QStringLiteral("error"), CJabMessage::Error },
        { QStringLiteral("headline"), CJabMessage::Headline },
    };
    return types.value(type, CJabMessage::Normal);
}

// Leading blanks, an optional sign, then digits up to the first other
// character; 0 when there is no number.
int leadingNumber(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > std::numeric_limits<int>::max())
            break; // a colour never has that many digits; stop before it wraps
    }
    value = std::min<qint64>(value, std::numeric_limits<int>::max());
    return int(negative ? -value : value);
}

// Of several children of one name (bodies or subjects in other languages),
// the one without a language of its own or in the stream's language, else
// the first.
QDomElement childInLanguage(
    const QDomElement &stanza, const QString &name, const QString &language, bool *found)
{
    const QString lang = QStringLiteral("xml:lang");
    QDomElement first;
    for (QDomElement child = stanza.firstChildElement(name); !child.isNull();
         child = child.nextSiblingElement(name)) {
        if (!child.hasAttribute(lang)
            || (!language.isEmpty() && child.attribute(lang).compare(language, Qt::CaseInsensitive) == 0)) {
            *found = true;
            return child;
        }
        if (first.isNull())
            first = child;
    }
    *found = !first.isNull();
    return first;
}

// The readable text of an XHTML part: its text, a line break for each
// <br/> and between blocks.
void appendXhtmlText(const QDomNode &node, QString &out)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText()) {
            out += child.toText().data();
            continue;
        }
        const QString tag = child.toElement().tagName();
        const bool block = tag == QLatin1String("p") || tag == QLatin1String("div")
            || tag == QLatin1String("li") || tag == QLatin1String("blockquote");
        if (tag == QLatin1String("br") || (block && !out.isEmpty() && !out.endsWith(QLatin1Char('\n'))))
            out += QLatin1Char('\n');
        appendXhtmlText(child, out);
    }
}

QString xhtmlText(const QDomElement &stanza)
{
    const QDomElement html = firstChildNamed(stanza, QStringLiteral("html"));
    if (html.attribute(QStringLiteral("xmlns")) != QLatin1String("http://jabber.org/protocol/xhtml-im"))
        return QString();
    QString text;
    appendXhtmlText(html, text);
    return text.trimmed();
}

// A file offer of this client carries its own url child directly in the
// message. Servers may strip the offer's type, so the child alone tells.
bool isFileOffer(const QDomElement &stanza, const QString &wireType)
{
    if (wireType == QLatin1String("file"))
        return true;
    return wireType != QLatin1String("error") && !firstChildNamed(stanza, QStringLiteral("url")).isNull();
}

// The chat state of a message: its first element of the chat-states
// namespace that names one.
CJabMessage::ChatState chatStateOf(const QDomElement &stanza)
{
    for (QDomElement child = stanza.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.attribute(QStringLiteral("xmlns")) != CJabMessage::chatStatesNamespace())
            continue;
        const CJabMessage::ChatState state = CJabMessage::chatStateFromName(child.tagName());
        if (state != CJabMessage::ChatState::None)
            return state;
    }
    return CJabMessage::ChatState::None;
}

// A standard room invitation: mediated (the room passes on who invites) or
// direct (the inviter names the room). False when the message is none.
[[nodiscard]] bool readRoomInvitation(const QDomElement &stanza, const QString &fromText, CJabMessage &record)
{
    for (QDomElement x = stanza.firstChildElement(QStringLiteral("x")); !x.isNull();
         x = x.nextSiblingElement(QStringLiteral("x"))) {
        const QString ns = x.attribute(QStringLiteral("xmlns"));
        if (ns == QLatin1String("http://jabber.org/protocol/muc#user")) {
            const QDomElement invite = x.firstChildElement(QStringLiteral("invite"));
            if (invite.isNull())
                continue;
            record.inviteRoom = stripResource(fromText);
            record.inviter = invite.attribute(QStringLiteral("from"));
            record.inviteReason = invite.firstChildElement(QStringLiteral("reason")).text();
            return true;
        }
        if (ns == QLatin1String("jabber:x:conference") && x.hasAttribute(QStringLiteral("jid"))) {
            record.inviteRoom = x.attribute(QStringLiteral("jid"));
            record.inviter = fromText;
            record.inviteReason = x.attribute(QStringLiteral("reason"));
            return true;
        }
    }
    return false;
}

} // namespace

CJTaskPushMessage::CJTaskPushMessage(CJTask *parent)
    : CJTask(parent)
{
}

bool CJTaskPushMessage::take(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("message"))
        return false;

    CJabMessage record;
    record.stamp = Clock::currentDateTime();
    const QString wireType = stanza.attribute(QStringLiteral("type"));
    const QString fromText = stanza.attribute(QStringLiteral("from"));
    record.from = Jid(fromText);
    record.type = typeFromWire(wireType);

    if (wireType == QLatin1String("invite")) {
        bool hasSubject = false;
        const QDomElement subject = firstChildNamed(stanza, QStringLiteral("subject"), &hasSubject);
        if (hasSubject) {
            QString from = fromText;
            QString text = subject.text();
            emit invite(from, text);
        }
        return true;
    }

    const bool isFile = isFileOffer(stanza, wireType);
    const QString language = io()->streamLanguage();
    bool found = false;
    QDomElement child = childInLanguage(stanza, QStringLiteral("body"), language, &found);
    if (found)
        record.body = elementContent(child);

    for (QDomElement x = stanza.firstChildElement(); !x.isNull(); x = x.nextSiblingElement()) {
        if (x.tagName() != QLatin1String("x")
            || x.attribute(QStringLiteral("xmlns")) != QLatin1String("jabber:x:oob"))
            continue;
        child = firstChildNamed(x, QStringLiteral("url"), &found);
        if (found)
            record.url = elementContent(child);
        child = firstChildNamed(x, QStringLiteral("desc"), &found);
        if (found)
            record.urlDesc = elementContent(child);
    }

    // Other clients send a message whose only text is its XHTML part, its
    // subject or a link; none may vanish. A chat state without any of these
    // is a notice of its own; receipts and the like are left to other tasks.
    const bool hasBody = !firstChildNamed(stanza, QStringLiteral("body")).isNull();
    if (!hasBody)
        record.body = xhtmlText(stanza);
    // Chat states of standard rooms are no business of this client's rooms.
    if (record.type != CJabMessage::GroupChat)
        record.chatState = chatStateOf(stanza);
    const bool invitation = record.type != CJabMessage::Error && readRoomInvitation(stanza, fromText, record);
    const bool hasSubject = !firstChildNamed(stanza, QStringLiteral("subject")).isNull()
        && record.type != CJabMessage::GroupChat;
    if (!hasBody && record.body.isEmpty() && record.url.isEmpty() && !hasSubject && !invitation
        && record.chatState == CJabMessage::ChatState::None && record.type != CJabMessage::Error && !isFile)
        return false;

    for (QDomElement markup = stanza.firstChildElement(CJabMessage::markupTag()); !markup.isNull();
         markup = markup.nextSiblingElement(CJabMessage::markupTag())) {
        if (markup.attribute(QStringLiteral("xmlns")) == CJabMessage::markupNamespace()) {
            record.markup = markup.text();
            break;
        }
    }
    child = firstChildNamed(stanza, QStringLiteral("nikcolor"), &found);
    if (found)
        record.nickColor = leadingNumber(child.text());
    child = childInLanguage(stanza, QStringLiteral("subject"), language, &found);
    if (found)
        record.subject = elementContent(child);
    const QString errorText = readError(stanza);

    const QDateTime delayed = stanzaDelayStamp(stanza);
    if (delayed.isValid()) {
        record.stamp = delayed;
        record.delayed = true;
    }

    if (record.type == CJabMessage::Error)
        record.body = QStringLiteral("%1\n------\n%2").arg(errorText, record.body);

    if (isFile) {
        // What the sender wrote beside the offer is a line of the
        // conversation like any other, under the same rules.
        if (!record.body.isEmpty())
            emit message(record);
        auto *query = new SendFileQuery;
        child = firstChildNamed(stanza, QStringLiteral("url"), &found);
        if (found)
            query->url = child.text();
        child = firstChildNamed(stanza, QStringLiteral("desc"), &found);
        if (found)
            query->description = child.text();
        query->from = fromText;
        if (isSignalConnected(QMetaMethod::fromSignal(&CJTaskPushMessage::file)))
            emit file(query);
        else
            delete query;
        return true;
    }

    if (fromText == Endpoints::homeDomain())
        record.from = Jid(systemSender());
    emit message(record);
    return true;
}
