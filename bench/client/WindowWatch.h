#pragma once

// Watches the X display from outside, the way a compositor sees it: when a
// top-level window is mapped and when anything is first drawn into a mapped
// one (the DAMAGE extension). Programs on the display need no help of their
// own, so the product and the bare baseline are seen alike. The display's
// events are read on a thread of its own and stamped on the runner's steady
// clock (nowNs) as they arrive.

#include <QtGlobal>

#include <atomic>
#include <thread>

struct xcb_connection_t;

class WindowWatch
{
public:
    // Connects to $DISPLAY; isValid() is false when there is none or it lacks
    // the DAMAGE extension.
    WindowWatch();
    ~WindowWatch();
    WindowWatch(const WindowWatch &) = delete;
    WindowWatch &operator=(const WindowWatch &) = delete;

    bool isValid() const { return m_thread.joinable(); }

    // Forgets what was seen so far: call before starting the next program.
    // Only windows made after the reset count from then on.
    void reset();
    // -1 until they happened since the last reset.
    qint64 firstMappedNs() const { return m_mapped; }
    qint64 firstPaintNs() const { return m_painted; }
    // The size of the window first drawn into.
    int paintedWidth() const { return m_width; }
    int paintedHeight() const { return m_height; }

private:
    void run();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint8 m_damageEvent = 0;
    int m_wake[2] = { -1, -1 };
    std::thread m_thread;
    std::atomic<qint64> m_mapped { -1 };
    std::atomic<qint64> m_painted { -1 };
    std::atomic<int> m_width { 0 };
    std::atomic<int> m_height { 0 };
    std::atomic<int> m_generation { 0 };
};
