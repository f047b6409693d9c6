#pragma once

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

// Where the program-wide proxy settings are published for every new socket
// to copy (CAppConfig publishes its own); null until they are.
namespace ProxyPublication
{
const CProxySettings *published();
void publish(const CProxySettings *settings);
} // namespace ProxyPublication
