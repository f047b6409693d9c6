#pragma once

#include <functional>
#include <memory>

#include "widgets/CBannerLoader.h"

class CBannerWindow;
class QObject;
class QTimer;

// The banner rotation a window runs over its loader's sets: the first
// accepted set starts one rotation chain that lives as long as the window;
// every accepted set arms the refresh once. The timers belong to the owner
// and call its slots (onNext, onRefresh), which decide what a tick does and
// come back here for the work.
class CBannerRotation
{
public:
    CBannerRotation(
        CBannerWindow *window, QObject *owner, std::function<void()> onNext, std::function<void()> onRefresh);
    ~CBannerRotation();
    CBannerRotation(const CBannerRotation &) = delete;
    CBannerRotation &operator=(const CBannerRotation &) = delete;

    CBannerLoader &loader() { return *m_loader; }
    // Null until the first accepted set.
    QTimer *nextTimer() const { return m_nextTimer; }
    QTimer *refreshTimer() const { return m_refreshTimer; }
    bool awaitsFirstSet() const { return m_awaitsFirstSet; }

    // Points the loader at the owner's callback and asks for the first set.
    void start(CBannerLoader::Callback callback, void *user);
    // Takes an acceptable set (BannerSet::isAcceptable) and shows its first
    // banner; false, changing nothing, for any other.
    [[nodiscard]] bool take(const BannerSet &set);
    void showCurrent();
    // One rotation tick: the next banner, and the tick re-armed.
    void showNext();
    void requestSet();
    // Asks again one refresh period later without fetching.
    void postponeRefresh();
    // A period in minutes as a timer delay, cut to whole milliseconds.
    static int periodMs(float minutes);

private:
    QTimer *newTimer(const std::function<void()> &slot);

    CBannerWindow *m_window;
    QObject *m_owner;
    std::function<void()> m_onNext;
    std::function<void()> m_onRefresh;
    std::unique_ptr<CBannerLoader> m_loader;
    bool m_awaitsFirstSet = true;
    QTimer *m_nextTimer = nullptr; // owned by m_owner
    QTimer *m_refreshTimer = nullptr; // owned by m_owner
};
