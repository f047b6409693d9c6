#pragma once

#include <QList>
#include <QString>

#include "Common/base/SystemFacts.h"

// Folders of the program, the data and the downloads.
void setCurrentDirToExe(); // the executable's folder becomes the current folder
QString appPath(); // "."; relative program files are found from there
// $TLM_DATA_DIR, else the program's XDG data folder; created when missing.
QString dataDir();
// The Downloads folder below the data folder; created when missing.
QString downloadsDir();
// The web-search page template search.tpl of the program folder, taken as
// Latin-1; empty when it cannot be read.
QString loadSearchTemplate();

// Opens a web, FTP, news or mail address with the desktop's handler. Any
// other scheme (file: included) is refused. Failure shows the "URL error" box.
void launchUrl(const QString &address);
// Opens a local file the client wrote or ships itself (its own notices and
// help pages); never for addresses that came from outside.
void launchLocalFile(const QString &path);
// A help page from the program folder's help/ folder, e.g. "Help11.html".
void showHelp(const QString &page);

// Start with the user's session (an autostart entry named TessalineMessenger).
bool isAutoStart();
[[nodiscard]] bool setAutoStart(bool on);

// The five networks a contact address can belong to, by host.
struct NetworkRow {
    QString displayName;
    QString host;
};
QList<NetworkRow> networkTable();
// Row 0 is the home network; the brand settings give its display name.
void setHomeNetworkName(const QString &name);
// The display name of the network whose host equals the address's host
// exactly; empty when none does.
QString networkName(const QString &address);
