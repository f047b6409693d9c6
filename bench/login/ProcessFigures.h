#pragma once

// What the small login programs print for bench_login: moments as
// milliseconds since 1970 (so the runner can measure from the moment it
// started them), and their own peak resident memory and CPU time.

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

inline void printMoment(const char *name)
{
    std::printf("%s %lld\n", name, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
}

// The peak resident memory of this program image. The resource usage's
// maxrss would not do: it keeps the high-water mark of the process from
// before its exec, that is of the runner that forked it.
inline long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline void printProcessFigures()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("maxrss_kb %ld\ncpu_ms %.1f\n", peakResidentKb(), cpuMs);
    std::fflush(stdout);
}
