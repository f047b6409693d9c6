#pragma once

#include <QByteArray>

// Where an HTTP reply's header ends in the bytes received so far: at the
// first blank line, "\n\n" or "\r\n\r\n", whichever comes first (servers and
// the peers' built-in file servers end their lines either way).
struct HttpHeaderEnd {
    qsizetype headerSize = -1; // the header without its blank line; -1 while none was seen
    qsizetype bodyStart = -1; // the first byte after the blank line

    bool found() const { return headerSize >= 0; }
};

HttpHeaderEnd findHttpHeaderEnd(const QByteArray &bytes);
