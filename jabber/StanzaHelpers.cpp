/*
 * Builds XML elements for outgoing stanzas and turns incoming ones into strings, roster entries
 * and date-times. The helpers keep no state; a new element belongs to the document passed in, and
 * the caller still has to append it. A missing child or attribute comes back as a null element or
 * an empty string, which lets calls be chained without checks in between. readError draws on
 * several of the others, trying each source of a reason in turn and stopping at the first that
 * yields text.
 */
#include "jabber/StanzaHelpers.h"

#include "jabber/ErrorSentences.h"

QDomElement newTextElement(QDomDocument &doc, const QString &name, const QString &text)
{
    QDomElement element = doc.createElement(name);
    // As a text node the string may hold "<" or "&": they are escaped when the document is written
    // out.
    element.appendChild(doc.createTextNode(text));
    return element;
}

QDomElement newIqElement(QDomDocument &doc, const QString &type, const QString &to, const QString &id)
{
    QDomElement iq = doc.createElement(QStringLiteral("iq"));
    if (!type.isEmpty())
        iq.setAttribute(QStringLiteral("type"), type);
    if (!to.isEmpty())
        iq.setAttribute(QStringLiteral("to"), to);
    if (!id.isEmpty())
        iq.setAttribute(QStringLiteral("id"), id);
    return iq;
}

QString elementContent(const QDomElement &element)
{
    // Only direct children count and the first text wins: <a><b>x</b>y<c/>z</a> gives "y".
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText())
            return node.toText().data();
    }
    return QString();
}

QDomElement firstChildNamed(const QDomElement &element, const QString &name, bool *found)
{
    // Only direct children are searched, so a match deeper down is not found. A null element has
    // no children and ends as not found.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == name) {
            if (found)
                *found = true;
            return child;
        }
    }
    if (found)
        *found = false;
    return QDomElement();
}

QDomElement iqQueryElement(const QDomElement &stanza)
{
    return firstChildNamed(stanza, QStringLiteral("query"));
}

QString iqQueryNamespace(const QDomElement &stanza)
{
    bool found = false;
    const QDomElement query = firstChildNamed(stanza, QStringLiteral("query"), &found);
    // A query that carries no xmlns attribute also gives an empty string, so empty does not prove
    // that the query is missing.
    return found ? query.attribute(QStringLiteral("xmlns")) : QString();
}

QString readError(const QDomElement &stanza)
{
    bool found = false;
    const QDomElement error = firstChildNamed(stanza, QStringLiteral("error"), &found);
    if (!found)
        return QString();
    QString text = elementContent(error);
    if (!text.isEmpty())
        return text;
    // Current servers send no text of their own, only a condition element
    // and perhaps <text> children.
    text = errorTextInUserLanguage(error);
    if (!text.isEmpty())
        return text;
    const QString condition = errorCondition(error);
    if (!condition.isEmpty())
        return stanzaErrorSentence(condition);
    // Older servers send nothing but the number: <error code="401"/>.
    return errorCodeText(error.attribute(QStringLiteral("code")).toInt());
}

QString errorCodeText(int code)
{
    switch (code) {
    case 302:
        return QStringLiteral("Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Not Authorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 407:
        return QStringLiteral("Registration Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Remote Server Error");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Remote Server Timeout");
    case 510:
        return QStringLiteral("Disconnected");
    // toInt gives 0 for a missing or non-numeric code attribute, so readError ends up here with it
    // and returns an empty string.
    default:
        return QString();
    }
}

std::unique_ptr<CJabRosterEntry> readRosterItem(const QDomElement &item, bool fromPush)
{
    auto entry = std::make_unique<CJabRosterEntry>();
    entry->jid = item.attribute(QStringLiteral("jid"));
    entry->name = item.attribute(QStringLiteral("name"));
    entry->subscription = item.attribute(QStringLiteral("subscription"));
    // Only the exact value "subscribe" counts as pending; a missing ask or another value gives 0.
    entry->askPending = item.attribute(QStringLiteral("ask")) == QLatin1String("subscribe") ? 1 : 0;
    entry->fromPush = fromPush;
    // An entry may sit in several groups, one <group> child for each.
    for (QDomElement group = item.firstChildElement(QStringLiteral("group")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("group")))
        entry->groups += elementContent(group);
    return entry;
}

CJabRoster readRosterItems(const QDomElement &query, bool fromPush)
{
    CJabRoster roster;
    // Elements with other names are skipped, and a null query gives an empty roster.
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        roster.append(readRosterItem(item, fromPush));
    return roster;
}

namespace
{

// The number in text[pos, pos + len) when every character there is an
// ASCII digit; -1 otherwise.
int digitsAt(const QString &text, int pos, int len)
{
    // The caller must keep pos + len within the text, as at() does not extend it. "2003" builds up
    // as 2, 20, 200, 2003. Checking each character refuses signs and spaces, which toInt would
    // accept, and digits never add up to a negative number, so -1 is free to mean failure.
    int value = 0;
    for (int i = pos; i < pos + len; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

bool stampToDateTime(const QString &text, QDateTime &out)
{
    // yyyyMMdd?hh?mm?ss
    if (text.size() != 17)
        return false;
    // In "20031224T17:05:09" the date fills positions 0 to 7, and 8, 11 and 14 hold the
    // separators, which are skipped. The last read ends at position 16, which the length check
    // above guarantees to exist.
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 4, 2);
    const int day = digitsAt(text, 6, 2);
    const int hour = digitsAt(text, 9, 2);
    const int minute = digitsAt(text, 12, 2);
    const int second = digitsAt(text, 15, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    // Digits alone do not make a date: 30 February or hour 24 gets this far and is refused here.
    // out is written only after both checks, so on failure the caller's value stays as it was.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time, Qt::UTC);
    return true;
}

QString dateTimeToStamp(const QDateTime &dateTime)
{
    // Date and time must both come from the converted value, since the move can change the day:
    // 00:30 on 25 December at UTC+1 is 23:30 on the 24th.
    const QDateTime utc = dateTime.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // Zero padding keeps a four-digit year's stamp at the 17 characters stampToDateTime insists
    // on. Milliseconds are dropped.
    return QString::asprintf(
        "%04d%02d%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}
