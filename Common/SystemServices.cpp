/*
 * Finds the program's folders, opens addresses and files through the desktop, switches the
 * session's autostart entry and names the network behind a contact address. A refused or failed
 * open ends in one common notice, whichever function was asked. The only state held here is the
 * home network's name, which feeds row 0 of the table, so it has to be set before names are looked
 * up. loadSearchTemplate() opens a relative path and therefore relies on setCurrentDirToExe()
 * having run.
 */
#include "Common/SystemServices.h"

#include "Common/TextUtils.h"
#include "Common/UserNotice.h"
#include "Common/config/Endpoints.h"
#include "jabber/types/Jid.h"
#include "platform/AutoStart.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace
{

const QString AutoStartName = QStringLiteral("TessalineMessenger");

QString withoutTrailingSlash(QString path)
{
    // The size test keeps the root folder "/" from becoming an empty path. One slash goes at most:
    // "/data/" becomes "/data".
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString ensureFolder(const QString &path)
{
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

void showUrlError()
{
    showCriticalNotice(nullptr, makeCaption(QCoreApplication::translate("SystemServices", "URL error")),
        QCoreApplication::translate("SystemServices",
            "Unable to open the URL. Ensure that you have a web "
            "browser installed."));
}

QString &homeNetworkName()
{
    // Built on the first call and handed out by reference, so setHomeNetworkName() writes the same
    // string that networkTable() reads.
    static QString name;
    return name;
}

} // namespace

void setCurrentDirToExe()
{
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

QString appPath()
{
    return QStringLiteral(".");
}

QString dataDir()
{
    QString base = QString::fromLocal8Bit(qgetenv("TLM_DATA_DIR"));
    // An unset variable and an empty one both arrive here as an empty string and select the
    // default folder.
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tlm");
    return ensureFolder(withoutTrailingSlash(base));
}

QString downloadsDir()
{
    return ensureFolder(dataDir() + QStringLiteral("/Downloads"));
}

QString loadSearchTemplate()
{
    QFile file(QStringLiteral("search.tpl"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromLatin1(file.readAll());
}

void launchUrl(const QString &address)
{
    static const QStringList allowed = {
        QStringLiteral("http"),
        QStringLiteral("https"),
        QStringLiteral("ftp"),
        QStringLiteral("news"),
        QStringLiteral("mailto"),
    };
    const QUrl url(address, QUrl::TolerantMode);
    // The checks run left to right, so the desktop never sees an address whose scheme is not
    // listed. An address without a scheme has an empty one and is refused too.
    if (!url.isValid() || !allowed.contains(url.scheme().toLower()) || !Platform::openUrl(url))
        showUrlError();
}

void launchLocalFile(const QString &path)
{
    if (!QFileInfo::exists(path)
        || !Platform::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
        showUrlError();
}

void showHelp(const QString &page)
{
    // Pages are the client's own fixed names; a name with a folder part is
    // not one of them.
    if (page.isEmpty() || page.contains(QLatin1Char('/')) || page.contains(QLatin1Char('\\'))) {
        showUrlError();
        return;
    }
    launchLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + page);
}

bool isAutoStart()
{
    return Platform::isAutoStartEnabled(AutoStartName);
}

bool setAutoStart(bool on)
{
    return Platform::setAutoStartEnabled(AutoStartName, on, QCoreApplication::applicationFilePath());
}

QList<NetworkRow> networkTable()
{
    return {
        { homeNetworkName(), Endpoints::homeDomain() },
        { QStringLiteral("America Online (AIM)"), QStringLiteral("aol") },
        { QStringLiteral("Mirabilis (ICQ)"), QStringLiteral("icq") },
        { QStringLiteral("Microsoft (MSN)"), QStringLiteral("msn") },
        { QStringLiteral("Yahoo (YIM)"), QStringLiteral("yahoo") },
    };
}

void setHomeNetworkName(const QString &name)
{
    homeNetworkName() = name;
}

QString networkName(const QString &address)
{
    // The table is rebuilt for each lookup, so a changed home name shows at once. The host
    // comparison is case-sensitive, and the first matching row wins.
    const QString host = Jid(address).host();
    for (const NetworkRow &row : networkTable()) {
        if (row.host == host)
            return row.displayName;
    }
    return QString();
}
