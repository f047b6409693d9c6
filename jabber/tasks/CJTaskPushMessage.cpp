#include "jabber/tasks/CJTaskPushMessage.h"

#include <QDomElement>
#include <QHash>
#include <QMetaMethod>
#include <algorithm>
#include <limits>

#include "Common/base/Clock.h"
#include "Common/config/Endpoints.h"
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

    const bool isFile = wireType == QLatin1String("file");
    bool found = false;
    QDomElement child = firstChildNamed(stanza, QStringLiteral("body"), &found);
    if (found)
        record.body = elementContent(child);
    else if (record.type != CJabMessage::Error && !isFile)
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
    child = firstChildNamed(stanza, QStringLiteral("subject"), &found);
    if (found)
        record.subject = elementContent(child);
    const QString errorText = readError(stanza);

    for (QDomElement x = stanza.firstChildElement(); !x.isNull(); x = x.nextSiblingElement()) {
        if (x.tagName() != QLatin1String("x"))
            continue;
        const QDateTime delayed = delayStampOf(x);
        if (delayed.isValid()) {
            record.stamp = delayed;
            record.delayed = true;
        } else if (x.attribute(QStringLiteral("xmlns")) == QLatin1String("jabber:x:oob")) {
            child = firstChildNamed(x, QStringLiteral("url"), &found);
            if (found)
                record.url = elementContent(child);
            child = firstChildNamed(x, QStringLiteral("desc"), &found);
            if (found)
                record.urlDesc = elementContent(child);
        }
    }

    if (record.type == CJabMessage::Error)
        record.body = QStringLiteral("%1\n------\n%2").arg(errorText, record.body);

    if (isFile) {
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
