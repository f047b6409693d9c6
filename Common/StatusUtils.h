#pragma once

#include "Common/CIconStrip.h"
#include "Common/base/StatusText.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

// Words and pictures of presence and pending events. Every picture comes from
// the current skin's section "icons"; statuses are MSTATUS values (0 offline,
// 1 online, 2 away, 3 extended away, 4 do not disturb).

// The application object points this at its current skin once the skin is
// loaded; tests install their own. Without a lookup every icon is empty.
using SkinIconLookup = std::function<QImage(const QString &key)>;
void setSkinIconLookup(SkinIconLookup lookup);

// A copy of the "icons" image of that key; null when the skin has none.
QImage loadSkinIcon(const QString &key);
std::unique_ptr<CIconStrip> loadIconStrip(const QString &key);

// The program's 48-pixel icon ("icon_48"), loaded once at start and shown by
// the About box; null until loadAppIcon.
void loadAppIcon();
const QImage &appIcon();

// The status-image table: one row per network, looked up by the network's
// name, never by position. The native networks' contacts live under the hosts
// "icq", "aol", "msn" and "yahoo"; the skin names their rows "icq", "aim",
// "msn" and "yahoo", and "trans" is the row of the home network.
// Loads all 25 cells <row>_<status> ("offline", "online", "away", "xa", "dnd"),
// also when some are missing; a cell is decoded when first asked for.
void loadStatusImageTable();
QImage statusTableImage(const QString &rowKey, int status);
// The skin row of a contact address: its text after the first "@" (the whole
// address without one) compared exactly with the network hosts; "trans" for
// anything else.
QString statusRowOf(const QString &jid);
// The cell of the address's network and the status, falling back to the home
// network's cell of that status; an empty pixmap when both are empty.
QPixmap statusPixmap(const QString &jid, int status);

// The icon set a running profile uses: the controller loads it when a profile
// starts and frees it when the profile ends.
struct CIconSet {
    std::unique_ptr<CIconStrip> message; // events of types other than 1 to 4
    std::unique_ptr<CIconStrip> system; // events of types 2 to 4
    std::unique_ptr<CIconStrip> main; // chat messages (type 1)
    QImage trans[5]; // home-network status images, by status
    QImage remove;
    QImage mainImage; // window icon of most windows
    QImage transparent; // 16 x 16, every pixel transparent
};

[[nodiscard]] bool loadIconSet();
void freeIconSet();
// Null while no icon set is loaded.
const CIconSet *iconSet();

// The home network's status image of the icon set; a null image while no icon
// set is loaded.
const QImage &statusImage(int status);
// The strip that marks an event of a message type: "main" for 1, "system" for
// 2 to 4, "message" otherwise; null while no icon set is loaded.
const CIconStrip *eventIconStrip(int messageType);
