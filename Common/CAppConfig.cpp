/*
 * Loads and saves the proxy settings as XML in the data folder, while the password goes through a
 * credential store keyed by the file's absolute path and a purpose word. Loading fills the
 * singleton's defaultproxy, asks the store only when the file held no password, then publishes
 * that same object. strDataDir must be set before either call, since the path and the scope both
 * derive from it.
 */
#include "Common/CAppConfig.h"

#include "Common/base/ProxyPublication.h"
#include "Common/base/SettingsXml.h"

#include <QFile>
#include <QFileInfo>

namespace
{
const QString ProxyPurpose = QStringLiteral("proxy");

// The credential scope of the program-wide settings.
QString configScope()
{
    // Made absolute, so a relative data folder still gives a scope naming one file; moving the
    // folder changes the scope.
    return QFileInfo(CAppConfig::configFilePath()).absoluteFilePath();
}

// False for an unreadable document or a foreign root element, with both arguments untouched. A
// missing proxy element still counts as success and leaves proxy as it was.
[[nodiscard]] bool readConfigFile(CProxySettings &proxy, bool &passwordInFile)
{
    QDomDocument doc;
    if (!readSettingsDocument(CAppConfig::configFilePath(), doc))
        return false;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("tlmconf"))
        return false;
    const QDomElement proxyElement = findChildElement(
        findChildElement(root, QStringLiteral("firewall")), QStringLiteral("defaultproxy"));
    if (!proxyElement.isNull()) {
        readIntChild(proxyElement, QStringLiteral("nProxyType"), proxy.nProxyType);
        readStringChild(proxyElement, QStringLiteral("strProxyHost"), proxy.strProxyHost);
        readIntChild(proxyElement, QStringLiteral("nProxyPort"), proxy.nProxyPort);
        readStringChild(proxyElement, QStringLiteral("strUsername"), proxy.strUsername);
        readStringChild(proxyElement, QStringLiteral("strPassword"), proxy.strPassword);
        readBoolChild(proxyElement, QStringLiteral("bUserSocks5Pwd"), proxy.bUserSocks5Pwd);
    }
    // An empty password element counts as none, which sends loadConfig to the credential store.
    passwordInFile = !proxy.strPassword.isEmpty();
    return true;
}

} // namespace

CAppConfig &CAppConfig::instance()
{
    static CAppConfig config;
    return config;
}

const CProxySettings *CAppConfig::publishedProxy()
{
    return ProxyPublication::published();
}

void CAppConfig::publishProxy()
{
    ProxyPublication::publish(&instance().defaultproxy);
}

QString CAppConfig::configFilePath()
{
    return instance().strDataDir + QStringLiteral("/config.dat");
}

bool CAppConfig::loadConfig()
{
    CAppConfig &config = instance();
    // A save that a kill interrupted left its temporary beside the file.
    removeStaleSaveFiles(configFilePath());
    bool passwordInFile = false;
    const bool ok = readConfigFile(config.defaultproxy, passwordInFile);
    // A password read from the file wins over the stored one; after a failed read the store is not
    // asked.
    if (ok && !passwordInFile)
        config.defaultproxy.strPassword = config.m_credentials.fetch(configScope(), ProxyPurpose);
    publishProxy();
    return ok;
}

bool CAppConfig::saveConfig(QString *reason)
{
    CAppConfig &config = instance();
    const CProxySettings &proxy = config.defaultproxy;
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("tlmconf"));
    doc.appendChild(root);
    QDomElement firewall = doc.createElement(QStringLiteral("firewall"));
    root.appendChild(firewall);
    QDomElement element = doc.createElement(QStringLiteral("defaultproxy"));
    firewall.appendChild(element);
    element.appendChild(makeIntElement(doc, QStringLiteral("nProxyType"), proxy.nProxyType));
    element.appendChild(makeTextElement(doc, QStringLiteral("strProxyHost"), proxy.strProxyHost));
    element.appendChild(makeIntElement(doc, QStringLiteral("nProxyPort"), proxy.nProxyPort));
    element.appendChild(makeTextElement(doc, QStringLiteral("strUsername"), proxy.strUsername));
    // Left empty, so the next load takes the password from the store.
    element.appendChild(makeTextElement(doc, QStringLiteral("strPassword"), QString()));
    element.appendChild(makeBoolElement(doc, QStringLiteral("bUserSocks5Pwd"), proxy.bUserSocks5Pwd));
    // The file goes first: if it cannot be written, the store keeps its old password.
    if (!writeFileSafely(configFilePath(), settingsDocumentBytes(doc), reason))
        return false;
    // A keyring that cannot be reached is reported by the store itself; the
    // file is saved all the same.
    (void)config.m_credentials.store(configScope(), ProxyPurpose, proxy.strPassword);
    return true;
}
