/*
 * Turns the loader's accepted sets into what the banner window shows, paced by two single-shot
 * timers. start() sends the request, the owner's callback passes the reply to take(), and the
 * timers then call the owner's slots, which come back through showNext(), requestSet() or
 * postponeRefresh(). The loader's list is the shared state: take() fills it and the rest read it.
 */
#include "widgets/CBannerRotation.h"

#include <QTimer>

#include <cmath>

#include "widgets/CBannerWindow.h"

CBannerRotation::CBannerRotation(
    CBannerWindow *window, QObject *owner, std::function<void()> onNext, std::function<void()> onRefresh)
    : m_window(window)
    , m_owner(owner)
    , m_onNext(std::move(onNext))
    , m_onRefresh(std::move(onRefresh))
    , m_loader(std::make_unique<CBannerLoader>())
{
}

CBannerRotation::~CBannerRotation() = default;

void CBannerRotation::start(CBannerLoader::Callback callback, void *user)
{
    m_loader->callback = callback;
    m_loader->userData = user;
    m_loader->RequestBanners();
}

bool CBannerRotation::take(const BannerSet &set)
{
    // A period of 0 from the service would spin the timers.
    if (!set.isAcceptable())
        return false;
    // The list must be filled first, because showCurrent() reads it and not the set.
    m_loader->list.assign(set);
    showCurrent();
    // Later sets leave a running rotation tick alone; only the refresh below starts over.
    if (m_awaitsFirstSet) {
        m_awaitsFirstSet = false;
        if (!m_nextTimer)
            m_nextTimer = newTimer(m_onNext);
        m_nextTimer->start(periodMs(set.nextMinutes));
    }
    if (!m_refreshTimer)
        m_refreshTimer = newTimer(m_onRefresh);
    m_refreshTimer->start(periodMs(set.refreshMinutes));
    return true;
}

void CBannerRotation::showCurrent()
{
    const CBannerList &list = m_loader->list;
    m_window->setImage(list.at(list.current).data);
    m_window->setUrl(list.currentUrl());
    m_window->setTip(list.currentName());
}

void CBannerRotation::showNext()
{
    CBannerList &list = m_loader->list;
    // The period is checked again before arming; one outside the range leaves the timer stopped.
    list.Next();
    showCurrent();
    if (m_nextTimer && list.nextMinutes > 0 && list.nextMinutes <= BannerSet::MaxPeriodMinutes)
        m_nextTimer->start(periodMs(list.nextMinutes));
}

void CBannerRotation::requestSet()
{
    m_loader->RequestBanners();
}

void CBannerRotation::postponeRefresh()
{
    if (m_refreshTimer)
        m_refreshTimer->start(periodMs(m_loader->list.refreshMinutes));
}

int CBannerRotation::periodMs(float minutes)
{
    // For example, 0.5 minutes gives 30000 ms.
    return int(std::floor(double(minutes) * 60000));
}

QTimer *CBannerRotation::newTimer(const std::function<void()> &slot)
{
    auto *timer = new QTimer(m_owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, m_owner, slot);
    return timer;
}
