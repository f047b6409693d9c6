#pragma once

// Feeds a window items the way a socket hands them over: a batch per turn of
// the event loop, with everything the window defers (layout, sorting,
// painting) running between batches as it would. A heartbeat on every turn
// measures the longest time the loop was held, which is what the user feels
// as a frozen window.
//
// What the work cost is counted in this thread's CPU time, not in
// wall-clock time: on a host busy with other processes the thread is
// preempted, which stretches every wall-clock span but costs it no CPU.
// The stall is wall-clock by nature and is printed beside it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <time.h>

#include "BenchTable.h"

// This thread's CPU time in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct TurnFigures {
    double totalMs = 0; // CPU to the end of the last work, deferred work included
    double longestStallMs = 0; // wall-clock: the longest span without a turn of the loop
    QList<double> perThousandMs; // CPU per thousand items, deferred work left out
};

// Runs the loop until done() holds (asked every millisecond) and quietMs
// more, or until timeoutMs have passed; false then.
inline bool runLoopUntil(const std::function<bool()> &done, int timeoutMs, int quietMs)
{
    QEventLoop loop;
    bool met = false;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!done())
            return;
        met = true;
        check.stop();
        QTimer::singleShot(quietMs, &loop, &QEventLoop::quit);
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] {
        if (!met)
            loop.quit();
    });
    check.start();
    giveUp.start(timeoutMs);
    loop.exec();
    return met;
}

// Watches the event loop from a heartbeat every millisecond. A beat that
// finds the thread has spent more than WorkCpuNs of CPU since the one before
// saw work; the CPU figure ends at the last such beat, so a quiet wait after
// the work adds only the few microseconds of its own beats before the last
// work.
class TurnClock
{
public:
    static constexpr int QuietMs = 600;
    static constexpr qint64 WorkCpuNs = 500000;

    TurnClock()
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(1);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { beat(); });
    }

    void start()
    {
        m_wall.start();
        m_cpuStart = threadCpuNs();
        m_lastBeatCpu = m_cpuStart;
        m_workEndCpu = m_cpuStart;
        m_lastBeat = 0;
        m_longest = 0;
        m_beat.start();
    }
    // Work that is known to have ended now (a beat may not follow it at once).
    void markWork() { m_workEndCpu = std::max(m_workEndCpu, threadCpuNs()); }

    // Runs the loop until done() holds at a beat, or timeoutMs have passed
    // (false then), and QuietMs more for the deferred work to show.
    bool runUntil(const std::function<bool()> &done, int timeoutMs)
    {
        const bool met = runLoopUntil(done, timeoutMs, QuietMs);
        m_beat.stop();
        return met;
    }

    double cpuMs() const { return (m_workEndCpu - m_cpuStart) / 1e6; }
    double longestStallMs() const { return m_longest / 1e6; }

private:
    void beat()
    {
        const qint64 now = m_wall.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, now - m_lastBeat);
        if (cpu - m_lastBeatCpu > WorkCpuNs)
            m_workEndCpu = cpu;
        m_lastBeat = now;
        m_lastBeatCpu = cpu;
    }

    QTimer m_beat;
    QElapsedTimer m_wall;
    qint64 m_cpuStart = 0;
    qint64 m_lastBeatCpu = 0;
    qint64 m_workEndCpu = 0;
    qint64 m_lastBeat = 0;
    qint64 m_longest = 0;
};

// After the last batch the loop runs TurnClock::QuietMs more so that
// deferred work shows; the total ends with the last work, not with that wait.
inline TurnFigures feedInTurns(int count, int perTurn, const std::function<void(int)> &apply)
{
    TurnFigures figures;
    TurnClock clock;
    int next = 0;
    qint64 applied = 0;
    qint64 marked = 0;
    bool fed = false;
    std::function<void()> step;
    step = [&] {
        const int end = std::min(count, next + perTurn);
        qint64 from = threadCpuNs();
        for (; next < end; ++next) {
            apply(next);
            if ((next + 1) % 1000 == 0) {
                const qint64 now = threadCpuNs();
                applied += now - from;
                from = now;
                figures.perThousandMs.append((applied - marked) / 1e6);
                marked = applied;
            }
        }
        applied += threadCpuNs() - from;
        clock.markWork();
        if (next < count)
            QTimer::singleShot(0, step);
        else
            fed = true;
    };
    clock.start();
    QTimer::singleShot(0, step);
    clock.runUntil([&fed] { return fed; }, 24 * 3600 * 1000);
    figures.totalMs = clock.cpuMs();
    figures.longestStallMs = clock.longestStallMs();
    return figures;
}

// The rounds of a feed and of its baseline, printed as one table.
class TurnRounds
{
public:
    void add(const TurnFigures &figure, const TurnFigures &baseline)
    {
        m_total << figure.totalMs;
        m_totalBase << baseline.totalMs;
        m_stall << figure.longestStallMs;
        m_stallBase << baseline.longestStallMs;
        m_first << figure.perThousandMs.value(0);
        m_last << figure.perThousandMs.value(figure.perThousandMs.size() - 1);
        m_firstBase << baseline.perThousandMs.value(0);
        m_lastBase << baseline.perThousandMs.value(baseline.perThousandMs.size() - 1);
    }

    // what: "members joined", items: "presences". The per-thousand lines
    // are left out when the feed did not count them.
    void print(const char *figure, const char *baseline, const QString &what, const QString &items,
        const Goal &totalGoal) const
    {
        printHead(figure, baseline);
        printGoalRow(qPrintable(what + QStringLiteral(", all work done (CPU)")), m_total, m_totalBase, "ms",
            totalGoal);
        printGoalRow("longest stall of the event loop (wall)", m_stall, m_stallBase, "ms", StallGoal);
        if (median(m_first) == 0)
            return;
        printRow(qPrintable(QStringLiteral("cost of the first 1,000 ") + items + QStringLiteral(" (CPU)")),
            m_first, m_firstBase, "ms", "(constant per item)");
        printRow(qPrintable(QStringLiteral("cost of the last 1,000 ") + items + QStringLiteral(" (CPU)")),
            m_last, m_lastBase, "ms", "(about the first's)");
    }

    // What the user must never feel as a frozen window.
    static constexpr Goal StallGoal { GoalKind::AtMost, 100, "< 100 ms" };

private:
    QList<double> m_total, m_totalBase, m_stall, m_stallBase, m_first, m_firstBase, m_last, m_lastBase;
};
