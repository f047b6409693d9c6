/*
 * Sends log text to the installed sink, or as UTF-8 to standard output when there is none, and
 * formats numbers and peer text for it.
 */
#include "core/FileServerLog.h"

#include <cstdio>

namespace
{

FileServerLogSink *installedSink = nullptr;

} // namespace

// The sink is not owned: it must outlive its use here, and null brings standard output back.
void setFileServerLogSink(FileServerLogSink *sink)
{
    installedSink = sink;
}

void fileServerLog(const QString &text)
{
    if (installedSink) {
        installedSink->write(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString fileServerNumber(int number)
{
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

// Keeps peer text from breaking or forging log lines: a line feed is written as the four
// characters \x0a.
QString fileServerLogSafe(const QString &peerText)
{
    QString safe;
    safe.reserve(peerText.size());
    for (const QChar c : peerText) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            safe += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    return safe;
}
