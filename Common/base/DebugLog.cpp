/*
 * Passes diagnostic lines to one program-wide sink, held as a plain pointer that is not owned.
 * Without a sink, lines are dropped and debugLogWanted answers false.
 */
#include "Common/base/DebugLog.h"

namespace
{
CDebugSink *g_sink = nullptr;
}

QString debugSourceName(int source)
{
    // Indexed by the DebugSource values, so the order must follow that enum.
    static const char *const names[DebugSourceCount] = {
        "XML",
        "Protocol",
        "BLayer",
        "Main Dialog",
        "View",
        "High Level",
        "Transports",
    };
    if (source < 0 || source >= DebugSourceCount)
        return QString();
    return QString::fromLatin1(names[source]);
}

void setDebugSink(CDebugSink *sink)
{
    g_sink = sink;
}

CDebugSink *debugSink()
{
    return g_sink;
}

bool debugLogWanted(int source)
{
    return g_sink && g_sink->wantsLines(source);
}

void debugLog(int source, const QString &text)
{
    if (g_sink)
        g_sink->AddLine(source, text, QString());
}

void debugLogMono(int source, const QString &text)
{
    if (g_sink)
        g_sink->AddLine(source, text, QStringLiteral("courier"));
}
