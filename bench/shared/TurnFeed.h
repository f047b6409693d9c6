#pragma once

// Feeds a window items the way a socket hands them over: a batch per turn of
// the event loop, with everything the window defers (layout, sorting,
// painting) running between batches as it would. A heartbeat on every turn
// measures the longest time the loop was held, which is what the user feels
// as a frozen window.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "BenchTable.h"

struct TurnFigures {
    double totalMs = 0; // to the end of the last work, deferred work included
    double longestStallMs = 0; // the longest span without a turn of the loop
    QList<double> perThousandMs; // the cost of each thousand items, deferred work left out
};

// After the last batch the loop runs QuietMs more so that deferred work
// shows; the total ends with the last turn that followed work (a gap over
// WorkGapMs), not with that wait.
inline TurnFigures feedInTurns(int count, int perTurn, const std::function<void(int)> &apply)
{
    constexpr int QuietMs = 600;
    constexpr qint64 WorkGapNs = 2000000;
    TurnFigures figures;
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    qint64 longest = 0;
    qint64 lastWorkEnd = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastBeat);
        if (now - lastBeat > WorkGapNs)
            lastWorkEnd = now;
        lastBeat = now;
    });
    QEventLoop loop;
    int next = 0;
    qint64 applied = 0;
    qint64 marked = 0;
    std::function<void()> step;
    step = [&] {
        const int end = std::min(count, next + perTurn);
        for (; next < end; ++next) {
            const qint64 from = clock.nsecsElapsed();
            apply(next);
            applied += clock.nsecsElapsed() - from;
            if ((next + 1) % 1000 == 0) {
                figures.perThousandMs.append((applied - marked) / 1e6);
                marked = applied;
            }
        }
        lastWorkEnd = std::max(lastWorkEnd, clock.nsecsElapsed());
        if (next < count)
            QTimer::singleShot(0, step);
        else
            QTimer::singleShot(QuietMs, &loop, &QEventLoop::quit);
    };
    lastBeat = clock.nsecsElapsed();
    beat.start();
    QTimer::singleShot(0, step);
    loop.exec();
    figures.totalMs = lastWorkEnd / 1e6;
    figures.longestStallMs = longest / 1e6;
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

    // what: "members joined", items: "presences".
    void print(const char *figure, const char *baseline, const QString &what, const QString &items,
        const char *totalGoal) const
    {
        printHead(figure, baseline);
        printRow(qPrintable(what + QStringLiteral(", all work done")), m_total, m_totalBase, "ms", totalGoal);
        printRow("longest stall of the event loop", m_stall, m_stallBase, "ms", "< 100 ms");
        printRow(qPrintable(QStringLiteral("cost of the first 1,000 ") + items), m_first, m_firstBase, "ms",
            "(constant per item)");
        printRow(qPrintable(QStringLiteral("cost of the last 1,000 ") + items), m_last, m_lastBase, "ms",
            "(about the first's)");
    }

private:
    QList<double> m_total, m_totalBase, m_stall, m_stallBase, m_first, m_firstBase, m_last, m_lastBase;
};
