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
class CCoBrandInfo
{
public:
    using VersionCallback = void (*)(bool updateAvailable, void *user);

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
    bool Load();
    bool Load(const QString &filePath);

    QString coBrandId = QStringLiteral("1");
    QString coBrandName;
    QString version = QStringLiteral("100"); // compared as a floating number
    QString adsId;                           // the web-search feed's affiliate number
    bool noBanner = false;

    void *userData = nullptr;
    VersionCallback versionCallback = nullptr;
    CZelHTTPDownload::Callback updateCallback = nullptr;
    CZelHTTPDownload versionDownload;
    CZelHTTPDownload updateDownload;

private:
    void take(const QByteArray &text);
};
