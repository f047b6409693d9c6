// bench_client [contacts,contacts,...] [rounds]
//
// The whole client, the real tlm binary, measured from outside and beside
// its baselines in the same run:
// - start-up: from starting the process until the logon screen is first
//   drawn on the display, beside the barest Qt widgets program that shows
//   one empty window (bench_client_bare), seen the same way: both on the
//   same private X display (Xvfb, platform xcb), each stopped at the first
//   drawing into a mapped top-level window of its own, as the DAMAGE
//   extension reports it to a watcher outside (WindowWatch). The moment the
//   window was mapped and the moment the program fell quiet (all its
//   start-up work done, deferred work included) are printed beside;
// - sign-on (offscreen platform): a profile that opens by itself signs on to
//   a Prosody of the runner's own whose account holds a roster of 1,000,
//   5,000, 20,000 and 50,000 contacts in turn (by default; a server of its
//   own for each), each of whom has the account in its own roster, so the
//   initial presence is answered by one presence per contact. Measured from
//   the client's connection until it has processed the last of those
//   presences (its work after the last one passed the relay) and again
//   until its deferred work is done too, beside the raw-socket login of
//   bench_login from its connection until it has read the last answering
//   presence. Both pass through the same loopback relay, which notes the
//   connection, the roster reply, the presences after it and the last byte.
//   The client's figure is printed again from its process's start, which is
//   what a user waits;
// - once per size, in the last round, a flood through the relay into the
//   signed-on client's stream: 300,000 presences of its contacts at 10,000
//   a second with a ping from the server every 100 ms, each ping's answer
//   timed (median and slowest) beside the answer to the first ping, and the
//   GUI thread's share of a core over the flood;
// - the client's resident memory once it is idle after that sign-on, beside
//   the bare program's, and its growth per thousand contacts between the
//   smallest and the largest roster; and, at 5,000 contacts (else the first
//   size), how often its GUI thread wakes up and how much CPU time it takes
//   while left alone for ten seconds after that (from /proc: the thread's
//   voluntary context switches and its schedstat), beside the bare program
//   left alone as long.
// The end of a stretch of work is the last moment the program's GUI thread
// ran before a quiet spell (see ProcessWatch): nothing on the program's own
// output or a window tells when the list is filled, but all that filling
// takes is done on that thread. Rounds alternate between the sides, after
// one round of each that is not counted (warm caches); medians and ratios
// are printed.
//
// Every server and client the runner starts is also told to a guardian
// process (Guardian.h) that stops what is left of them however the runner
// ends, SIGINT and SIGTERM included. Each figure is printed with its goal;
// the exit code is non-zero only when a goal was missed. With
// TLM_BENCH_HEAPTRACK=file, one more sign-on of the largest roster runs
// under heaptrack (see NOTES.md).
//
// The profile's password lives in the keyring, so the runner starts itself
// again inside a private one (tests/Common/keyring-session.sh) and a private
// X display (xvfb-run).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "BenchServer.h"
#include "BenchTable.h"
#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Guardian.h"
#include "ProcessWatch.h"
#include "RawLogin.h"
#include "Relay.h"
#include "WindowWatch.h"

