#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// One advertising banner of the banner service.
struct BannerInfo {
    QByteArray imageUrl; // the image request built from the banner's ID
    QByteArray url; // click target: a web address or a word to search for
    QByteArray name; // shown as plain-text tooltip
    bool boss = false;
    QByteArray data; // the image bytes; empty while not fetched or when that failed
};

// The result of one banner download, as handed to the owner.
struct BannerSet {
    // Owners run their timers only for periods in (0, MaxPeriodMinutes].
    static constexpr float MaxPeriodMinutes = 24 * 60;

    QVector<BannerInfo> banners;
    int settingsValue = 0; // sent by the service, not used
    float nextMinutes = 0; // rotation period
    float refreshMinutes = 0; // period after which a new set is fetched
    float bossPercent = 0; // share of boss banners in percent

    // A set worth showing: at least one banner, and both periods above 0
    // and at most one day.
    bool isAcceptable() const;
};

// The rotation through a banner set, mixing boss and other banners by the
// set's percentage.
class CBannerList
{
public:
    void assign(const BannerSet &set);
    // Picks the next banner of the kind whose share is behind.
    void selectNext();
    void Next() { selectNext(); }
    void clear();

    int count() const { return int(banners.size()); }
    // The banner at index; an empty banner when there is none.
    const BannerInfo &at(int index) const;
    QString currentUrl() const;
    QString currentName() const;

    int current = 0;
    int bossCursor = -1;
    int otherCursor = -1;
    int bossShown = 0;
    int otherShown = 0;

    QVector<BannerInfo> banners;
    int settingsValue = 0;
    float nextMinutes = 0;
    float refreshMinutes = 0;
    float bossPercent = 0;
};
