/*
 * Reads a brand's key-value file into fields and endpoint overrides, and carries an update from
 * the version check to the start of the updater. The downloads report to static callbacks, which
 * get the object back from the user pointer. For an update the signature is fetched first, and its
 * reply starts the package download; the finished package is verified in memory, then written to
 * disk. The package state records how far that came, and installing goes ahead only from the
 * written state. The version check and the update share one user pointer, the one given last.
 */
#include "shell/web/CCoBrandInfo.h"

#include <QFile>

#include <cmath>

#include "Common/SystemServices.h"
#include "Common/base/DebugLog.h"
#include "Common/base/SettingsXml.h"
#include "Common/config/Endpoints.h"
#include "platform/Updater.h"
#include "shell/web/AdsText.h"
#include "shell/web/UpdateSignature.h"
#include "shell/web/WebServices.h"

namespace
{

// Pairs a key of the brand file with the endpoint it overrides. take() loops over the table, so
// another movable endpoint needs only a new row.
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

// A version as a floating number; 0 when it is none (or not finite).
double versionNumber(const QString &version)
{
    bool ok = false;
    const double value = version.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// The whole body arrived: the reply said how long it is (or the server
// ended it by closing) and all of it came. An empty body is never whole.
// The package's download may take the usual limit and as long again as its
// size needs at this rate (the largest package's until a length is
// announced): a slow line still gets it, a dripping server does not keep the
// update window for ever.
constexpr qint64 UpdateMinBytesPerSecond = 32 * 1024;

// The division drops the remainder: a package of 3,276,800 bytes adds 100 seconds to the default
// limit, and one below 32,768 bytes adds nothing.
std::chrono::milliseconds updateTimeLimit(qint64 size)
{
    return CZelHTTPDownload::DefaultTimeLimit + std::chrono::seconds(size / UpdateMinBytesPerSecond);
}

bool isComplete(const HTTPDownloadInfo &info)
{
    return info.received > 0 && info.received == info.total;
}

// Makes a copy of the received bytes, so a kept result such as the signature does not depend on
// the download's buffer. Without data the result is empty.
QByteArray body(const HTTPDownloadInfo &info)
{
    return info.data ? QByteArray(info.data, qsizetype(info.received)) : QByteArray();
}

void logUpdate(const QString &line)
{
    debugLog(DebugHighLevel, QStringLiteral("CCoBrandInfo: ") + line + QLatin1Char('\n'));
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

QString CCoBrandInfo::updatePackagePath()
{
    return dataDir() + QStringLiteral("/update.zip");
}

QString CCoBrandInfo::updaterFolder()
{
    return dataDir() + QStringLiteral("/update");
}

CCoBrandInfo::CCoBrandInfo() = default;

bool CCoBrandInfo::Load()
{
    return Load(brandFilePath());
}

// When the file cannot be opened the fields keep their values, and the home network name is still
// set from the current brand name. The result tells only whether the file opened, not whether it
// held any known key.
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

// A missing key empties its text field, but a missing or empty endpoint value leaves that endpoint
// as it was.
void CCoBrandInfo::take(const QByteArray &contents)
{
    coBrandId = text(GetAdsValue(contents, "Co-brand ID"));
    coBrandName = text(GetAdsValue(contents, "Co-brand Name"));
    version = text(GetAdsValue(contents, "Version"));
    adsId = text(GetAdsValue(contents, "Ads-id"));
    // "1" turns the banner off; a missing key or a value without a leading number reads as 0 and
    // keeps it.
    noBanner = leadingNumber(GetAdsValue(contents, "NoBanner")) != 0;

    const QByteArray server = GetAdsValue(contents, "Server");
    if (!server.isEmpty())
        Endpoints::setOverride(Endpoints::Key::ServerHost, text(server), Endpoints::Source::Brand);
    // Zero, negative and too large numbers are ignored. As leadingNumber() saturates, a very long
    // number stays above 65535 instead of wrapping into the range. The override is built from the
    // parsed number, so "5222 x" is stored as "5222".
    const int port = leadingNumber(GetAdsValue(contents, "Port"));
    if (port > 0 && port <= 65535)
        Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(port), Endpoints::Source::Brand);

    for (const EndpointKey &endpoint : endpointKeys) {
        const QByteArray value = GetAdsValue(contents, endpoint.name);
        if (!value.isEmpty())
            Endpoints::setOverride(endpoint.key, text(value), Endpoints::Source::Brand);
    }
}

// The callback and its pointer are stored before the download starts, so they are in place
// whenever the reply comes.
void CCoBrandInfo::CheckVersion(VersionCallback callback, void *user)
{
    versionCallback = callback;
    userData = user;
    versionDownload.SetCallback(&CCoBrandInfo::OnVersionReply, this);
    versionDownload.setMaxSize(WebServices::ShortReplyMax);
    versionDownload.Download(WebServices::versionUrl(coBrandId));
}

// Progress reports are skipped; the answer goes out once, on completion. With local version "2.5",
// a reply of "2.6" reports an update, while an empty reply counts as 0 and reports none. An unset
// local version is 0 too, so a positive remote number is newer.
void CCoBrandInfo::OnVersionReply(HTTPDownloadInfo *info)
{
    if (!info->completed)
        return;
    auto *brand = static_cast<CCoBrandInfo *>(info->user);
    const double remote = versionNumber(QString::fromLatin1(body(*info)));
    const double local = versionNumber(brand->version);
    if (brand->versionCallback)
        brand->versionCallback(local < remote, brand->userData);
}

// Forgets the signature and package state of an earlier attempt first, so InstallUpdate() cannot
// act on them. The signature has to come before the package, because takePackage() checks against
// it as soon as the package is complete.
void CCoBrandInfo::DownloadUpdate(CZelHTTPDownload::Callback callback, void *user)
{
    updateCallback = callback;
    userData = user;
    m_signature.clear();
    m_package = PackageState::None;
    // Stays detached until OnSignatureReply() attaches the callback again for this attempt.
    updateDownload.SetCallback(nullptr, nullptr);
    signatureDownload.SetCallback(&CCoBrandInfo::OnSignatureReply, this);
    signatureDownload.setMaxSize(WebServices::ShortReplyMax);
    signatureDownload.Download(WebServices::updateSignatureUrl(coBrandId));
}

void CCoBrandInfo::OnSignatureReply(HTTPDownloadInfo *info)
{
    if (!info->completed)
        return;
    auto *brand = static_cast<CCoBrandInfo *>(info->user);
    // A cut or failed reply is no signature; the package is still fetched,
    // so that the user hears about the download as a whole.
    brand->m_signature = isComplete(*info) ? body(*info) : QByteArray();
    brand->updateDownload.SetCallback(&CCoBrandInfo::OnUpdateData, brand);
    brand->updateDownload.setMaxSize(WebServices::UpdatePackageMax);
    brand->updateDownload.setTimeLimit(updateTimeLimit(WebServices::UpdatePackageMax));
    brand->updateDownload.Download(WebServices::updatePackageUrl(brand->coBrandId));
}

// Runs for progress as well as for the end. The package is checked and written before the caller's
// callback, so a caller that sees the download completed finds the package state settled and may
// install.
void CCoBrandInfo::OnUpdateData(HTTPDownloadInfo *info)
{
    auto *brand = static_cast<CCoBrandInfo *>(info->user);
    if (!info->completed && info->total > 0)
        brand->updateDownload.setTimeLimit(updateTimeLimit(info->total));
    if (info->completed)
        brand->takePackage(*info);
    if (brand->updateCallback) {
        // The caller must get its own pointer, while the original record keeps pointing to this
        // object; so the change is made in a copy.
        HTTPDownloadInfo copy = *info;
        copy.user = brand->userData;
        brand->updateCallback(&copy);
    }
}

// Each early return leaves the state that tells why: None for an incomplete download, Refused for
// a signature mismatch, WriteFailed for a disk error. A refused package is not written to the
// disk.
void CCoBrandInfo::takePackage(const HTTPDownloadInfo &info)
{
    m_package = PackageState::None;
    if (!isComplete(info))
        return;
    const QByteArray package = body(info);
    if (!UpdateSignature().verify(package, m_signature)) {
        m_package = PackageState::Refused;
        logUpdate(QStringLiteral("the update package's signature does not check out; it is not kept"));
        return;
    }
    QString reason;
    if (!writeFileSafely(updatePackagePath(), package, &reason)) {
        m_package = PackageState::WriteFailed;
        logUpdate(QStringLiteral("cannot write %1: %2").arg(updatePackagePath(), reason));
        return;
    }
    m_package = PackageState::Written;
}

// Either stage may be under way, so both downloads are aborted. Afterwards InstallUpdate() fails
// until a new download has been written; a version check under way is not touched.
void CCoBrandInfo::CancelUpdate()
{
    signatureDownload.Abort();
    updateDownload.Abort();
    updateCallback = nullptr;
    m_signature.clear();
    m_package = PackageState::None;
}

// True means that the updater was started, not that the update is finished. On false,
// m_updateFailure holds the reason.
bool CCoBrandInfo::InstallUpdate()
{
    if (m_package != PackageState::Written) {
        // A package that could not be written had already passed the signature check, so it counts
        // as not installed; a refused or incomplete one counts as not verified.
        m_updateFailure = m_package == PackageState::WriteFailed ? UpdateFailure::NotInstalled
                                                                 : UpdateFailure::NotVerified;
        return false;
    }
    // The file is checked once more as it lies on disk, since unzip reads it
    // from there.
    QFile file(updatePackagePath());
    // Uses the signature kept from the download, which therefore has to stay in memory until here.
    if (!file.open(QIODevice::ReadOnly) || !UpdateSignature().verify(file.readAll(), m_signature)) {
        m_updateFailure = UpdateFailure::NotVerified;
        logUpdate(QStringLiteral("%1 no longer checks out").arg(updatePackagePath()));
        return false;
    }
    // Closed before the updater starts, so that this object no longer holds the package open while
    // the updater uses it.
    file.close();
    QString why;
    if (!Platform::startUpdater(
            updatePackagePath(), updaterFolder(), QString::fromLatin1(UpdaterName), why)) {
        m_updateFailure = UpdateFailure::NotInstalled;
        logUpdate(QStringLiteral("the update was not installed: ") + why);
        return false;
    }
    m_updateFailure = UpdateFailure::None;
    logUpdate(QStringLiteral("the updater runs"));
    return true;
}
