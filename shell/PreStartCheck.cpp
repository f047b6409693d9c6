#include "shell/PreStartCheck.h"

#include "Common/CAppConfig.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "skin/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace
{

QImage &iconSlot()
{
    static QImage icon;
    return icon;
}

} // namespace

const QImage &appIcon()
{
    return iconSlot();
}

bool preStartCheck()
{
    CAppConfig &config = CAppConfig::instance();
    config.strAppDir = appPath();
    config.strDataDir = dataDir();
    config.strProfilesDir = config.strDataDir + QStringLiteral("/profiles");
    if (!QFileInfo(config.strProfilesDir).isDir())
        QDir(config.strDataDir).mkdir(QStringLiteral("profiles"));

    iconSlot() = loadSkinIcon(QStringLiteral("icon_48"));
    loadStatusImageTable();

    bool complete = !iconSlot().isNull();
    for (int status = 0; status < 5; ++status)
        complete = complete && !statusTableImage(QStringLiteral("trans"), status).isNull();
    if (!complete)
        Dialogs::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Incorrect Data"));
    return complete;
}
