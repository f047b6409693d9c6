#pragma once

#include "Common/CredentialStore.h"
#include "Common/base/ProxyPublication.h"
#include "Common/base/SystemFacts.h"

#include <QString>

// The one program-wide settings object.
class CAppConfig
{
public:
    QString strAppDir;
    QString strDataDir;
    QString strProfilesDir;
    CProxySettings defaultproxy;

    // Program-wide values kept beside the folders: the two-letter product
    // name that prefixes captions and names the client in version replies,
    // the profile in use and the password typed at logon (session only).
    static QString shortProductName() { return ::shortProductName(); }
    QString currentProfile;
    QString logonPassword;
    // Open the last profile without the logon screen; while it is set the
    // profile's stored password is used instead of logonPassword.
    bool autoOpen = false;

    static CAppConfig &instance();
    // The settings every new socket copies; null only before start-up
    // published them.
    static const CProxySettings *publishedProxy();
    static void publishProxy();

    // config.dat in the data folder holds the proxy settings; its password
    // element is always written empty, the password itself lives in the
    // credential store. loadConfig publishes the proxy settings whatever
    // the file held, so a proxy set later in the run is used at once.
    static QString configFilePath();
    [[nodiscard]] static bool loadConfig();
    [[nodiscard]] static bool saveConfig(QString *reason = nullptr);

private:
    CCredentialCache m_credentials;
};
