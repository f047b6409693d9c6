/*
 * Sorts presence stanzas into two signals: the four subscription types leave as an address and a
 * number, availability as an Info record. take() claims every presence, even one it drops, so
 * false means only that the stanza was something else. The record starts from its defaults, and
 * each child element found overrides one field.
 */
#include "jabber/tasks/CJTaskPushPresence.h"

#include "Common/base/Clock.h"
#include "jabber/StanzaHelpers.h"
#include "jabber/tasks/DelayStamp.h"
#include "jabber/types/JabberText.h"

CJTaskPushPresence::CJTaskPushPresence(CJTask *parent)
    : CJTask(parent)
{
}

bool CJTaskPushPresence::take(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("presence"))
        return false;

    Info info;
    info.jid = Jid(stanza.attribute(QStringLiteral("from")));
    info.stamp = Clock::currentDateTime();

    if (stanza.hasAttribute(QStringLiteral("type"))) {
        // The position in this list is the number emitted and must match SubType: "unsubscribe" is
        // found at index 2, which is Unsubscribe.
        static const QStringList subscriptions = { QStringLiteral("subscribe"), QStringLiteral("subscribed"),
            QStringLiteral("unsubscribe"), QStringLiteral("unsubscribed") };
        const QString type = stanza.attribute(QStringLiteral("type"));
        const int sub = subscriptions.indexOf(type);
        if (sub >= 0) {
            emit subscription(info.jid, sub);
            return true;
        }
        // Errors and probes are nobody's business here.
        if (type != QLatin1String("unavailable"))
            return true;
        info.status = MSTATUS::Offline;
    }

    bool found = false;
    QDomElement child = firstChildNamed(stanza, QStringLiteral("status"), &found);
    if (found)
        info.statusText = elementContent(child);
    // A show inside an unavailable presence does not bring the sender back.
    child = firstChildNamed(stanza, QStringLiteral("show"), &found);
    if (found && info.status != MSTATUS::Offline)
        info.status = showToStatus(elementContent(child));
    child = firstChildNamed(stanza, QStringLiteral("priority"), &found);
    // Text that is not a number gives 0, the same as the default priority.
    if (found)
        info.priority = elementContent(child).toInt();

    const QDateTime delayed = stanzaDelayStamp(stanza);
    // An invalid stamp leaves the reception time set above in place.
    if (delayed.isValid())
        info.stamp = delayed;
    // A presence can carry several x elements, so the namespace picks the right ones; with two
    // playing titles, the later one wins.
    for (QDomElement x = stanza.firstChildElement(); !x.isNull(); x = x.nextSiblingElement()) {
        if (x.tagName() != QLatin1String("x"))
            continue;
        if (x.attribute(QStringLiteral("xmlns")) == QLatin1String("gabber:x:music:info")) {
            const QString title = elementContent(firstChildNamed(x, QStringLiteral("title")));
            const QString state = elementContent(firstChildNamed(x, QStringLiteral("state")));
            if (!title.isEmpty() && state == QLatin1String("playing"))
                info.music = title;
        }
    }

    emit presence(info);
    return true;
}
