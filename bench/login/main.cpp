// bench_login [contacts] [rounds]
//
// Logs in to a Prosody of its own whose account holds a roster of 5,000
// contacts (by default), each of whom has the account in its own roster, so
// the initial presence is answered by one presence per contact. Measured,
// each beside a raw socket that writes the same stanzas and waits for the
// same replies without parsing them:
// - the client's whole login in this process (connect, stream, digest
//   authentication, roster fetch and merge, initial presence, until the
//   account counts as logged in);
// - a small program built on the Jabber library alone (bench_login_client,
//   beside bench_login_raw): the time from its start to the roster being
//   complete, its peak resident memory, its CPU time, and the time from the
//   initial presence until the answering presences have been processed.
// Rounds alternate between the sides, the small programs taking turns at
// going first; medians and ratios are printed. Goals: the small program's
// start to roster complete within 1.15x the raw socket's, its peak resident
// memory at most 20 MB, and the answering presences processed within 1.25x.
//
// Then the engine's own memory on a session, at 1,000 and 5,000 contacts:
// the small program's peak minus that of a bare program doing the
// groundwork any program needs for the session, bench_login_bare, which
// opens the stream and logs in to nothing: in the clear on the legacy
// server (no TLS library loaded), through the same STARTTLS handshake as
// the client's on the default one, so the TLS library's own memory counts
// on neither side. The raw-socket login would not do as a baseline here: it
// holds the whole roster it reads. Goal: the engine's share on the TLS
// session (STARTTLS and SCRAM) no more than in the clear.
// Exits with 1 when a goal is missed or a login of the client fails; a run
// whose server cannot be had says so and misses nothing. A baseline that
// fails ends the measuring: the rounds measured until then are printed, the
// lines without one are marked not run, and the run exits with 2, since
// without its baseline no goal could be held.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "BenchServer.h"
#include "BenchTable.h"
#include "Common/config/Endpoints.h"
#include "PresenceCounter.h"
#include "RawLogin.h"
#include "jabber/CProtocol.h"

namespace
{

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("bench-pw");
const QString Resource = QStringLiteral("Bench");
constexpr int TimeoutMs = 60000;
// Time for the server to finish the previous logout.
constexpr int SettleMs = 300;
// The roster sizes of the memory shares; each has an account of its own.
constexpr int ShareContacts[] = { 1000, 5000 };
// Peaks vary by little from round to round.
constexpr int ShareRounds = 5;

QString shareUser(int contacts)
{
    return QStringLiteral("share%1").arg(contacts);
}

// The client: a fresh protocol object per round, so every login merges the
// whole roster into an empty one. Like the baseline, it leaves only once the
// presences answering its own have come, so the next round finds the server
// idle.
double clientLogin(const ProsodyPeer &peer, int expectedContacts)
{
    CProtocol protocol;
    // The legacy server needs the consent; a TLS one is encrypted anyway.
    JabSecurity consent;
    consent.allowUnencrypted = true;
    protocol.setSecurity(consent);
    QEventLoop answers;
    new PresenceCounter(protocol.io().root(), expectedContacts, [&] { answers.quit(); });
    QEventLoop loop;
    QObject::connect(&protocol, &CProtocol::statusUpdate, &loop, [&] {
        if (protocol.isLoggedIn())
            loop.quit();
    });
    QObject::connect(&protocol, &CProtocol::error, &loop, [&](JabError *e) {
        std::fprintf(stderr, "client login failed: %d %s\n", e->kind, qPrintable(e->text));
        loop.exit(1);
    });
    QTimer::singleShot(TimeoutMs, &loop, [&] { loop.exit(2); });
    QElapsedTimer timer;
    timer.start();
    protocol.setServer(peer.domain, peer.port);
    protocol.setUser(User, Password, Resource);
    protocol.login(MSTATUS::Online, QString(), 0, false);
    if (loop.exec() != 0)
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    if (protocol.roster().count() != expectedContacts) {
        std::fprintf(stderr, "client got %d contacts\n", int(protocol.roster().count()));
        return -1;
    }
    QTimer::singleShot(TimeoutMs, &answers, [&] { answers.exit(2); });
    if (answers.exec() != 0)
        return -1;
    protocol.close(true);
    return ms;
}

// The figures of one run of a small login program.
struct ProgramRun {
    double startToRosterMs = -1;
    double presencesMs = -1;
    double peakMb = -1;
    double cpuMs = -1;
};

// Starts the program with the account, the number of presences to wait
// for and any further arguments; times are measured from the moment it was
// started.
ProgramRun runProgram(const QString &name, const ProsodyPeer &peer, int presences, const QString &user = User,
    const QStringList &further = {})
{
    ProgramRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name,
        QStringList { peer.domain, QString::number(peer.port), peer.domain, user, Password, Resource,
            QString::number(presences) }
            + further);
    if (!process.waitForFinished(2 * TimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(name));
        return run;
    }
    double rosterAt = -1;
    double presencesAt = -1;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const double value = parts.at(1).toDouble();
        if (parts.at(0) == "roster")
            rosterAt = value;
        else if (parts.at(0) == "presences")
            presencesAt = value;
        else if (parts.at(0) == "maxrss_kb")
            run.peakMb = value / 1024;
        else if (parts.at(0) == "cpu_ms")
            run.cpuMs = value;
    }
    if (rosterAt < 0 || presencesAt < 0)
        return run;
    run.startToRosterMs = rosterAt - started;
    run.presencesMs = presencesAt - rosterAt;
    return run;
}

