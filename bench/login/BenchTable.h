#pragma once

// The table the benchmarks print: per line a figure, its baseline measured
// in the same run and their ratio, each the median of its rounds.

#include <QList>

#include <algorithm>
#include <cstdio>

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// The column heads over the lines.
inline void printHead(const char *figure, const char *baseline)
{
    std::printf("%-44s %12s %12s %6s  %s\n", "", figure, baseline, "ratio", "goal");
}

inline void printRow(const char *what, const QList<double> &figure, const QList<double> &baseline,
    const char *unit, const char *goal)
{
    const double f = median(figure);
    const double b = median(baseline);
    std::printf("%-44s %9.1f %-2s %9.1f %-2s %6.2f  %s\n", what, f, unit, b, unit, f / b, goal);
}
