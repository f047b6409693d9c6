/*
 * Maps a status number to its display text through the installed translators at each call, so a
 * language change shows the next time it runs.
 */
#include "Common/base/StatusText.h"

#include <QCoreApplication>

QString statusText(int status)
{
    switch (status) {
    case 0:
        return QCoreApplication::translate("Status", "Offline");
    case 2:
        return QCoreApplication::translate("Status", "Away");
    case 3:
        return QCoreApplication::translate("Status", "Not Available");
    case 4:
        return QCoreApplication::translate("Status", "Do not Disturb");
    default:
        return QCoreApplication::translate("Status", "Online");
    }
}
