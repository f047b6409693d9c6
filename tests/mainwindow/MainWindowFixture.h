#pragma once

// What the main window tests share: the shipped default skin with its icon
// set, a private data folder with a profiles folder, a new profile's
// preferences, and no banner requests.

#include "Common/CAppConfig.h"
#include "Common/Options.h"
#include "Common/StatusUtils.h"
#include "mainwindow/CMainWindow.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/skin/DefaultSkin.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

struct MainWindowEnvironment {
    DefaultSkin skin;
    QTemporaryDir data;

    MainWindowEnvironment()
    {
        CAppConfig::instance().strDataDir = data.path();
        CAppConfig::instance().strProfilesDir = QDir(data.path()).filePath(QStringLiteral("profiles"));
        QDir().mkpath(CAppConfig::instance().strProfilesDir);
        // Nothing a test does leaves the machine: the banner service is never asked.
        CCoBrandInfo::instance().noBanner = true;
        loadStatusImageTable();
        if (!loadIconSet())
            qCritical("MainWindowEnvironment: the default skin has no event icons");
    }
    ~MainWindowEnvironment() { freeIconSet(); }

    // Called before each test; Qt's warnings of a wiring fault fail it.
    static void resetOptions()
    {
        failOnQtWarnings();
        Options::global() = Options();
        Options::global().reset();
    }
};

inline std::unique_ptr<CMainWindow> newMainWindow(bool alwaysOnTop = false)
{
    return std::make_unique<CMainWindow>("main_window", alwaysOnTop, nullptr, "tlmmain");
}
