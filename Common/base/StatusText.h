#pragma once

#include <QString>

// "Offline", "Online", "Away", "Not Available", "Do not Disturb" (translated)
// for MSTATUS values; any value other than 0, 2, 3 and 4 reads "Online".
QString statusText(int status);
