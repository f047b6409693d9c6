#pragma once

#include <QString>

#include "shell/web/CZelHTTPDownload.h"

// The brand settings of this build of the client, from co-brand.ini beside
// the program: the brand's ID (sent to every web service), name, version and
// advertising ID, the banner switch, and overrides of the default Jabber
// server and of the other configured endpoints. It also holds the two
// downloads of the version check and the update.
//
// co-brand.ini is key-value text (see AdsText.h), e.g.
//     ~~Co-brand ID~7
//     ~~Co-brand Name~Example
//     ~~Version~105
//     ~~Ads-id~1234
//     ~~NoBanner~0
//     ~~Server~jabber.example.com
//     ~~Port~5222
// and, for the other endpoints, "Home domain", "Directory host", "Web base",
// "Search feed", "ICQ host", "ICQ port", "AIM host", "AIM port", "MSN host",
// "MSN port", "Yahoo host", "Yahoo port", "Yahoo salt", "File server port"
// and "Update key". Environment variables still win over all of them.
//
// The version check asks the version service for the newest version; the
// update downloads the package's signature and then the package, and only a
// package whose signature checks out against the configured update key is
// written (update.zip in the data folder) and may be installed.
class CCoBrandInfo
{
public:
    using VersionCallback = void (*)(bool updateAvailable, void *user);

    // Why the last InstallUpdate() returned false.
    enum class UpdateFailure {
        None,
        NotVerified, // no complete package whose signature checked out
        NotInstalled, // verified, but not written, extracted or started
    };

    // The one member of a package that is extracted and started.
    static constexpr const char *UpdaterName = "Update.exe";
    static QString updatePackagePath(); // update.zip in the data folder
    static QString updaterFolder(); // the folder the updater runs in

    // The program-wide instance, created on first use.
    static CCoBrandInfo &instance();
    // The path of co-brand.ini in the program folder.
    static QString brandFilePath();

    CCoBrandInfo();
    CCoBrandInfo(const CCoBrandInfo &) = delete;
    CCoBrandInfo &operator=(const CCoBrandInfo &) = delete;

    // Reads co-brand.ini from the program folder, or the given file; false
    // when it cannot be read, which leaves every default in place. Either
    // way the home network's display name becomes coBrandName.
    [[nodiscard]] bool Load();
    [[nodiscard]] bool Load(const QString &filePath);

    // Asks the version service; the callback gets, once the reply is in,
    // whether the service's version is above the local one.
    void CheckVersion(VersionCallback callback, void *user);
    // Downloads the signature and then the package; the callback sees the
    // package's progress and completion records, with `user` as their user.
    void DownloadUpdate(CZelHTTPDownload::Callback callback, void *user);
    // Drops the signature's and the package's downloads; the callback hears
    // nothing more and nothing is kept.
    void CancelUpdate();
    // Extracts and starts the updater of the package DownloadUpdate has
    // verified and written; true when the updater runs.
    [[nodiscard]] bool InstallUpdate();
    UpdateFailure updateFailure() const { return m_updateFailure; }

    static void OnVersionReply(HTTPDownloadInfo *info);
    static void OnUpdateData(HTTPDownloadInfo *info);

    QString coBrandId = QStringLiteral("1");
    QString coBrandName;
    QString version = QStringLiteral("100"); // compared as a floating number
    QString adsId; // the web-search feed's affiliate number
    bool noBanner = false;

    void *userData = nullptr;
    VersionCallback versionCallback = nullptr;
    CZelHTTPDownload::Callback updateCallback = nullptr;
    CZelHTTPDownload versionDownload;
    CZelHTTPDownload updateDownload;
    CZelHTTPDownload signatureDownload;

private:
    enum class PackageState { None, Refused, WriteFailed, Written };

    static void OnSignatureReply(HTTPDownloadInfo *info);
    void takePackage(const HTTPDownloadInfo &info);
    void take(const QByteArray &text);

    QByteArray m_signature; // the signature reply of the running update
    PackageState m_package = PackageState::None;
    UpdateFailure m_updateFailure = UpdateFailure::None;
};
