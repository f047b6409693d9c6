#pragma once

#include <QString>

// The file server writes every connection and request to the process's
// standard output. The lines go through one sink so tests can read them;
// without a sink of their own they reach stdout, flushed at once (the
// progress line rewrites itself with a carriage return).
class FileServerLogSink
{
public:
    virtual ~FileServerLogSink() = default;
    virtual void write(const QString &text) = 0;
};

// Whoever installs a sink clears it (null) before the object behind it dies.
void setFileServerLogSink(FileServerLogSink *sink);

void fileServerLog(const QString &text);

// A transfer's number as its lines begin: at least four digits ("0007").
QString fileServerNumber(int number);

// A peer's text as it may be logged: control characters (C0, DEL and C1)
// written as \xNN, so no peer's bytes reach the terminal raw.
QString fileServerLogSafe(const QString &peerText);