namespace
{

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("bench-pw");
const QString Resource = QStringLiteral("Bench");
const QString Profile = QStringLiteral("bench");
constexpr int TimeoutMs = 60000;

// Runs the runner again inside a private keyring session and a private X
// display; returns only when that fails.
void reenterInKeyring(char **argv)
{
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return;
    qputenv("TLM_BENCH_KEYRING", "1");
    QList<char *> args { const_cast<char *>("/bin/sh"), const_cast<char *>(TLM_KEYRING_SESSION),
        const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
        const_cast<char *>("-screen 0 1024x768x24 -nolisten tcp -noreset"), self };
    for (char **arg = argv + 1; *arg; ++arg)
        args.append(*arg);
    args.append(nullptr);
    execv("/bin/sh", args.data());
    std::perror("bench_client: cannot start the keyring session");
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 1;
}

// What one run of a program showed from outside.
struct Observed {
    double ms = -1; // to the end of its work
    double fromStartMs = -1; // the same end from the process's start
    double settledMs = -1; // to the end of its deferred work too
    double residentMb = -1; // once settled
    double mappedMs = -1; // to its first window mapped, when the display is watched
    double paintedMs = -1; // to the first drawing into it
    double idleWakeups = -1; // per second, over IdleMs once settled, when asked for
    double idleCpuMs = -1; // CPU time of the GUI thread over IdleMs
    QList<double> pingMs; // each ping's answer during the flood, when asked for
    double floodCpuShare = -1; // the GUI thread's CPU time over the flood's wall time
    bool filled = false; // the sign-on's work seen to its end
};

// The flood after a sign-on: presences of the roster's contacts as fast as a
// busy server passes them on, a ping from the server every PingEveryMs.
constexpr int FloodPresences = 300000;
constexpr int FloodPerSecond = 10000;
constexpr int PingEveryMs = 100;

// How long a settled program is watched doing nothing.
constexpr int IdleMs = 10000;

// A second without work ends the start-up and the sign-on. The contact list
// is filled when the roster and every presence answering the client's own
// have come through the relay and the client has processed them: a fifth of
// a second without work after the last one.
constexpr int SettledQuietMs = 1000;
constexpr int FilledQuietMs = 200;

// Starts a program, waits until it falls quiet (not before what the relay
// must have seen, when one is given: the roster and that many presences
// after it) and kills it. Times count from its
// start, or from the relay's connection when there is a relay. With a
// window watch, the program must have drawn a window by then.
// With watchIdle, the settled program is then left alone for IdleMs and its
// GUI thread's wake-ups and CPU time over that span are counted. With a
// flood, the relay floods the settled program's stream and its answers to
// the pings among the presences are timed.
Observed observe(const QString &program, const QProcessEnvironment &env, const QString &log,
    Relay *relay = nullptr, WindowWatch *windows = nullptr, bool watchIdle = false, int presences = 0,
    const Relay::Flood *flood = nullptr)
{
    Observed run;
    if (windows)
        windows->reset();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log);
    const qint64 started = nowNs();
    process.start(program, QStringList());
    if (!process.waitForStarted(TimeoutMs)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return run;
    }
    Guardian::watchProcess(process.processId());
    ProcessWatch watch(process.processId());
    const qint64 quiet = relay
        ? watch.waitQuiet(
            FilledQuietMs,
            [relay, presences] { return relay->rosterNs() >= 0 && relay->presencesPassed() >= presences; },
            [relay] { return relay->lastTrafficNs(); }, TimeoutMs)
        : -1;
    const qint64 settled = relay && quiet < 0
        ? -1
        : watch.waitQuiet(
            SettledQuietMs, [] { return true; }, [quiet] { return std::max<qint64>(quiet, 0); }, TimeoutMs);
    const long residentKb = watch.residentKb();
    if (settled >= 0 && watchIdle) {
        const long wakeups = watch.mainThreadWakeups();
        const qint64 cpu = watch.mainThreadCpuNs();
        const qint64 from = nowNs();
        QThread::msleep(IdleMs);
        const long wakeupsAfter = watch.mainThreadWakeups();
        const qint64 cpuAfter = watch.mainThreadCpuNs();
        const double seconds = (nowNs() - from) / 1e9;
        if (wakeups >= 0 && wakeupsAfter >= 0 && cpu >= 0 && cpuAfter >= 0) {
            run.idleWakeups = (wakeupsAfter - wakeups) / seconds;
            run.idleCpuMs = (cpuAfter - cpu) / 1e6 * (IdleMs / 1000.0) / seconds;
        }
    }
    if (settled >= 0 && flood && relay->startFlood(*flood)) {
        const qint64 cpu = watch.mainThreadCpuNs();
        const qint64 from = nowNs();
        const qint64 limit
            = from + (qint64(flood->presences) * 1000 / flood->perSecond + TimeoutMs) * 1000000;
        while (!relay->floodDone() && nowNs() < limit && process.state() == QProcess::Running)
            QThread::msleep(10);
        const qint64 cpuAfter = watch.mainThreadCpuNs();
        if (cpu >= 0 && cpuAfter >= 0)
            run.floodCpuShare = double(cpuAfter - cpu) / double(nowNs() - from);
        run.pingMs = relay->pingAnswers();
    }
    const qint64 pid = process.processId();
    process.kill();
    process.waitForFinished(TimeoutMs);
    Guardian::forgetProcess(pid);
    const qint64 from = relay ? relay->connectedNs() : started;
    if (relay && quiet >= 0) {
        // The sign-on's figures hold even when the deferred work never fell
        // quiet afterwards.
        run.filled = true;
        run.ms = (quiet - from) / 1e6;
        run.fromStartMs = (quiet - started) / 1e6;
    }
    const bool drawn = !windows || windows->firstPaintNs() >= 0;
    if (settled < 0 || residentKb < 0 || !drawn) {
        QFile output(log);
        output.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "%s ended or did not fall quiet%s; its output:\n%s\n", qPrintable(program),
            !drawn                                     ? " (it drew no window)"
                : !relay                               ? ""
                : relay->connectedNs() < 0             ? " (it did not connect)"
                : relay->rosterNs() < 0                ? " (no roster reached it)"
                : relay->presencesPassed() < presences ? " (not every presence reached it)"
                                                       : "",
            output.readAll().right(4000).constData());
        return run;
    }
    run.ms = ((relay ? quiet : settled) - from) / 1e6;
    run.settledMs = (settled - from) / 1e6;
    run.residentMb = residentKb / 1024.0;
    if (windows) {
        run.mappedMs = (windows->firstMappedNs() - started) / 1e6;
        run.paintedMs = (windows->firstPaintNs() - started) / 1e6;
    }
    return run;
}

