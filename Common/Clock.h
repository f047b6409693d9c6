#pragma once

#include <QDateTime>

#include <functional>

// The one seam for the wall clock and time-zone conversions, so tests can
// fix "now" and wire time stamps convert through the time-zone database.
namespace Clock
{

namespace Detail
{
// The test clock, if one is set. Defined here, with its setter and its
// readers below, so that the lowest libraries (the roster types) read the same clock
// without linking the rest of Common.
inline std::function<QDateTime()> &utcSource()
{
    static std::function<QDateTime()> source;
    return source;
}
} // namespace Detail

QDateTime currentDateTime(); // local time
inline QDateTime currentDateTimeUtc()
{
    if (Detail::utcSource())
        return Detail::utcSource()().toUTC();
    return QDateTime::currentDateTimeUtc();
}
// Seconds since 1970 as the unsigned 32-bit count stored in settings files.
inline quint32 currentTime()
{
    return quint32(currentDateTimeUtc().toSecsSinceEpoch());
}

// Tests fix the clock by giving a function that returns the UTC instant;
// an empty function restores the system clock.
inline void setUtcSource(std::function<QDateTime()> source)
{
    Detail::utcSource() = std::move(source);
}

// A wire time stamp is UTC: the same instant as local time, with the zone's
// real offset at that instant (half-hour zones and summer time included).
QDateTime localFromUtc(const QDateTime &utcStamp);
QDateTime utcFromLocal(const QDateTime &local);

} // namespace Clock
