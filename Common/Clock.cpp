/*
 * Converts instants between UTC and local time.
 */
#include "Common/Clock.h"

#include <QTimeZone>

namespace Clock
{

QDateTime currentDateTime()
{
    return currentDateTimeUtc().toLocalTime();
}

QDateTime localFromUtc(const QDateTime &utcStamp)
{
    // Only the digits are taken: 12:00 marked as local time still counts as 12:00 UTC.
    QDateTime utc(utcStamp.date(), utcStamp.time(), QTimeZone::utc());
    return utc.toLocalTime();
}

QDateTime utcFromLocal(const QDateTime &local)
{
    return local.toUTC();
}

} // namespace Clock