// The client's data folder with one profile for the account, its password
// remembered in the keyring, reached through the relay.
bool prepareProfile(const QString &dataDir, const ProsodyPeer &peer, quint16 port)
{
    CAppConfig &config = CAppConfig::instance();
    config.strDataDir = dataDir;
    config.strProfilesDir = dataDir + QStringLiteral("/profiles");
    if (!QDir().mkpath(config.strProfilesDir) || !createProfile(Profile))
        return false;
    CProfile profile;
    profile.account.username = User;
    profile.account.password = Password;
    profile.account.host = peer.domain;
    profile.account.port = port;
    profile.account.resource = Resource;
    // The relay reads the stream, so it stays unencrypted, with the consent
    // the client asks for that.
    profile.account.plain = true;
    return profile.save(profileFilePath(Profile)) && CCredentialStore::isReachable();
}

// Whether the client opens the profile by itself or shows the logon screen.
void setAutoOpen(const QString &dataDir, bool autoOpen)
{
    QSettings settings(dataDir + QStringLiteral("/tlm.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/tlm/lastProfile"), Profile);
    settings.setValue(QStringLiteral("/tlm/autoOpen"), autoOpen);
}

// The client's environment: its data folder, its default server through the
// relay, and every other service at a closed loopback port, so nothing
// leaves the machine and nothing waits on a network.
QProcessEnvironment clientEnvironment(const QString &dataDir, const ProsodyPeer &peer, quint16 port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TLM_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("TLM_SERVER_HOST"), peer.domain);
    env.insert(QStringLiteral("TLM_SERVER_PORT"), QString::number(port));
    env.insert(QStringLiteral("TLM_HOME_DOMAIN"), peer.domain);
    env.insert(QStringLiteral("TLM_DIRECTORY_HOST"), QStringLiteral("vjud.") + peer.domain);
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    env.insert(QStringLiteral("TLM_WEB_BASE"), QStringLiteral("http://") + nowhere);
    env.insert(QStringLiteral("TLM_SEARCH_FEED"), QStringLiteral("http://%1/xml.php").arg(nowhere));
    for (const char *network : { "ICQ", "AIM", "MSN", "YAHOO" }) {
        env.insert(QStringLiteral("TLM_%1_HOST").arg(QLatin1String(network)), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("TLM_%1_PORT").arg(QLatin1String(network)), nowhere.section(':', 1));
    }
    return env;
}

