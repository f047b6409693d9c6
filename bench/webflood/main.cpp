// Floods the web downloader and the built-in file server from scripted peers
// on 127.0.0.1 and prints, for each flood, the peak memory growth, the open
// descriptors and the longest stall of the event loop beside their limits:
//   - an endless body without a length, against a short reply's cap, the
//     search feed's cap and the update package's cap;
//   - a server dripping one byte every 50 ms, against the idle limit and
//     the overall time limit;
//   - a connection flood (a child process holding 2,000 idle connections
//     from 50 loopback addresses) against the file server, which listens
//     while a file is offered.
// Goals: peak growth under 120 MB, no stall over 1 s, descriptors under 800;
// a body cut off at its cap, a drip ended by the limit, the server's live
// connections within its limit. The memory growth stands beside the resident
// size the flood started from, the stall and descriptors beside the same
// watch over the idle event loop just before the flood. A case that
// cannot run here (too low an open-file limit for the connection flood) says
// so and misses nothing; the exit code is 1 only when a goal is missed.

#include "BenchTable.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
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
#include <QTemporaryDir>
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
// Descriptors the flooding child needs beyond its connections.
constexpr int ChildSpareDescriptors = 64;
constexpr int QuietMs = 300;

// Counts the connections the server closes instead of printing its log.
class CountingSink : public FileServerLogSink
{
public:
    void write(const QString &text) override
    {
        if (text.startsWith(QLatin1String("file server: too many connections")))
            ++refused;
        else if (text.contains(QLatin1String(": closed to make room")))
            ++madeRoom;
    }
    int refused = 0;
    int madeRoom = 0;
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

// What the watch saw over one span of the event loop.
struct Figures {
    long residentKb = 0; // at the start
    long growthKb = 0;
    qint64 longestMs = 0;
    int descriptors = 0;
};

// Watches one flood: the growth of the resident memory's high-water mark
// (beside the resident size it started from), the longest gap between ticks
// of a 10 ms timer and the most descriptors seen (beside the same watch over
// the idle loop just before).
class Watch
{
public:
    Watch()
    {
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_now.longestMs = qMax(m_now.longestMs, m_sinceTick.restart());
            sampleDescriptors();
        });
        start();
        runUntil([] { return false; }, QuietMs);
        m_baseline = take();
        start();
    }
    // Runs the event loop until done() holds or the time is up.
    bool runUntil(const std::function<bool()> &done, int limitMs)
    {
        while (!done()) {
            if (m_clock.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            sampleDescriptors();
        }
        return true;
    }
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    void print(const char *name, const QString &outcome, bool held)
    {
        m_tick.stop();
        const Figures flood = take();
        std::printf("%s: %s, %.1f s%s\n", name, qPrintable(outcome), m_clock.elapsed() / 1000.0,
            held ? "" : "  MISSED");
        if (!held)
            benchGoalMissed() = true;
        printGoalRow("  peak memory growth (resident before)", flood.growthKb / 1024.0,
            flood.residentKb / 1024.0, "MB",
            Goal { GoalKind::AtMost, double(GrowthGoalKb) / 1024, "< 120 MB" });
        printGoalRow("  longest stall of the event loop", double(flood.longestMs),
            double(m_baseline.longestMs), "ms", Goal { GoalKind::AtMost, double(StallGoalMs), "<= 1000 ms" });
        printGoalRow("  open descriptors, most at once", flood.descriptors, m_baseline.descriptors, "",
            Goal { GoalKind::AtMost, DescriptorGoal - 1, "< 800" });
    }

private:
    void start()
    {
        resetPeak();
        m_baseKb = statusKb("VmRSS:");
        m_now = Figures();
        sampleDescriptors();
        m_sinceTick.start();
        m_clock.start();
        m_tick.start();
    }
    Figures take()
    {
        Figures figures = m_now;
        figures.residentKb = m_baseKb;
        figures.growthKb = statusKb("VmHWM:") - m_baseKb;
        return figures;
    }
    void sampleDescriptors() { m_now.descriptors = qMax(m_now.descriptors, openDescriptors()); }

    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_clock;
    long m_baseKb = 0;
    Figures m_now;
    Figures m_baseline;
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

void endlessBody(const char *name, qint64 cap)
{
    FakeWebService::Reply endless = FakeWebService::okReply(QByteArray());
    endless.contentLength = false;
    endless.endlessPiece = 64 * 1024;
    Watch watch;
    CZelHTTPDownload download;
    download.setMaxSize(cap);
    const Run run = runDownload(watch, download, endless);
    watch.print(name, run.ended ? ending(download, run.received, 0) : QStringLiteral("did not end"),
        run.ended && download.cutOff());
    printGoalRow("  body taken (the cap)", run.received / 1024.0, cap / 1024.0, "KB",
        Goal { GoalKind::RatioAtMost, 1, "<= the cap" });
}

void drip(const char *name, std::chrono::milliseconds idle, std::chrono::milliseconds limit)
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
    watch.print(name, run.ended ? ending(download, run.received, 0) : QStringLiteral("did not end"),
        run.ended && download.cutOff());
    printGoalRow("  time to the end (the limit)", double(run.tookMs), double(bound), "ms",
        Goal { GoalKind::AtMost, double(bound + 1000), "< limit + 1 s" });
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

void connectionFlood(const char *self)
{
    const char *const name = "file server: 2,000 idle connections";
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max != RLIM_INFINITY
        && files.rlim_max < rlim_t(FloodConnections + ChildSpareDescriptors)) {
        const QByteArray why = QStringLiteral("the open-file limit (ulimit -Hn) is %1, the flood needs %2")
                                   .arg(qulonglong(files.rlim_max))
                                   .arg(FloodConnections + ChildSpareDescriptors)
                                   .toUtf8();
        printNotRun(name, why.constData());
        return;
    }
    // The server listens only while something is offered.
    QTemporaryDir dir;
    QFile offered(dir.filePath(QStringLiteral("offered.txt")));
    if (!dir.isValid() || !offered.open(QIODevice::WriteOnly) || offered.write("offered\n") != 8) {
        printNotRun(name, "the offered file cannot be written");
        return;
    }
    offered.close();
    FileServer server;
    // The flood sends no request, so no transfer ever reports to the owner.
    QObject owner;
    if (!server.offerFile(offered.fileName(), {}, {}, &owner)) {
        std::printf("%s: the file server does not listen with a file offered: %s  MISSED\n", name,
            qPrintable(server.listenError()));
        benchGoalMissed() = true;
        return;
    }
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
    const qint64 settleFrom = watch.elapsedMs();
    watch.runUntil([&] { return watch.elapsedMs() > settleFrom + 500; }, 120000);
    peakLive = qMax(peakLive, server.liveTransfers());
    child.closeWriteChannel();
    if (!child.waitForFinished(10000))
        child.kill();
    const QString outcome = flooded
        ? QStringLiteral("%1; the server refused %2 and closed %3 to make room (limits %4 in all, %5 per "
                         "address)")
              .arg(QString::fromLatin1(out.trimmed()))
              .arg(g_sink->refused)
              .arg(g_sink->madeRoom)
              .arg(FileServer::DefaultMaxConnections)
              .arg(FileServer::DefaultMaxPerPeer)
        : QStringLiteral("the flooding child did not report");
    watch.print(name, outcome, flooded);
    printGoalRow("  live connections at most (the limit)", peakLive, FileServer::DefaultMaxConnections, "",
        Goal { GoalKind::RatioAtMost, 1, "<= the limit" });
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

    printHead("flood", "baseline");
    endlessBody("endless body: short reply cap", WebServices::ShortReplyMax);
    endlessBody("endless body: search feed cap (4 MiB)", 4 * 1024 * 1024);
    endlessBody("endless body: update package cap", WebServices::UpdatePackageMax);
    drip("a byte per 50 ms: idle limit 3 s", std::chrono::seconds(3), std::chrono::seconds(120));
    drip("a byte per 50 ms: time limit 3 s", std::chrono::seconds(30), std::chrono::seconds(3));
    connectionFlood(argv[0]);
    setFileServerLogSink(nullptr);
    return benchExitCode();
}
