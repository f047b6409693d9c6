// Floods the web downloader and the built-in file server from scripted peers
// on 127.0.0.1 and prints, for each flood, the peak memory growth, the open
// descriptors and the longest stall of the event loop beside their limits:
//   - an endless body without a length, against a short reply's cap, the
//     search feed's cap and the update package's cap;
//   - a server dripping one byte every 50 ms, against the idle limit and
//     the overall time limit;
//   - a connection flood (a child process holding 2,000 idle connections
//     from 50 loopback addresses) against the file server.
// Goals: peak growth under 120 MB, no stall over 1 s, descriptors under 800.

#include "core/FileServer.h"
#include "core/FileServerLog.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"
#include "tests/fakes/FakeWebService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{

constexpr long GrowthGoalKb = 120 * 1024;
constexpr qint64 StallGoalMs = 1000;
constexpr int DescriptorGoal = 800;
constexpr int FloodConnections = 2000;
constexpr int FloodAddresses = 50;

// Counts the server's refusals instead of printing its log.
class CountingSink : public FileServerLogSink
{
public:
    void write(const QString &text) override
    {
        if (text.startsWith(QLatin1String("file server: too many connections")))
            ++refused;
    }
    int refused = 0;
};
CountingSink *g_sink = nullptr;

long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts a new high-water mark of the resident memory.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Watches one flood: the longest gap between ticks of a 10 ms timer, and
// the most descriptors seen at a tick.
class Watch
{
public:
    Watch()
    {
        resetPeak();
        m_baseKb = statusKb("VmRSS:");
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longestMs = qMax(m_longestMs, m_sinceTick.restart());
            m_descriptors = qMax(m_descriptors, openDescriptors());
        });
        m_sinceTick.start();
        m_clock.start();
        m_tick.start();
    }
    // Runs the event loop until done() holds or the time is up.
    bool runUntil(const std::function<bool()> &done, int limitMs)
    {
        while (!done()) {
            if (m_clock.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }
    bool print(const char *name, const QString &outcome)
    {
        m_tick.stop();
        const long growthKb = statusKb("VmHWM:") - m_baseKb;
        const bool met
            = growthKb < GrowthGoalKb && m_longestMs <= StallGoalMs && m_descriptors < DescriptorGoal;
        std::printf(
            "%-40s peak growth %6.1f MB (< %ld)  longest stall %5lld ms (<= %lld)  descriptors %4d (< %d)"
            "  %5.1f s  %s  %s\n",
            name, growthKb / 1024.0, GrowthGoalKb / 1024, m_longestMs, StallGoalMs, m_descriptors,
            DescriptorGoal, m_clock.elapsed() / 1000.0, qPrintable(outcome), met ? "met" : "MISSED");
        std::fflush(stdout);
        return met;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_clock;
    long m_baseKb = 0;
    qint64 m_longestMs = 0;
    int m_descriptors = 0;
};

QByteArray url(const FakeWebService &web)
{
    return web.baseUrl().toLatin1() + "/messenger/bin/get_co_brand.php?id=1";
}

QString ending(const CZelHTTPDownload &download, qint64 received, qint64 total)
{
    return QStringLiteral("received %1 of %2, %3")
        .arg(received)
        .arg(total)
        .arg(download.cutOff() ? QStringLiteral("cut off") : QStringLiteral("whole"));
}

// Runs one download of the reply from a fresh scripted server under the
// watch; the body bytes are counted as they arrive.
struct Run {
    bool ended = false;
    qint64 received = 0;
    qint64 tookMs = 0;
};
Run runDownload(Watch &watch, CZelHTTPDownload &download, const FakeWebService::Reply &reply)
{
    Run run;
    FakeWebService web;
    if (!web.listen())
        return run;
    web.setReply("get_co_brand.php", reply);
    bool finished = false;
    QObject::connect(
        &download, &CZelHTTPDownload::aData, [&](const QByteArray &data) { run.received += data.size(); });
    QObject::connect(&download, &CZelHTTPDownload::aFinished, [&] { finished = true; });
    QElapsedTimer clock;
    clock.start();
    download.Download(url(web));
    run.ended = watch.runUntil([&] { return finished; }, 180000);
    run.tookMs = clock.elapsed();
    return run;
}

bool endlessBody(const char *name, qint64 cap)
{
    FakeWebService::Reply endless = FakeWebService::okReply(QByteArray());
    endless.contentLength = false;
    endless.endlessPiece = 64 * 1024;
    Watch watch;
    CZelHTTPDownload download;
    download.setMaxSize(cap);
    const Run run = runDownload(watch, download, endless);
    return watch.print(name, run.ended ? ending(download, run.received, 0) : QStringLiteral("did not end"))
        && run.ended && download.cutOff() && run.received <= cap;
}

bool drip(const char *name, std::chrono::milliseconds idle, std::chrono::milliseconds limit)
{
    FakeWebService::Reply drip = FakeWebService::okReply(QByteArray());
    drip.contentLength = false;
    drip.endlessPiece = 1;
    drip.chunkDelayMs = 50;
    Watch watch;
    CZelHTTPDownload download;
    download.setIdleTimeout(idle);
    download.setTimeLimit(limit);
    const Run run = runDownload(watch, download, drip);
    const qint64 bound = qMin(idle, limit).count();
    const QString outcome = run.ended ? ending(download, run.received, 0)
            + QStringLiteral(" after %1 ms (limit %2 ms)").arg(run.tookMs).arg(bound)
                                      : QStringLiteral("did not end");
    return watch.print(name, outcome) && run.ended && download.cutOff() && run.tookMs < bound + 1000;
}

// The child's side: FloodConnections idle connections to the port from
// FloodAddresses loopback addresses, held until the parent closes stdin.
int floodChild(quint16 port)
{
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int everConnected = 0;
    for (int i = 0; i < FloodConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(1 + i % FloodAddresses)));
        QObject::connect(socket.get(), &QTcpSocket::connected, [&] { ++everConnected; });
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        sockets.push_back(std::move(socket));
        if (i % 100 == 99)
            QCoreApplication::processEvents();
    }
    // Until every attempt has settled: connected and kept, or closed.
    QElapsedTimer clock;
    clock.start();
    int open = 0;
    while (clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        open = 0;
        int pending = 0;
        for (auto &socket : sockets) {
            open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
            pending += socket->state() == QAbstractSocket::ConnectingState ? 1 : 0;
        }
        if (pending == 0 && clock.elapsed() > 1000)
            break;
    }
    std::printf("%d attempts, %d connected, %d still open\n", FloodConnections, everConnected, open);
    std::fflush(stdout);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    in.readAll();
    return 0;
}