// The raw-socket login through the relay, to the last answering presence.
double rawSignOn(const RawAccount &account, int contacts)
{
    RawTimes times;
    if (!rawLogin(account, contacts, times)) {
        std::fprintf(stderr, "raw login failed\n");
        return -1;
    }
    return times.loginMs + times.presencesMs;
}

// One roster size: a server of its own with the account (one that offers no
// encryption, as the raw login speaks it), the relay to it and a data folder
// with the profile that signs on through the relay.
struct SignOnSetup {
    SignOnSetup(const QString &root, int count)
        : contacts(count)
        , dataDir(root + QStringLiteral("/data"))
        , server(root + QStringLiteral("/prosody"), ProsodyPeer::Setup::LegacyNoTls)
    {
        forget.pid = server.peer.pid;
        Guardian::watchProcess(forget.pid);
    }
    // False, with a line on standard error, when a part is missing.
    bool prepare()
    {
        const ProsodyPeer &peer = server.peer;
        if (!peer.isValid()) {
            std::fprintf(stderr, "could not start prosody\n");
            return false;
        }
        if (!server.addAccount(User, Password, contacts))
            return false;
        relay = std::make_unique<Relay>(peer.port);
        if (!relay->port() || !prepareProfile(dataDir, peer, relay->port())) {
            std::fprintf(stderr, "could not prepare the relay or the profile (is the keyring there?)\n");
            return false;
        }
        env = clientEnvironment(dataDir, peer, relay->port());
        account = RawAccount { peer.domain, relay->port(), peer.domain, User, Password, Resource };
        return true;
    }

    // Told to the guardian once the server has been stopped: destroyed after it.
    struct Forget {
        ~Forget() { Guardian::forgetProcess(pid); }
        qint64 pid = 0;
    };

    const int contacts;
    const QString dataDir;
    Forget forget;
    const BenchServer server;
    std::unique_ptr<Relay> relay;
    QProcessEnvironment env;
    RawAccount account;
};

QList<int> rosterSizes(const char *arg)
{
    QList<int> sizes;
    for (const QString &part : QString::fromLocal8Bit(arg).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (part.toInt() > 0)
            sizes.append(part.toInt());
    }
    return sizes;
}

