#pragma once

#include <QString>

// The "host:port" word a server hands out for the next connection (a
// redirect, a conversation's server).
struct HostPort {
    QString host;
    quint16 port = 0;
};

// Cut at the first ":": the host before it, the port after it. A text
// without ":" is the host alone, on defaultPort. A port that is not a
// decimal number from 1 to 65535 comes back as 0, to which no connection
// is opened.
HostPort splitHostPort(const QString &text, quint16 defaultPort);