bool connectionFlood(const char *self)
{
    FileServer server;
    if (!server.isListening())
        return false;
    Watch watch;
    int peakLive = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peakLive = qMax(peakLive, server.liveTransfers()); });
    sample.start(5);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), { QStringLiteral("--flood"), QString::number(server.port()) });
    QByteArray out;
    QObject::connect(
        &child, &QProcess::readyReadStandardOutput, [&] { out += child.readAllStandardOutput(); });
    const bool flooded = watch.runUntil([&] { return out.contains('\n'); }, 60000);
    // A little longer, so the server sees every connection.
    QElapsedTimer settle;
    settle.start();
    watch.runUntil([&] { return settle.elapsed() > 500; }, 120000);
    const int live = server.liveTransfers();
    child.closeWriteChannel();
    child.waitForFinished(10000);
    const QString outcome
        = QStringLiteral("%1; %2 closed by the server, %3 live at most (limits %4 in all, %5 per address)")
              .arg(QString::fromLatin1(out.trimmed()))
              .arg(g_sink->refused)
              .arg(peakLive)
              .arg(FileServer::DefaultMaxConnections)
              .arg(FileServer::DefaultMaxPerPeer);
    return watch.print("file server: 2,000 idle connections", outcome) && flooded
        && peakLive <= FileServer::DefaultMaxConnections && live <= FileServer::DefaultMaxConnections;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--flood") == 0)
        return floodChild(quint16(QByteArray(argv[2]).toUInt()));
    CountingSink sink;
    g_sink = &sink;
    setFileServerLogSink(&sink);

    bool met = true;
    met &= endlessBody("endless body: short reply cap", WebServices::ShortReplyMax);
    met &= endlessBody("endless body: search feed cap (4 MiB)", 4 * 1024 * 1024);
    met &= endlessBody("endless body: update package cap", WebServices::UpdatePackageMax);
    met &= drip("a byte per 50 ms: idle limit 3 s", std::chrono::seconds(3), std::chrono::seconds(120));
    met &= drip("a byte per 50 ms: time limit 3 s", std::chrono::seconds(30), std::chrono::seconds(3));
    met &= connectionFlood(argv[0]);
    std::printf("%s\n", met ? "all goals met" : "a goal was missed");
    return met ? 0 : 1;
}
