#include "Common/StatusUtils.h"

#include <QCoreApplication>

#include <array>
#include <optional>

namespace
{

constexpr int StatusCount = 5;
const char *const statusKeys[StatusCount] = { "offline", "online", "away", "xa", "dnd" };

struct Network {
    const char *host; // null for the home network
    const char *rowKey;
};

const Network networks[] = {
    { nullptr, "trans" },
    { "icq", "icq" },
    { "aol", "aim" },
    { "msn", "msn" },
    { "yahoo", "yahoo" },
};
constexpr int NetworkCount = int(sizeof(networks) / sizeof(networks[0]));

SkinIconLookup g_lookup;

// Each cell is decoded from the skin when it is first asked for: the start
// shows only a few of them. A new lookup (another skin, or none) decodes them
// again from it: the old one may point at a skin that is gone.
// The picture is made from the image once and shared: every contact row of
// a status shows the same one rather than a copy of its own.
// (Made only when asked for: a pixmap, even a null one, needs the
// application object.)
struct StatusCell {
    QImage image;
    std::optional<QPixmap> pixmap;
    bool loaded = false;
};
std::array<std::array<StatusCell, StatusCount>, NetworkCount> g_statusTable;
bool g_statusTableLoaded = false;

void clearStatusCells()
{
    for (auto &row : g_statusTable) {
        for (StatusCell &cell : row)
            cell = StatusCell();
    }
}
std::unique_ptr<CIconSet> g_iconSet;

// Statuses other than 0, 2, 3 and 4 show as online.
int statusColumn(int status)
{
    return (status == 0 || status == 2 || status == 3 || status == 4) ? status : 1;
}

int networkIndexOfRow(const QString &rowKey)
{
    for (int i = 0; i < NetworkCount; ++i) {
        if (rowKey == QLatin1String(networks[i].rowKey))
            return i;
    }
    return -1;
}

int networkIndexOfJid(const QString &jid)
{
    const int at = jid.indexOf(QLatin1Char('@'));
    const QString host = at < 0 ? jid : jid.mid(at + 1);
    for (int i = 0; i < NetworkCount; ++i) {
        if (networks[i].host && host == QLatin1String(networks[i].host))
            return i;
    }
    return 0;
}

QString iconKey(int network, int column)
{
    return QLatin1String(networks[network].rowKey) + QLatin1Char('_') + QLatin1String(statusKeys[column]);
}

const QImage &statusCell(int network, int column)
{
    StatusCell &cell = g_statusTable[network][column];
    if (!cell.loaded && g_statusTableLoaded) {
        cell.loaded = true;
        cell.image = loadSkinIcon(iconKey(network, column));
    }
    return cell.image;
}

const QPixmap &statusCellPixmap(int network, int column)
{
    const QImage &image = statusCell(network, column);
    StatusCell &cell = g_statusTable[network][column];
    if (!cell.pixmap) {
        // Pictures must not outlive the application object.
        static const bool dropAtExit = [] {
            qAddPostRoutine(clearStatusCells);
            return true;
        }();
        Q_UNUSED(dropAtExit);
        cell.pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    }
    return *cell.pixmap;
}

} // namespace

void setSkinIconLookup(SkinIconLookup lookup)
{
    g_lookup = std::move(lookup);
    clearStatusCells();
}

QImage loadSkinIcon(const QString &key)
{
    return g_lookup ? g_lookup(key) : QImage();
}

std::unique_ptr<CIconStrip> loadIconStrip(const QString &key)
{
    return std::make_unique<CIconStrip>(QPixmap::fromImage(loadSkinIcon(key)));
}

namespace
{

QImage &appIconSlot()
{
    static QImage icon;
    return icon;
}

} // namespace

void loadAppIcon()
{
    appIconSlot() = loadSkinIcon(QStringLiteral("icon_48"));
}

const QImage &appIcon()
{
    return appIconSlot();
}

void loadStatusImageTable()
{
    g_statusTableLoaded = true;
    clearStatusCells();
}

QImage statusTableImage(const QString &rowKey, int status)
{
    const int n = networkIndexOfRow(rowKey);
    return n < 0 ? QImage() : statusCell(n, statusColumn(status));
}

QString statusRowOf(const QString &jid)
{
    return QLatin1String(networks[networkIndexOfJid(jid)].rowKey);
}

QPixmap statusPixmap(const QString &jid, int status)
{
    const int column = statusColumn(status);
    const QPixmap &cell = statusCellPixmap(networkIndexOfJid(jid), column);
    return cell.isNull() ? statusCellPixmap(0, column) : cell;
}

bool loadIconSet()
{
    auto set = std::make_unique<CIconSet>();
    set->message = loadIconStrip(QStringLiteral("message"));
    set->system = loadIconStrip(QStringLiteral("system"));
    set->main = loadIconStrip(QStringLiteral("main"));
    if (!set->message || !set->system || !set->main)
        return false;
    // A key the skin lacks gives an empty picture, not a failure.
    for (int s = 0; s < StatusCount; ++s)
        set->trans[s] = loadSkinIcon(iconKey(0, s));
    set->remove = loadSkinIcon(QStringLiteral("remove"));
    set->mainImage = loadSkinIcon(QStringLiteral("main"));
    set->transparent = QImage(CIconStrip::FrameSize, CIconStrip::FrameSize, QImage::Format_ARGB32);
    set->transparent.fill(Qt::transparent);
    g_iconSet = std::move(set);
    return true;
}

void freeIconSet()
{
    g_iconSet.reset();
}

const CIconSet *iconSet()
{
    return g_iconSet.get();
}

const QImage &statusImage(int status)
{
    static const QImage none;
    return g_iconSet ? g_iconSet->trans[statusColumn(status)] : none;
}

const CIconStrip *eventIconStrip(int messageType)
{
    if (!g_iconSet)
        return nullptr;
    if (messageType == 1)
        return g_iconSet->main.get();
    if (messageType >= 2 && messageType <= 4)
        return g_iconSet->system.get();
    return g_iconSet->message.get();
}
