#pragma once

#include <QDateTime>

#include <functional>

// The one seam for the wall clock and time-zone conversions, so tests can
// fix "now" and wire time stamps convert through the time-zone database.
namespace Clock
{

// Local wall-clock time. It is carried in the system's zone, looked up once,
// rather than as the C library's local time, which asks the system for the
// zone again at every conversion.
QDateTime currentDateTime();
QDateTime currentDateTimeUtc();
// Seconds since 1970 as the unsigned 32-bit count stored in settings files.
quint32 currentTime();

// Tests fix the clock by giving a function that returns the UTC instant;
// an empty function restores the system clock.
void setUtcSource(std::function<QDateTime()> source);

// A wire time stamp is UTC: the same instant as local time, with the zone's
// real offset at that instant (half-hour zones and summer time included).
QDateTime localFromUtc(const QDateTime &utcStamp);
QDateTime utcFromLocal(const QDateTime &local);

} // namespace Clock
