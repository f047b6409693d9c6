/*
 * Answers iq requests of type get from others about this client. take checks for a ping first,
 * then goes by the query's namespace, fills in the matching reply and sends it back under the
 * request's own id. Whatever it doesn't recognise gets false and no reply. It never finishes the
 * task, so the same object serves one request after another.
 */
#include "jabber/tasks/CJTaskServInfo.h"

#include <QDomElement>

#include "Common/base/Clock.h"
#include "Common/base/SystemFacts.h"
#include "jabber/StanzaHelpers.h"

CJTaskServInfo::CJTaskServInfo(CJTask *parent)
    : CJTask(parent)
{
}

bool CJTaskServInfo::take(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq")
        || stanza.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;
    // Sender and id are copied so the asker can match the reply. If the request turns out to be
    // unknown, the element is dropped unsent.
    QDomElement reply = newIqElement(doc(), QStringLiteral("result"),
        stanza.attribute(QStringLiteral("from")), stanza.attribute(QStringLiteral("id")));
    const QDomElement ping = firstChildNamed(stanza, QStringLiteral("ping"));
    // A ping has its own element instead of a query, so it is tested before the namespace, and the
    // bare result is the whole answer.
    if (!ping.isNull() && ping.attribute(QStringLiteral("xmlns")) == QLatin1String("urn:xmpp:ping")) {
        send(reply);
        return true;
    }

    const QString xmlns = iqQueryNamespace(stanza);
    const bool version = xmlns == QLatin1String("jabber:iq:version");
    // A node asks about one part rather than the client as a whole; such a request falls through
    // to false.
    const bool disco = xmlns == QLatin1String("http://jabber.org/protocol/disco#info")
        && !iqQueryElement(stanza).hasAttribute(QStringLiteral("node"));
    if (!version && !disco && xmlns != QLatin1String("jabber:iq:time"))
        return false;

    QDomElement query = doc().createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), xmlns);
    if (disco) {
        QDomElement identity = doc().createElement(QStringLiteral("identity"));
        identity.setAttribute(QStringLiteral("category"), QStringLiteral("client"));
        identity.setAttribute(QStringLiteral("type"), QStringLiteral("pc"));
        identity.setAttribute(QStringLiteral("name"), shortProductName());
        query.appendChild(identity);
        // What this client answers and reads.
        for (const char *feature : { "http://jabber.org/protocol/disco#info", "jabber:iq:time",
                 "jabber:iq:version", "jabber:x:oob", "urn:xmpp:ping" }) {
            QDomElement var = doc().createElement(QStringLiteral("feature"));
            var.setAttribute(QStringLiteral("var"), QLatin1String(feature));
            query.appendChild(var);
        }
    } else if (version) {
        // The version number stays private.
        query.appendChild(newTextElement(doc(), QStringLiteral("name"), shortProductName()));
        query.appendChild(newTextElement(doc(), QStringLiteral("os"), osName()));
    } else {
        // One clock reading feeds both, so utc and display can't name different moments.
        const QDateTime utc = Clock::currentDateTimeUtc();
        const QDateTime local = Clock::localFromUtc(utc);
        query.appendChild(newTextElement(doc(), QStringLiteral("utc"), dateTimeToStamp(utc)));
        query.appendChild(newTextElement(doc(), QStringLiteral("tz"), timeZoneName()));
        query.appendChild(newTextElement(doc(), QStringLiteral("display"),
            QStringLiteral("%1 %2").arg(local.toLocalTime().toString(Qt::TextDate), timeZoneName())));
    }
    reply.appendChild(query);
    send(reply);
    return true;
}
