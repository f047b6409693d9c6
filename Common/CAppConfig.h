#pragma once

#include "Common/CredentialStore.h"

#include <QHostAddress>
#include <QString>

// Proxy used by every outgoing connection; each socket copies the published
// settings when it is created.
struct CProxySettings {
    QString strProxyHost;
    int nProxyPort = 1080;
    int nProxyType = 0; // 0 direct, 1 SOCKS4, 2 SOCKS5
    bool bUserSocks5Pwd = false;
    QString strUsername;
    QString strPassword; // held in memory only, never written to a file
    QHostAddress address; // filled by a socket's own copy
};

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
    static QString shortProductName() { return QStringLiteral("TL"); }
    QString currentProfile;
    QString logonPassword;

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
    static bool loadConfig();
    static bool saveConfig();

private:
    CCredentialCache m_credentials;
};
