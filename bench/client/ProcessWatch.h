#pragma once

// Watches another process from outside, through /proc: the CPU time of its
// main (GUI) thread, its wake-ups and its resident memory, and the moment it
// falls quiet.

#include <QList>

#include <functional>

// A steady clock shared by every thread of the runner, in nanoseconds.
qint64 nowNs();

class ProcessWatch
{
public:
    explicit ProcessWatch(qint64 pid);

    // Time the main thread has run, in nanoseconds; -1 once the process is
    // gone.
    qint64 mainThreadCpuNs() const;
    // Resident memory now (VmRSS), in kilobytes; -1 once the process is gone.
    long residentKb() const;
    // How often the main thread has gone to sleep and been woken since it
    // began (its voluntary context switches); -1 once the process is gone.
    long mainThreadWakeups() const;

    // Samples the main thread every millisecond (the samples are kept from
    // the watch's making on) and returns the end of a stretch of work, once
    // armed() has held: the first sample not before notBefore() (both asked
    // as the samples come in; notBefore may move on while the process
    // works), in which the thread ran at least BusyNs and after which it ran
    // less than QuietCpuNs in the next quietMs. -1 when the process ended or
    // timeoutMs passed first.
    qint64 waitQuiet(int quietMs, const std::function<bool()> &armed,
        const std::function<qint64()> &notBefore, int timeoutMs);

    static constexpr int SampleUs = 1000;
    static constexpr qint64 BusyNs = 50000;
    static constexpr qint64 QuietCpuNs = 5000000;

private:
    struct Sample {
        qint64 at;
        qint64 cpu;
    };
    // False once the process is gone.
    bool sample();

    qint64 m_pid;
    QList<Sample> m_samples;
};
