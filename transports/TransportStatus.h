#pragma once

#include <QLatin1String>
#include <QString>

#include "jabber/types/MStatus.h"

// Presence passes between the network sessions and the rest of the client as
// one of these words, compared exactly; each network maps them to its codes.
namespace TransportStatus
{
inline constexpr QLatin1String Online("ONLINE");
inline constexpr QLatin1String Away("AWAY");
inline constexpr QLatin1String NotAvailable("NA");
inline constexpr QLatin1String DoNotDisturb("DND");
inline constexpr QLatin1String Offline("OFFLINE");
} // namespace TransportStatus

// The word for a status the user chose: offline, away, not available and
// do not disturb have their own words, anything else is "ONLINE".
QString transportStatusWord(MSTATUS status);
// The status a contact's word stands for; "OFFLINE" gives Offline, and a
// word no network should send counts as online.
MSTATUS statusOfTransportWord(const QString &word);
