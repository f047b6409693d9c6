#include "jabber/tasks/CJTaskServInfo.h"

#include <QDomElement>

#include "Common/CAppConfig.h"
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
    const QString xmlns = iqQueryNamespace(stanza);
    const bool version = xmlns == QLatin1String("jabber:iq:version");
    if (!version && xmlns != QLatin1String("jabber:iq:time"))
        return false;

    QDomElement reply = newIqElement(doc(), QStringLiteral("result"),
        stanza.attribute(QStringLiteral("from")), stanza.attribute(QStringLiteral("id")));
    QDomElement query = doc().createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), xmlns);
    if (version) {
        // The version number stays private.
        query.appendChild(newTextElement(doc(), QStringLiteral("name"), CAppConfig::shortProductName()));
        query.appendChild(newTextElement(doc(), QStringLiteral("os"), osName()));
    } else {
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
