#pragma once

#include <QString>

// Facts about the system for the version and time replies, worked out once.
QString osName();
int timeZoneOffset(); // standard offset from UTC in whole hours, truncated toward zero
QString timeZoneName(); // standard name of the zone, at most 32 characters
