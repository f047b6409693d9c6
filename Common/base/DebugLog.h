#pragma once

#include <QString>

// Diagnostic lines of the whole client go through debugLog under one of
// seven sources. The log keeps nothing: a line reaches the program-wide sink
// (the debug window once it exists) or is dropped.
enum DebugSource {
    DebugXml = 0,
    DebugProtocol = 1,
    DebugBLayer = 2,
    DebugMainDialog = 3,
    DebugView = 4,
    DebugHighLevel = 5,
    DebugTransports = 6,
};

constexpr int DebugSourceCount = 7;

// Display name of a source ("XML", "Protocol", ...); empty for an unknown one.
QString debugSourceName(int source);

class CDebugSink
{
public:
    virtual ~CDebugSink() = default;
    // face is empty for ordinary lines and "courier" for packet dumps.
    virtual void AddLine(int source, const QString &text, const QString &face) = 0;
    // Whether a line of the source would be kept now: callers that must build
    // a costly text (a stanza dump) ask first and build nothing otherwise.
    virtual bool wantsLines(int source) const
    {
        Q_UNUSED(source);
        return true;
    }
};

// The sink is set by the start-up controller when it creates the debug
// window; whoever sets it clears it (null) before the object behind it dies.
void setDebugSink(CDebugSink *sink);
CDebugSink *debugSink();

// Whether a line of the source reaches a sink that keeps it.
bool debugLogWanted(int source);

void debugLog(int source, const QString &text);
void debugLogMono(int source, const QString &text);
