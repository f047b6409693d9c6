#pragma once

#include <QString>

#include "shell/web/CZelHTTPDownload.h"
#include "widgets/CBannerList.h"

// Fetches the banner list from the banner service, then each banner's image
// one after another, and hands the finished set to its owner (the main
// window, a chat window) through the callback. The owner checks the set
// (BannerSet::isAcceptable), assigns it to `list` and runs the rotation and
// refresh timers itself.
class CBannerLoader
{
public:
    using Callback = void (*)(BannerSet *set, void *user);

    CBannerLoader();
    ~CBannerLoader();
    CBannerLoader(const CBannerLoader &) = delete;
    CBannerLoader &operator=(const CBannerLoader &) = delete;

    // False, requesting nothing, when the brand settings switch banners off.
    bool RequestBanners();

    // The list reply as a set (images not yet fetched) and the reply's ID.
    static BannerSet ParseAdsReply(const QByteArray &text, QString *replyId);

    CZelHTTPDownload listDownload;
    QString lastId; // ID of the previous list reply, sent with the next request
    CBannerList list; // the owner's rotation state
    BannerSet fresh; // the set being built and handed out
    // Set by the owner. The callback also gets empty sets (a failed or
    // unfinished list), which owners ignore.
    Callback callback = nullptr;
    void *userData = nullptr;
    CZelHTTPDownload *imageDownload = nullptr; // owned
    int imageIndex = 0; // the banner whose image is awaited

private:
    static void OnAdsReply(HTTPDownloadInfo *info);
    static void OnImageData(HTTPDownloadInfo *info);
    void releaseImageDownload();
};
