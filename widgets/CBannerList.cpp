/*
 * Rotates through a banner set while steering the boss banners towards their wanted percentage.
 * assign copies a set and restarts the rotation; each selectNext picks a kind and moves that
 * kind's own cursor on, leaving the choice in current.
 */
#include "widgets/CBannerList.h"

bool BannerSet::isAcceptable() const
{
    // A NaN period fails the comparison as well.
    const auto inRange = [](float minutes) { return minutes > 0 && minutes <= MaxPeriodMinutes; };
    return !banners.isEmpty() && inRange(nextMinutes) && inRange(refreshMinutes);
}

void CBannerList::assign(const BannerSet &set)
{
    banners = set.banners;
    settingsValue = set.settingsValue;
    nextMinutes = set.nextMinutes;
    refreshMinutes = set.refreshMinutes;
    bossPercent = set.bossPercent;
    // From -1 the first step of either cursor lands on index 0.
    bossCursor = otherCursor = -1;
    bossShown = otherShown = 0;
    current = 0;
    selectNext();
}

void CBannerList::selectNext()
{
    const int shown = bossShown + otherShown;
    // With bossPercent 20 the first turn goes to the others (50 is not below 20), the second to
    // boss (0), and the next boss turn is the seventh, at 1 of 6.
    const float share = shown == 0 ? 50.0f : float(bossShown) * 100.0f / float(shown);
    const bool wantBoss = bossPercent >= 100 || share < bossPercent;
    int &cursor = wantBoss ? bossCursor : otherCursor;
    int &counter = wantBoss ? bossShown : otherShown;
    // The counter grows even when no banner of the wanted kind exists, so
    // the other kind gets its turn next time.
    ++counter;
    const int n = count();
    // One lap at most: a sole banner of its kind is found again, and with none current stays as it
    // was.
    for (int tries = 0; tries < n; ++tries) {
        cursor = cursor + 1 >= n ? 0 : cursor + 1;
        if (banners.at(cursor).boss == wantBoss) {
            current = cursor;
            return;
        }
    }
}

void CBannerList::clear()
{
    *this = CBannerList();
}

const BannerInfo &CBannerList::at(int index) const
{
    // Static, so the returned reference outlives the call.
    static const BannerInfo none;
    return index >= 0 && index < count() ? banners.at(index) : none;
}

QString CBannerList::currentUrl() const
{
    return QString::fromUtf8(at(current).url);
}

QString CBannerList::currentName() const
{
    return QString::fromUtf8(at(current).name);
}
