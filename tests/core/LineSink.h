/*
 * Makes itself the debug sink on construction and clears the sink on destruction, without putting
 * back one set earlier; it keeps just the text of each line.
 */
#pragma once

#include "Common/base/DebugLog.h"

#include <QStringList>

#include <algorithm>

// The debug lines written while it lives.
class LineSink : public CDebugSink
{
public:
    LineSink() { setDebugSink(this); }
    ~LineSink() override { setDebugSink(nullptr); }
    void AddLine(int, const QString &text, const QString &) override { lines << text; }
    bool has(const QString &part) const
    {
        return std::any_of(
            lines.cbegin(), lines.cend(), [&part](const QString &l) { return l.contains(part); });
    }
    QStringList lines;
};
