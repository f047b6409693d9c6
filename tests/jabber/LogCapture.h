#pragma once

// Collects the debug log while it is installed, so tests can read the lines
// a component writes.

#include <QList>
#include <QString>
#include <QStringList>

#include "Common/base/DebugLog.h"

class LogCapture : public CDebugSink
{
public:
    LogCapture() { setDebugSink(this); }
    ~LogCapture() override { setDebugSink(nullptr); }

    void AddLine(int source, const QString &text, const QString &) override
    {
        sources.append(source);
        lines.append(text);
    }

    // Every line of that source joined, for containment checks.
    QString text(int source) const
    {
        QString all;
        for (int i = 0; i < lines.size(); ++i) {
            if (sources.at(i) == source)
                all += lines.at(i);
        }
        return all;
    }

    QList<int> sources;
    QStringList lines;
};
