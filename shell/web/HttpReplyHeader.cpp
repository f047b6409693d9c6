/*
 * Looks for both forms of blank line and keeps the earlier one; with neither present, both offsets
 * stay at -1.
 */
#include "shell/web/HttpReplyHeader.h"

HttpHeaderEnd findHttpHeaderEnd(const QByteArray &bytes)
{
    HttpHeaderEnd end;
    const qsizetype lf = bytes.indexOf("\n\n");
    const qsizetype crlf = bytes.indexOf("\r\n\r\n");
    if (lf >= 0 && (crlf < 0 || lf < crlf)) {
        end.headerSize = lf;
        end.bodyStart = lf + 2;
    } else if (crlf >= 0) {
        end.headerSize = crlf;
        end.bodyStart = crlf + 4;
    }
    return end;
}
