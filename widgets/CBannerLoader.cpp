#include "widgets/CBannerLoader.h"

#include "shell/web/AdsText.h"
#include "shell/web/CCoBrandInfo.h"
#include "shell/web/WebServices.h"

namespace
{

// Reads the number at pos after blanks, as C's scanf reads %d (integer) or
// %f: the longest prefix of digits with an optional sign and, for %f, a
// fraction and an exponent, parsed in the C locale. False when there is none.
[[nodiscard]] bool readNumber(const QByteArray &text, qsizetype &pos, double &out, bool integer)
{
    while (pos < text.size() && (text.at(pos) == ' ' || text.at(pos) == '\t' || text.at(pos) == '\r'))
        ++pos;
    const qsizetype start = pos;
    qsizetype i = pos;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text.at(i) >= '0' && text.at(i) <= '9')
            ++i;
        return i > from;
    };
    if (i < text.size() && (text.at(i) == '+' || text.at(i) == '-'))
        ++i;
    bool any = digits();
    if (integer) {
        if (!any)
            return false;
        out = text.mid(start, i - start).toDouble();
        pos = i;
        return true;
    }
    if (i < text.size() && text.at(i) == '.') {
        ++i;
        any = digits() || any;
    }
    if (!any)
        return false;
    if (i < text.size() && (text.at(i) == 'e' || text.at(i) == 'E')) {
        qsizetype exponent = i + 1;
        if (exponent < text.size() && (text.at(exponent) == '+' || text.at(exponent) == '-'))
            ++exponent;
        const qsizetype mantissaEnd = i;
        i = exponent;
        if (!digits())
            i = mantissaEnd;
    }
    bool ok = false;
    out = text.mid(start, i - start).toDouble(&ok);
    pos = i;
    return ok;
}

} // namespace

CBannerLoader::CBannerLoader() = default;

CBannerLoader::~CBannerLoader()
{
    releaseImageDownload();
}

bool CBannerLoader::RequestBanners()
{
    if (CCoBrandInfo::instance().noBanner)
        return false;
    listDownload.SetCallback(&CBannerLoader::OnAdsReply, this);
    listDownload.setMaxSize(WebServices::BannerListMax);
    listDownload.Download(WebServices::adsListUrl(CCoBrandInfo::instance().coBrandId, lastId));
    return true;
}

BannerSet CBannerLoader::ParseAdsReply(const QByteArray &text, QString *replyId)
{
    BannerSet set;
    if (replyId)
        *replyId = QString::fromUtf8(GetAdsValue(text, "ID"));

    // "settings:next:refresh:boss", e.g. "1:2.5:30:20".
    QByteArray settings = GetAdsValue(text, "Settings");
    settings.replace(':', ' ');
    qsizetype pos = 0;
    double values[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < 4; ++i) {
        if (!readNumber(settings, pos, values[i], i == 0))
            break;
    }
    set.settingsValue = int(qBound(-2147483647.0, values[0], 2147483647.0));
    set.nextMinutes = float(values[1]);
    set.refreshMinutes = float(values[2]);
    set.bossPercent = float(values[3]);

    // A record runs from its start to the end of its Banner_boss line, so each
    // record's Banner_boss line comes after its other three. Its keys are
    // looked up in the record alone: a key it lacks costs no scan of the
    // rest of a long reply.
    qsizetype recordStart = 0;
    for (;;) {
        const qsizetype boss = text.indexOf("~~Banner_boss~", recordStart);
        const qsizetype lineEnd = boss < 0 ? -1 : text.indexOf('\n', boss);
        const qsizetype recordEnd = lineEnd < 0 ? text.size() : lineEnd + 1;
        const QByteArray record = text.mid(recordStart, recordEnd - recordStart);
        BannerInfo banner;
        banner.url = GetAdsValue(record, "Banner_url");
        banner.name = GetAdsValue(record, "Banner_name");
        banner.boss = leadingNumber(GetAdsValue(record, "Banner_boss")) != 0;
        banner.imageUrl = WebServices::bannerImageUrl(GetAdsValue(record, "Banner_id"));
        if (!banner.url.isEmpty())
            set.banners.append(banner);
        if (boss < 0)
            break;
        recordStart = recordEnd;
    }
    return set;
}

void CBannerLoader::OnAdsReply(HTTPDownloadInfo *info)
{
    auto *self = static_cast<CBannerLoader *>(info->user);
    if (!info->completed) {
        self->fresh = BannerSet();
    } else {
        const QByteArray text = info->data ? QByteArray(info->data, qsizetype(info->received)) : QByteArray();
        self->fresh = ParseAdsReply(text, &self->lastId);
    }
    self->imageIndex = 0;
    HTTPDownloadInfo start;
    start.received = -1;
    start.user = self;
    OnImageData(&start);
}

void CBannerLoader::OnImageData(HTTPDownloadInfo *info)
{
    auto *self = static_cast<CBannerLoader *>(info->user);
    const bool isStart = !info->completed && info->received == -1;
    if (!isStart && !info->completed)
        return;
    const int count = int(self->fresh.banners.size());
    if (info->completed && self->imageIndex < count) {
        // A cut-off image is as good as none.
        if (info->data && info->received == info->total)
            self->fresh.banners[self->imageIndex].data = QByteArray(info->data, qsizetype(info->received));
        ++self->imageIndex;
    }
    self->releaseImageDownload();
    if (self->imageIndex < count) {
        self->imageDownload = new CZelHTTPDownload;
        self->imageDownload->SetCallback(&CBannerLoader::OnImageData, self);
        self->imageDownload->setMaxSize(WebServices::BannerImageMax);
        self->imageDownload->Download(self->fresh.banners.at(self->imageIndex).imageUrl);
    }
    if (self->callback && self->imageIndex == count)
        self->callback(&self->fresh, self->userData);
}

void CBannerLoader::releaseImageDownload()
{
    if (!imageDownload)
        return;
    // This may run inside the download's own callback: it goes once control
    // is back in the event loop, and reports nothing more until then.
    imageDownload->SetCallback(nullptr, nullptr);
    imageDownload->deleteLater();
    imageDownload = nullptr;
}
