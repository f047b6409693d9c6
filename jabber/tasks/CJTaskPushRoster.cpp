/*
 * Filters the stream for roster pushes that come from the own account, acknowledges each one that
 * has an id, and hands its items on by signal.
 */
#include "jabber/tasks/CJTaskPushRoster.h"

#include "jabber/CDevIO.h"
#include "jabber/StanzaHelpers.h"

CJTaskPushRoster::CJTaskPushRoster(CJTask *parent)
    : CJTask(parent)
{
}

bool CJTaskPushRoster::take(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq")
        || stanza.attribute(QStringLiteral("type")) != QLatin1String("set")
        || iqQueryNamespace(stanza) != QLatin1String("jabber:iq:roster")
        || !io()->isOwnAccount(stanza.attribute(QStringLiteral("from"))))
        return false;

    // Servers put an id on every push and expect it acknowledged.
    const QString pushId = stanza.attribute(QStringLiteral("id"));
    // The answer repeats the push's id and goes out before the signal, so it does not wait for the
    // receivers' work.
    if (!pushId.isEmpty())
        send(newIqElement(doc(), QStringLiteral("result"), QString(), pushId));

    CJabRoster items = readRosterItems(iqQueryElement(stanza), true);
    emit roster(items);
    return true;
}
