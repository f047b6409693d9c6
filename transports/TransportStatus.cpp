/*
 * Translates between status values and the presence words in both directions. The mappings mirror
 * each other, so each of the five statuses comes back unchanged from its word.
 */
#include "transports/TransportStatus.h"

QString transportStatusWord(MSTATUS status)
{
    switch (status) {
    case MSTATUS::Offline:
        return TransportStatus::Offline;
    case MSTATUS::Away:
        return TransportStatus::Away;
    case MSTATUS::ExtendedAway:
        return TransportStatus::NotAvailable;
    case MSTATUS::DoNotDisturb:
        return TransportStatus::DoNotDisturb;
    // Online shares the final return with any value outside the listed ones.
    case MSTATUS::Online:
        break;
    }
    return TransportStatus::Online;
}

MSTATUS statusOfTransportWord(const QString &word)
{
    if (word == TransportStatus::Offline)
        return MSTATUS::Offline;
    if (word == TransportStatus::Away)
        return MSTATUS::Away;
    if (word == TransportStatus::NotAvailable)
        return MSTATUS::ExtendedAway;
    if (word == TransportStatus::DoNotDisturb)
        return MSTATUS::DoNotDisturb;
    // Case counts in the comparisons: "away" ends up here.
    return MSTATUS::Online;
}
