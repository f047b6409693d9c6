/*
 * Opens addresses through a replaceable function, or through QDesktopServices while none is set,
 * and names the system by Qt's product name, with a fallback when that is empty.
 */
#include "platform/Desktop.h"

#include <QDesktopServices>
#include <QSysInfo>

namespace
{
Platform::UrlOpener &opener()
{
    static Platform::UrlOpener fn;
    return fn;
}
} // namespace

namespace Platform
{

bool openUrl(const QUrl &url)
{
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(UrlOpener fn)
{
    opener() = std::move(fn);
}

QString osName()
{
    const QString name = QSysInfo::prettyProductName();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

} // namespace Platform