bool complete(const ProgramRun &run)
{
    return run.startToRosterMs >= 0 && run.presencesMs >= 0 && run.peakMb >= 0 && run.cpuMs >= 0;
}

// The peaks of one roster size, each a list of rounds: the small program on
// the Jabber library and the bare program, in the clear and through TLS.
struct SharePeaks {
    QList<double> clearEngine, clearBare, tlsEngine, tlsBare;
};

enum class ShareRound { Done, ClientFailed, BaselineFailed };

// One round of the four programs.
ShareRound measureShares(const ProsodyPeer &clear, const ProsodyPeer &tls, int contacts, SharePeaks &peaks)
{
    const QString user = shareUser(contacts);
    const struct {
        const char *program;
        const char *stream; // the bare program's kind of stream
        const ProsodyPeer &peer;
        QList<double> &into;
    } runs[] = {
        { "bench_login_client", nullptr, clear, peaks.clearEngine },
        { "bench_login_bare", "clear", clear, peaks.clearBare },
        { "bench_login_client", nullptr, tls, peaks.tlsEngine },
        { "bench_login_bare", "tls", tls, peaks.tlsBare },
    };
    for (const auto &run : runs) {
        QThread::msleep(SettleMs);
        const QStringList further = run.stream ? QStringList { QLatin1String(run.stream) } : QStringList();
        const ProgramRun figures = runProgram(QLatin1String(run.program), run.peer, contacts, user, further);
        if (figures.peakMb < 0)
            return run.stream ? ShareRound::BaselineFailed : ShareRound::ClientFailed;
        run.into.append(figures.peakMb);
    }
    return ShareRound::Done;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    // The server's own time varies from round to round by more than the
    // client's share of a login: medians of fewer rounds wander.
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 15;

    // The raw baseline speaks the old login in the clear, so the
    // comparisons run against the legacy set-up; the same login through
    // STARTTLS and SCRAM is measured on a server of the default set-up.
    QTemporaryDir state;
    const BenchServer server(state.path(), ProsodyPeer::Setup::LegacyNoTls);
    const ProsodyPeer &peer = server.peer;
    QTemporaryDir tlsState;
    const BenchServer tlsServer(tlsState.path());
    const char *const what = "login with a big roster";
    if (!peer.isValid() || !tlsServer.peer.isValid()) {
        printNotRun(what, "prosody could not be started");
        return 0;
    }
    Endpoints::setOverride(Endpoints::Key::HomeDomain, peer.domain);
    bool prepared
        = server.addAccount(User, Password, contacts) && tlsServer.addAccount(User, Password, contacts);
    for (const int size : ShareContacts) {
        const QString prefix = shareUser(size) + QLatin1Char('-');
        prepared = prepared && server.addAccount(shareUser(size), Password, size, prefix)
            && tlsServer.addAccount(shareUser(size), Password, size, prefix);
    }
    if (!prepared) {
        printNotRun(what, "the server's accounts could not be prepared");
        return 0;
    }
    const auto clientFailed = [what] {
        std::printf("%s: a login of the client failed  MISSED\n", what);
        return 1;
    };
    // Why a baseline ended the measuring, or null.
    const char *baselineBroke = nullptr;
    if (qEnvironmentVariableIsEmpty("TLM_CA_FILE"))
        qputenv("TLM_CA_FILE", QFile::encodeName(tlsServer.peer.certs + QStringLiteral("/ca.pem")));

    const RawAccount account { peer.domain, peer.port, peer.domain, User, Password, Resource };
    RawTimes warm;
    // One of each first, so neither side pays for the server's first load.
    if (clientLogin(peer, contacts) < 0)
        return clientFailed();
    if (!rawLogin(account, contacts, warm))
        baselineBroke = "a login of the raw-socket baseline failed";
    if (!baselineBroke && !complete(runProgram(QStringLiteral("bench_login_client"), peer, contacts)))
        return clientFailed();
    QList<double> client, raw, clientTls;
    QList<double> startClient, startRaw, peakClient, peakRaw, cpuClient, cpuRaw, presClient, presRaw;
    for (int i = 0; !baselineBroke && i < rounds; ++i) {
        const double c = clientLogin(peer, contacts);
        if (c < 0)
            return clientFailed();
        RawTimes r;
        if (!rawLogin(account, contacts, r)) {
            baselineBroke = "a login of the raw-socket baseline failed";
            break;
        }
        client.append(c);
        raw.append(r.loginMs);
        QThread::msleep(SettleMs);
        const double secured = clientLogin(tlsServer.peer, contacts);
        if (secured < 0)
            return clientFailed();
        clientTls.append(secured);
        // The sides take turns at going first, and each starts once the
        // server has finished the logout before it (a logout sends the
        // account's unavailable presence to every contact).
        ProgramRun small, base;
        for (const bool clientFirst : { i % 2 == 0, i % 2 != 0 }) {
            QThread::msleep(SettleMs);
            if (clientFirst)
                small = runProgram(QStringLiteral("bench_login_client"), peer, contacts);
            else
                base = runProgram(QStringLiteral("bench_login_raw"), peer, contacts);
        }
        if (!complete(small))
            return clientFailed();
        if (!complete(base)) {
            baselineBroke = "a run of the raw-socket program failed";
            break;
        }
        startClient.append(small.startToRosterMs);
        startRaw.append(base.startToRosterMs);
        peakClient.append(small.peakMb);
        peakRaw.append(base.peakMb);
        cpuClient.append(small.cpuMs);
        cpuRaw.append(base.cpuMs);
        presClient.append(small.presencesMs);
        presRaw.append(base.presencesMs);
    }

    QList<SharePeaks> shares;
    for (const int size : ShareContacts) {
        SharePeaks peaks;
        for (int i = 0; !baselineBroke && i < ShareRounds; ++i) {
            const ShareRound round = measureShares(peer, tlsServer.peer, size, peaks);
            if (round == ShareRound::ClientFailed)
                return clientFailed();
            if (round == ShareRound::BaselineFailed)
                baselineBroke = "the bare stream baseline failed";
        }
        if (baselineBroke)
            break;
        shares.append(peaks);
    }

    if (baselineBroke)
        std::printf("%s: %s; what was measured before it:\n", what, baselineBroke);
    // The rounds whose baseline failed are not among these.
    const int measured = int(client.size());
    std::printf("login with %d roster contacts, median of %d rounds\n", contacts, measured);
    const auto row = [&](const char *line, const QList<double> &figure, const QList<double> &baseline,
                         const char *unit, const Goal &goal) {
        if (measured == 0)
            printNotRun(line, baselineBroke);
        else
            printGoalRow(line, figure, baseline, unit, goal);
    };
    printHead("client", "raw socket");
    row("whole login, in this process", client, raw, "ms", Goal {});
    row("small program: start to roster complete", startClient, startRaw, "ms",
        Goal { GoalKind::RatioAtMost, 1.15, "ratio <= 1.15" });
    row("small program: peak resident memory", peakClient, peakRaw, "MB",
        Goal { GoalKind::AtMost, 20, "<= 20 MB" });
    row("small program: CPU time", cpuClient, cpuRaw, "ms", Goal {});
    row("initial presence to its answers processed", presClient, presRaw, "ms",
        Goal { GoalKind::RatioAtMost, 1.25, "ratio <= 1.25" });
    std::printf("\n");
    printHead("TLS + SCRAM", "legacy, clear");
    row("whole login of the client, in this process", clientTls, client, "ms", Goal {});

    std::printf("\nthe engine's own share of the peak resident memory of a session, median of %d rounds\n"
                "(engine: the small program; bare: a program that only opens the stream, in the clear and "
                "through STARTTLS)\n",
        ShareRounds);
    for (qsizetype i = 0; i < qsizetype(std::size(ShareContacts)); ++i) {
        const QByteArray size = QLocale(QLocale::English).toString(ShareContacts[i]).toLatin1();
        const QByteArray clearLine = size + " contacts, clear (legacy login)";
        const QByteArray tlsLine = size + " contacts, STARTTLS + SCRAM";
        const QByteArray goalLine = size + " contacts: share, TLS against clear";
        if (i >= shares.size()) {
            printNotRun(goalLine.constData(), baselineBroke);
            continue;
        }
        const SharePeaks &peaks = shares.at(i);
        const double clearShare = median(peaks.clearEngine) - median(peaks.clearBare);
        const double tlsShare = median(peaks.tlsEngine) - median(peaks.tlsBare);
        printShareHead("engine", "bare");
        printShareRow(clearLine.constData(), median(peaks.clearEngine), median(peaks.clearBare), "MB");
        printShareRow(tlsLine.constData(), median(peaks.tlsEngine), median(peaks.tlsBare), "MB");
        printHead("TLS share", "clear share");
        printGoalRow(goalLine.constData(), tlsShare, clearShare, "MB",
            Goal { GoalKind::AtMostBaseline, 0, "TLS share <= clear share" });
    }
    return baselineBroke ? 2 : benchExitCode();
}
