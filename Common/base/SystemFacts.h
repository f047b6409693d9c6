#pragma once

#include <QString>

// The program's short name, as the version reply and the message boxes give it.
inline QString shortProductName()
{
    return QStringLiteral("TL");
}

// Facts about the system for the version and time replies, worked out once.
QString osName();
int timeZoneOffset(); // standard offset from UTC in whole hours, truncated toward zero
QString timeZoneName(); // standard name of the zone, at most 32 characters
