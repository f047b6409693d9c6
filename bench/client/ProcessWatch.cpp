#include "ProcessWatch.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace
{

QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ProcessWatch::ProcessWatch(qint64 pid)
    : m_pid(pid)
{
    sample();
}

qint64 ProcessWatch::mainThreadCpuNs() const
{
    // The first field of the thread group leader's schedstat: its time on
    // the CPU, in nanoseconds.
    const QByteArray line = procFile(m_pid, "schedstat");
    bool ok = false;
    const qint64 cpu = line.split(' ').value(0).toLongLong(&ok);
    return ok ? cpu : -1;
}

long ProcessWatch::residentKb() const
{
    for (const QByteArray &line : procFile(m_pid, "status").split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long ProcessWatch::mainThreadWakeups() const
{
    const QByteArray name = "task/" + QByteArray::number(m_pid) + "/status";
    for (const QByteArray &line : procFile(m_pid, name.constData()).split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    }
    return -1;
}

qint64 ProcessWatch::waitQuiet(
    int quietMs, const std::function<bool()> &armed, const std::function<qint64()> &notBefore, int timeoutMs)
{
    const qint64 window = qint64(quietMs) * 1000000;
    const qint64 deadline = nowNs() + qint64(timeoutMs) * 1000000;
    // Once armed, every sample not before the floor may end the work, also
    // those taken before arming: the work may have ended before the runner
    // saw that it could (a sign-on whose last presence passed just before
    // arming, or deferred work that ended where the sign-on did).
    qsizetype from = -1;
    qsizetype candidate = -1; // the end of work the quiet may follow
    qsizetype ahead = 0; // the first sample a window past the candidate
    if (m_samples.isEmpty() && !sample())
        return -1;
    for (;;) {
        if (from < 0 && armed())
            from = 0;
        if (from >= 0) {
            const qint64 floor = notBefore();
            for (;;) {
                // The next sample that ends a stretch of work, not before
                // the floor.
                if (candidate < from)
                    candidate = std::max<qsizetype>(from, 1);
                else
                    ++candidate;
                while (candidate < m_samples.size()
                    && (m_samples.at(candidate).at < floor
                        || m_samples.at(candidate).cpu - m_samples.at(candidate - 1).cpu < BusyNs))
                    ++candidate;
                if (candidate >= m_samples.size()) {
                    candidate = m_samples.size() - 1;
                    break;
                }
                const Sample &end = m_samples.at(candidate);
                ahead = std::max(ahead, candidate);
                while (ahead < m_samples.size() && m_samples.at(ahead).at < end.at + window)
                    ++ahead;
                if (ahead >= m_samples.size()) {
                    --candidate; // looked at again once a whole window has passed
                    break;
                }
                if (m_samples.at(ahead).cpu - end.cpu < QuietCpuNs)
                    return end.at;
            }
        }
        if (nowNs() >= deadline || !sample())
            return -1;
        QThread::usleep(SampleUs);
    }
}

bool ProcessWatch::sample()
{
    const qint64 cpu = mainThreadCpuNs();
    if (cpu < 0)
        return false;
    m_samples.append({ nowNs(), cpu });
    return true;
}
