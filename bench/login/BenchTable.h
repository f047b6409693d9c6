#pragma once

// The table the benchmarks print: per line a figure, its baseline measured
// in the same run, their ratio and the goal, each figure the median of its
// rounds. A line whose goal is missed is marked, and the run's exit code
// (benchExitCode) is non-zero only when at least one goal was missed.

#include <QList>

#include <algorithm>
#include <cstdio>

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// How a figure is held against its goal.
enum class GoalKind {
    None, // shown for comparison only
    AtMost, // figure <= limit
    AtLeast, // figure >= limit
    RatioAtMost, // figure / baseline <= limit
    RatioAtLeast, // figure / baseline >= limit
    AtMostBaseline, // figure <= baseline
};

struct Goal {
    GoalKind kind = GoalKind::None;
    double limit = 0;
    const char *text = "-"; // as printed, e.g. "< 100 ms" or "within 3x"

    bool met(double figure, double baseline) const
    {
        const double ratio = baseline != 0 ? figure / baseline : 0;
        switch (kind) {
        case GoalKind::None:
            return true;
        case GoalKind::AtMost:
            return figure <= limit;
        case GoalKind::AtLeast:
            return figure >= limit;
        case GoalKind::RatioAtMost:
            return baseline != 0 && ratio <= limit;
        case GoalKind::RatioAtLeast:
            return baseline != 0 && ratio >= limit;
        case GoalKind::AtMostBaseline:
            return figure <= baseline;
        }
        return true;
    }
};

inline bool &benchGoalMissed()
{
    static bool missed = false;
    return missed;
}

// The exit code of a benchmark: 1 when a goal was missed, else 0.
inline int benchExitCode()
{
    return benchGoalMissed() ? 1 : 0;
}

// The column heads over the lines.
inline void printHead(const char *figure, const char *baseline)
{
    std::printf("%-44s %12s %12s %6s  %-16s %s\n", "", figure, baseline, "ratio", "goal", "");
}

// One line: the figure, its baseline, their ratio, the goal and whether it was met.
inline void printGoalRow(const char *what, double figure, double baseline, const char *unit, const Goal &goal)
{
    const bool met = goal.met(figure, baseline);
    if (!met)
        benchGoalMissed() = true;
    const double ratio = baseline != 0 ? figure / baseline : 0;
    std::printf("%-44s %9.1f %-2s %9.1f %-2s %6.2f  %-16s %s\n", what, figure, unit, baseline, unit, ratio,
        goal.text, goal.kind == GoalKind::None ? "" : (met ? "met" : "MISSED"));
    std::fflush(stdout);
}

inline void printGoalRow(const char *what, const QList<double> &figure, const QList<double> &baseline,
    const char *unit, const Goal &goal)
{
    printGoalRow(what, median(figure), median(baseline), unit, goal);
}

// The column heads over share lines.
inline void printShareHead(const char *figure, const char *baseline)
{
    std::printf("%-44s %12s %12s %9s\n", "", figure, baseline, "share");
}

// A figure beside its baseline and its own share beyond it (figure minus
// baseline): a program's memory, say, beside a bare program's that does the
// groundwork every such program needs.
inline void printShareRow(const char *what, double figure, double baseline, const char *unit)
{
    std::printf("%-44s %9.1f %-2s %9.1f %-2s %6.1f %-2s\n", what, figure, unit, baseline, unit,
        figure - baseline, unit);
    std::fflush(stdout);
}

// A line whose case could not run here, with the reason; it misses no goal.
inline void printNotRun(const char *what, const char *why)
{
    std::printf("%-44s not run: %s\n", what, why);
    std::fflush(stdout);
}

// The older form: the goal only as text, never checked.
inline void printRow(const char *what, const QList<double> &figure, const QList<double> &baseline,
    const char *unit, const char *goal)
{
    printGoalRow(what, figure, baseline, unit, Goal { GoalKind::None, 0, goal });
}
