#include "Common/base/Clock.h"

#include <QTimeZone>

namespace
{
std::function<QDateTime()> &utcSource()
{
    static std::function<QDateTime()> source;
    return source;
}

// The local zone is looked up once: converting through the C library's local
// time asks the system for the zone again at every call, which a flood of
// stamps (one per presence) pays for thousands of times.
const QTimeZone &localZone()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// The instant as local wall-clock time in the zone looked up once.
QDateTime toLocal(const QDateTime &instant)
{
    const QTimeZone &zone = localZone();
    return zone.isValid() ? instant.toTimeZone(zone) : instant.toLocalTime();
}

} // namespace

namespace Clock
{

QDateTime currentDateTimeUtc()
{
    if (utcSource())
        return utcSource()().toUTC();
    return QDateTime::currentDateTimeUtc();
}

QDateTime currentDateTime()
{
    return toLocal(currentDateTimeUtc());
}

quint32 currentTime()
{
    return quint32(currentDateTimeUtc().toSecsSinceEpoch());
}

void setUtcSource(std::function<QDateTime()> source)
{
    utcSource() = std::move(source);
}

QDateTime localFromUtc(const QDateTime &utcStamp)
{
    const QDateTime utc(utcStamp.date(), utcStamp.time(), QTimeZone::utc());
    return toLocal(utc);
}

QDateTime utcFromLocal(const QDateTime &local)
{
    return local.toUTC();
}

} // namespace Clock
