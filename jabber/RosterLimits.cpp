/*
 * Measures single roster entries and words the refusals for each limit. itemProblem reports the
 * first limit an entry breaks, but counting contacts and adding up the whole roster is left to the
 * caller, with heldSize as the measure.
 */
#include "jabber/RosterLimits.h"

#include <QCoreApplication>
#include <QLocale>

#include "jabber/types/CJabRoster.h"

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("RosterLimits", text);
}

// Converted through QLocale because a plain arg(int) for %1 would not group digits; an English
// locale gives "100,000".
QString number(qint64 value)
{
    return QLocale().toString(value);
}

} // namespace

// Sizes are UTF-16 units, so a character outside the basic plane counts as two.
qint64 RosterLimits::heldSize(const CJabRosterEntry &entry)
{
    qint64 size = entry.jid.size() + entry.name.size() + entry.subscription.size();
    for (const QString &group : entry.groups)
        size += group.size();
    return size;
}

QString RosterLimits::itemProblem(const CJabRosterEntry &entry)
{
    if (entry.jid.size() > MaxJidLength)
        return tr("A contact's address in the server's roster is longer than %1 characters.")
            .arg(number(MaxJidLength));
    if (entry.name.size() > MaxNameLength)
        return tr("A contact's name in the server's roster is longer than %1 characters.")
            .arg(number(MaxNameLength));
    for (const QString &group : entry.groups) {
        if (group.size() > MaxGroupLength)
            return tr("A group name in the server's roster is longer than %1 characters.")
                .arg(number(MaxGroupLength));
    }
    if (entry.subscription.size() > MaxSubscriptionLength)
        return tr("A contact's subscription in the server's roster is longer than %1 characters.")
            .arg(number(MaxSubscriptionLength));
    // Fields within their own limits can still be too much together: 3071 + 1024 + 12 groups of
    // 1024 make 16383, and the subscription "both" lifts that to 16387, past 16384.
    if (heldSize(entry) > MaxItemSize)
        return itemTooLarge();
    return QString();
}

QString RosterLimits::tooManyItems()
{
    return tr("The server's roster holds more than %1 contacts, more than this client takes.")
        .arg(number(MaxItems));
}

QString RosterLimits::itemTooLarge()
{
    return tr("A contact in the server's roster takes more than %1 characters.").arg(number(MaxItemSize));
}

QString RosterLimits::tooLarge()
{
    return tr("The server's roster is too large: its contacts take more than %1 characters together.")
        .arg(number(MaxTotalSize));
}
