#pragma once

#include <QMetaType>

// Presence status of a contact, a resource or the user. The numbers are
// stored in profiles and index the status image tables.
enum class MSTATUS : int {
    Offline = 0,
    Online = 1,
    Away = 2,
    ExtendedAway = 3,
    DoNotDisturb = 4,
};

Q_DECLARE_METATYPE(MSTATUS)