// With TLM_BENCH_HEAPTRACK set to a file name, one more sign-on of the
// largest roster runs under heaptrack (after the figures, which it would
// spoil): once every answering presence has passed and the client has been
// idle a few seconds, the client is ended and heaptrack writes its profile.
void profileHeap(const QString &tlm, SignOnSetup &setup, const QString &log)
{
    const QString output = qEnvironmentVariable("TLM_BENCH_HEAPTRACK");
    if (output.isEmpty())
        return;
    Relay &relay = *setup.relay;
    relay.reset();
    setAutoOpen(setup.dataDir, true);
    QProcess process;
    process.setProcessEnvironment(setup.env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log);
    process.start(QStringLiteral("heaptrack"), { QStringLiteral("-o"), output, tlm });
    if (!process.waitForStarted(TimeoutMs)) {
        std::fprintf(stderr, "heaptrack did not start\n");
        return;
    }
    Guardian::watchProcess(process.processId());
    const qint64 deadline = nowNs() + qint64(4) * TimeoutMs * 1000000;
    while (nowNs() < deadline && process.state() == QProcess::Running
        && (relay.rosterNs() < 0 || relay.presencesPassed() < setup.contacts))
        QThread::msleep(50);
    QThread::msleep(5000);
    // heaptrack runs the client as its child, beside the child that writes
    // the file; ending the client lets that one finish.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().split(' ')) {
            const qint64 pid = child.trimmed().toLongLong();
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            if (pid > 0 && exe == QFileInfo(tlm).canonicalFilePath())
                kill(pid_t(pid), SIGTERM);
        }
    }
    if (!process.waitForFinished(TimeoutMs))
        process.kill();
    Guardian::forgetProcess(process.processId());
    std::printf("heap profile of a sign-on with %d contacts: %s*\n", setup.contacts, qPrintable(output));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TLM_BENCH_KEYRING")) {
        reenterInKeyring(argv);
        return 1;
    }
    // Before Qt starts a thread: whatever ends the runner, what it started
    // is stopped.
    if (!Guardian::start()) {
        std::perror("bench_client: cannot start the guardian");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QList<int> sizes = argc > 1 ? rosterSizes(argv[1]) : QList<int> { 1000, 5000, 20000, 50000 };
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    if (sizes.isEmpty() || rounds < 1) {
        std::fprintf(stderr, "usage: bench_client [contacts,contacts,...] [rounds]\n");
        return 1;
    }
    // A start takes a fraction of a second: three times the rounds.
    const int startRounds = 3 * rounds;
    const QString tlm = QStringLiteral(TLM_BINARY);
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_client_bare");
    const int idleSize = sizes.contains(5000) ? 5000 : sizes.first();

    QTemporaryDir scratch;
    Guardian::watchFolder(scratch.path());
    const QString log = scratch.path() + QStringLiteral("/%1.log");
    // The start-up is watched with the first size's set-up, which signs on first.
    auto setup = std::make_unique<SignOnSetup>(scratch.path() + QStringLiteral("/0"), sizes.first());
    if (!setup->prepare())
        return 1;

    std::printf("the whole client, median of %d rounds\n", rounds);
    printHead("tlm", "baseline");

    // Start-up: the logon screen, on the X display, one round of each first
    // so neither side pays for the first load of its files.
    WindowWatch windows;
    if (!windows.isValid()) {
        std::fprintf(stderr, "no X display with the DAMAGE extension to watch (DISPLAY=%s)\n",
            qgetenv("DISPLAY").constData());
        return 1;
    }
    QProcessEnvironment onDisplay = setup->env;
    onDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    setAutoOpen(setup->dataDir, false);
    QList<double> paintClient, paintBare, mapClient, mapBare, quietClient, quietBare, residentLogon,
        residentBare;
    QString drawnSizes;
    for (int i = -1; i < startRounds; ++i) {
        const Observed b = observe(bare, onDisplay, log.arg(QStringLiteral("bare")), nullptr, &windows);
        const QString bareSize
            = QStringLiteral("%1x%2").arg(windows.paintedWidth()).arg(windows.paintedHeight());
        const Observed c = observe(tlm, onDisplay, log.arg(QStringLiteral("tlm-logon")), nullptr, &windows);
        if (b.ms < 0 || c.ms < 0)
            return 1;
        if (setup->relay->connectedNs() >= 0) {
            std::fprintf(stderr, "the client signed on instead of showing the logon screen\n");
            return 1;
        }
        if (i < 0) {
            drawnSizes = QStringLiteral("tlm %1x%2, bare %3")
                             .arg(windows.paintedWidth())
                             .arg(windows.paintedHeight())
                             .arg(bareSize);
            continue;
        }
        paintBare.append(b.paintedMs);
        paintClient.append(c.paintedMs);
        mapBare.append(b.mappedMs);
        mapClient.append(c.mappedMs);
        quietBare.append(b.ms);
        quietClient.append(c.ms);
        residentBare.append(b.residentMb);
        residentLogon.append(c.residentMb);
    }

    // The same start offscreen, where nothing outside sees the window: to
    // the end of all its work only.
    QList<double> offscreenClient, offscreenBare;
    for (int i = -1; i < startRounds; ++i) {
        const Observed b = observe(bare, setup->env, log.arg(QStringLiteral("bare-offscreen")));
        const Observed c = observe(tlm, setup->env, log.arg(QStringLiteral("tlm-logon-offscreen")));
        if (b.ms < 0 || c.ms < 0)
            return 1;
        if (i < 0)
            continue;
        offscreenBare.append(b.ms);
        offscreenClient.append(c.ms);
    }

    std::printf("start-up on X (xcb, Xvfb), %d rounds; first window drawn: %s\n", startRounds,
        qPrintable(drawnSizes));
    printGoalRow("start-up to the logon screen drawn", paintClient, paintBare, "ms",
        Goal { GoalKind::RatioAtMost, 1.8, "ratio <= 1.8" });
    printGoalRow("start-up to the logon screen mapped", mapClient, mapBare, "ms", Goal {});
    printGoalRow("start-up, all its work done (fell quiet)", quietClient, quietBare, "ms", Goal {});
    printGoalRow("start-up offscreen, all its work done", offscreenClient, offscreenBare, "ms", Goal {});
    printGoalRow("resident memory at the logon screen", residentLogon, residentBare, "MB", Goal {});
    std::printf("(baseline: the bare Qt window)\n");
    std::fflush(stdout);

    // Sign-on: the profile opens by itself, for each roster size in turn.
    QList<double> wakeupsIdle, cpuIdle;
    QList<QPair<int, double>> residentBySize;
    for (int s = 0; s < sizes.size(); ++s) {
        if (s > 0) {
            setup.reset();
            setup = std::make_unique<SignOnSetup>(scratch.path() + QStringLiteral("/%1").arg(s), sizes.at(s));
            if (!setup->prepare())
                return 1;
        }
        const int contacts = setup->contacts;
        Relay &relay = *setup->relay;
        const bool watchIdle = contacts == idleSize;
        setAutoOpen(setup->dataDir, true);
        QList<double> signOnClient, signOnFromStart, settledClient, signOnRaw, residentIdle;
        QList<double> pings, floodShare;
        // A round whose deferred work does not fall quiet in time keeps its
        // sign-on figure and is run again for the rest, a few times at most.
        int unsettled = 0;
        for (int i = -1, attempts = 0; i < rounds && attempts < rounds + 4; ++attempts) {
            relay.reset();
            // The flood comes once per size, in the last round.
            const bool flooding = i == rounds - 1;
            const Relay::Flood flood { setup->server.peer.domain,
                QStringLiteral("%1@%2/%3").arg(User, setup->server.peer.domain, Resource), contacts,
                FloodPresences, FloodPerSecond, PingEveryMs };
            const Observed c = observe(tlm, setup->env, log.arg(QStringLiteral("tlm-signon")), &relay,
                nullptr, watchIdle, contacts, flooding ? &flood : nullptr);
            if (!c.filled)
                return 1;
            if (relay.rosterItems() != contacts || !relay.presenceSent()) {
                std::fprintf(stderr, "the client got %d roster items and %s its presence\n",
                    relay.rosterItems(), relay.presenceSent() ? "sent" : "did not send");
                return 1;
            }
            const double raw = rawSignOn(setup->account, contacts);
            if (raw < 0)
                return 1;
            if (i >= 0) {
                signOnClient.append(c.ms);
                signOnFromStart.append(c.fromStartMs);
                signOnRaw.append(raw);
            }
            if (c.settledMs < 0) {
                ++unsettled;
                continue;
            }
            if (i >= 0) {
                settledClient.append(c.settledMs);
                residentIdle.append(c.residentMb);
                if (watchIdle) {
                    wakeupsIdle.append(c.idleWakeups);
                    cpuIdle.append(c.idleCpuMs);
                }
                if (flooding) {
                    pings = c.pingMs;
                    floodShare.append(c.floodCpuShare * 100);
                }
            }
            ++i;
        }
        std::printf("sign-on with %d roster contacts (%d rounds did not fall quiet afterwards):\n", contacts,
            unsettled);
        printGoalRow("sign-on to the last presence processed", signOnClient, signOnRaw, "ms",
            Goal { GoalKind::RatioAtMost, 1.2, "ratio <= 1.2" });
        printGoalRow("the same from the process's start", signOnFromStart, signOnRaw, "ms", Goal {});
        printGoalRow("sign-on, deferred work done too", settledClient, signOnRaw, "ms", Goal {});
        std::printf("(baseline: the raw socket login from its connection)\n");
        if (residentIdle.isEmpty()) {
            printNotRun("resident memory idle after sign-on", "no round fell quiet");
        } else {
            printGoalRow("resident memory idle after sign-on", residentIdle, residentBare, "MB",
                contacts == 5000 ? Goal { GoalKind::AtMost, 60, "tlm <= 60 MB" } : Goal {});
            residentBySize.append({ contacts, median(residentIdle) });
        }
        // The flood's pings, beside the client's answer to the same ping
        // before the flood began (the first, sent while nothing else was
        // queued, is that answer).
        const QByteArray floodLine
            = QStringLiteral("ping answered in a flood of %1k presences").arg(FloodPresences / 1000).toUtf8();
        if (pings.isEmpty()) {
            printNotRun(floodLine.constData(), "the flood did not run");
        } else {
            QList<double> answered;
            for (double ms : std::as_const(pings)) {
                if (ms >= 0)
                    answered.append(ms);
            }
            const Goal within
                = contacts >= 50000 ? Goal { GoalKind::AtMost, 100, "median <= 100 ms" } : Goal {};
            // A ping never answered within the limit misses the goal too.
            printGoalRow("  pings answered in the flood", double(answered.size()), double(pings.size()), "",
                Goal { GoalKind::RatioAtLeast, 1, "all" });
            if (answered.size() < pings.size())
                printNotRun(floodLine.constData(), "not every ping was answered");
            else
                printGoalRow(floodLine.constData(), answered, { pings.first() }, "ms", within);
            QList<double> sorted = answered;
            std::sort(sorted.begin(), sorted.end());
            printGoalRow("  slowest ping answer in the flood", sorted.isEmpty() ? -1 : sorted.last(),
                pings.first(), "ms", Goal {});
            printGoalRow("  GUI thread's share of a core in the flood", floodShare, { 100 }, "%", Goal {});
        }
        std::fflush(stdout);
    }
    if (residentBySize.size() > 1) {
        const auto &small = residentBySize.first();
        const auto &large = residentBySize.last();
        const double perThousand = (large.second - small.second) / ((large.first - small.first) / 1000.0);
        const QByteArray what = QStringLiteral("memory per 1,000 contacts, %1 to %2")
                                    .arg(small.first)
                                    .arg(large.first)
                                    .toUtf8();
        printGoalRow(what.constData(), perThousand, small.second / (small.first / 1000.0), "MB",
            Goal { GoalKind::AtMost, 1.5, "< 1.5 MB" });
        std::printf("(baseline: the whole resident memory per 1,000 contacts at %d)\n", small.first);
    }
    profileHeap(tlm, *setup, log.arg(QStringLiteral("tlm-heaptrack")));

    // The bare window left alone as long, offscreen like the signed-on client.
    QList<double> wakeupsBare, cpuBare;
    for (int i = 0; i < rounds; ++i) {
        const Observed b
            = observe(bare, setup->env, log.arg(QStringLiteral("bare-idle")), nullptr, nullptr, true);
        if (b.ms < 0)
            return 1;
        wakeupsBare.append(b.idleWakeups);
        cpuBare.append(b.idleCpuMs);
    }
    std::printf(
        "idle after sign-on with %d contacts, %d s alone, GUI thread only:\n", idleSize, IdleMs / 1000);
    printGoalRow(
        "wake-ups per second idle", wakeupsIdle, wakeupsBare, "/s", Goal { GoalKind::AtMost, 1, "tlm <= 1" });
    printGoalRow(
        "CPU time idle per 10 s", cpuIdle, cpuBare, "ms", Goal { GoalKind::AtMost, 5, "tlm < 5 ms" });
    std::printf("(baseline: the bare Qt window)\n");
    return benchExitCode();
}
