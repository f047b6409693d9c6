/*
 * Reads the system's name and time zone once, on the first call of any getter, and hands out
 * copies from one static record. A zone change while the program runs is therefore not seen.
 */
#include "Common/base/SystemFacts.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimeZone>

namespace
{

struct OsFacts {
    QString name;
    int offset = 0;
    QString zoneName;
};

const OsFacts &osFacts()
{
    static const OsFacts facts = [] {
        OsFacts f;
        f.name = QSysInfo::prettyProductName();
        if (f.name.isEmpty())
            f.name = QStringLiteral("Unknown");
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Integer division drops the part hour: 19800 seconds (5:30) give 5, and -12600 give -3.
        f.offset = zone.standardTimeOffset(now) / 3600;
        QString name = zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName);
        if (name.isEmpty())
            name = zone.abbreviation(now);
        f.zoneName = name.left(32);
        return f;
    }();
    return facts;
}

} // namespace

QString osName()
{
    return osFacts().name;
}

int timeZoneOffset()
{
    return osFacts().offset;
}

QString timeZoneName()
{
    return osFacts().zoneName;
}
