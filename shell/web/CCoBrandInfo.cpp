#include "shell/web/CCoBrandInfo.h"

#include <QFile>

#include "Common/SystemServices.h"
#include "Common/config/Endpoints.h"
#include "shell/web/AdsText.h"

namespace
{

struct EndpointKey {
    const char *name;
    Endpoints::Key key;
};

// co-brand.ini names of the endpoints a brand may move besides the server.
constexpr EndpointKey endpointKeys[] = {
    { "Home domain", Endpoints::Key::HomeDomain },
    { "Directory host", Endpoints::Key::DirectoryHost },
    { "Web base", Endpoints::Key::WebBase },
    { "Search feed", Endpoints::Key::SearchFeed },
    { "ICQ host", Endpoints::Key::IcqHost },
    { "ICQ port", Endpoints::Key::IcqPort },
    { "AIM host", Endpoints::Key::AimHost },
    { "AIM port", Endpoints::Key::AimPort },
    { "MSN host", Endpoints::Key::MsnHost },
    { "MSN port", Endpoints::Key::MsnPort },
    { "Yahoo host", Endpoints::Key::YahooHost },
    { "Yahoo port", Endpoints::Key::YahooPort },
    { "Yahoo salt", Endpoints::Key::YahooSalt },
    { "File server port", Endpoints::Key::FileServerPort },
    { "Update key", Endpoints::Key::UpdatePublicKey },
};

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace

CCoBrandInfo &CCoBrandInfo::instance()
{
    static CCoBrandInfo brand;
    return brand;
}

QString CCoBrandInfo::brandFilePath()
{
    return appPath() + QStringLiteral("/co-brand.ini");
}

CCoBrandInfo::CCoBrandInfo() = default;

bool CCoBrandInfo::Load()
{
    return Load(brandFilePath());
}

bool CCoBrandInfo::Load(const QString &filePath)
{
    QFile file(filePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened) {
        QByteArray contents = file.readAll();
        // A file written on Windows ends its lines in CR LF.
        contents.replace("\r\n", "\n");
        take(contents);
    }
    setHomeNetworkName(coBrandName);
    return opened;
}

void CCoBrandInfo::take(const QByteArray &contents)
{
    coBrandId = text(GetAdsValue(contents, "Co-brand ID"));
    coBrandName = text(GetAdsValue(contents, "Co-brand Name"));
    version = text(GetAdsValue(contents, "Version"));
    adsId = text(GetAdsValue(contents, "Ads-id"));
    noBanner = leadingNumber(GetAdsValue(contents, "NoBanner")) != 0;

    const QByteArray server = GetAdsValue(contents, "Server");
    if (!server.isEmpty())
        Endpoints::setOverride(Endpoints::Key::ServerHost, text(server), Endpoints::Source::Brand);
    const int port = leadingNumber(GetAdsValue(contents, "Port"));
    if (port > 0 && port <= 65535)
        Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(port), Endpoints::Source::Brand);

    for (const EndpointKey &endpoint : endpointKeys) {
        const QByteArray value = GetAdsValue(contents, endpoint.name);
        if (!value.isEmpty())
            Endpoints::setOverride(endpoint.key, text(value), Endpoints::Source::Brand);
    }
}
