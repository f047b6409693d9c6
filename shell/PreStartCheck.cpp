/*
 * Prepares the configured folders and start-up images, and reports any missing image through a
 * single error box.
 */
#include "shell/PreStartCheck.h"

#include "Common/CAppConfig.h"
#include "Common/StatusUtils.h"
#include "Common/SystemServices.h"
#include "skin/Dialogs.h"

#include <QDir>
#include <QFileInfo>

bool preStartCheck()
{
    CAppConfig &config = CAppConfig::instance();
    config.strAppDir = appPath();
    config.strDataDir = dataDir();
    config.strProfilesDir = config.strDataDir + QStringLiteral("/profiles");
    // mkdir makes one level only, so the data folder itself must already exist.
    if (!QFileInfo(config.strProfilesDir).isDir())
        QDir(config.strDataDir).mkdir(QStringLiteral("profiles"));

    loadAppIcon();
    loadStatusImageTable();

    bool complete = !appIcon().isNull();
    // Once one image is missing, complete stays false and the remaining lookups are skipped.
    for (int status = 0; status < 5; ++status)
        complete = complete && !statusTableImage(QStringLiteral("trans"), status).isNull();
    if (!complete)
        Dialogs::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Incorrect Data"));
    return complete;
}
