#include "Common/base/Clock.h"

#include <QTimeZone>

namespace
{
std::function<QDateTime()> &utcSource()
{
    static std::function<QDateTime()> source;
    return source;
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
    return currentDateTimeUtc().toLocalTime();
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
    QDateTime utc(utcStamp.date(), utcStamp.time(), QTimeZone::utc());
    return utc.toLocalTime();
}

QDateTime utcFromLocal(const QDateTime &local)
{
    return local.toUTC();
}

} // namespace Clock
