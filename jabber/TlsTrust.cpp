/*
 * Tightens a copy of Qt's default SSL configuration; the default itself is left unchanged.
 */
#include "jabber/TlsTrust.h"

#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"

#include <QSslCertificate>
#include <QSslSocket>

QSslConfiguration verifyingTlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = Endpoints::value(Endpoints::Key::ExtraCaFile);
    if (!extra.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(extra, QSsl::Pem);
        // An empty list is only logged: adding it changes nothing, and peers are still verified
        // against the authorities already in the configuration.
        if (authorities.isEmpty())
            debugLog(DebugXml, QStringLiteral("TLS: no certificate in %1\n").arg(extra));
        configuration.addCaCertificates(authorities);
    }
    return configuration;
}
