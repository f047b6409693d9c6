// Serves one 256 MiB file from the built-in file server and, in the same
// run, from python3 -m http.server on another free port; curl downloads it
// to /dev/null from each in alternating rounds. Prints both median
// throughputs and their ratio (goal: at least 0.8x the baseline). Exits
// with 1 when the goal is missed or the file server fails a download; a
// run without curl or the baseline says so and misses nothing.

#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/FileServerLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "BenchTable.h"

namespace
{

constexpr qint64 FileSize = 256LL * 1024 * 1024;
constexpr int Rounds = 11;

// The server's log goes where a user's standard output would, minus the terminal.
class NullDeviceSink : public FileServerLogSink
{
public:
    NullDeviceSink()
        : m_file("/dev/null")
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    void write(const QString &text) override { m_file.write(text.toUtf8()); }

private:
    QFile m_file;
};

// Takes the progress of the download as the send dialog does.
class ProgressOwner : public QObject
{
    Q_OBJECT
public:
    qint64 sent = 0;
    int finished = 0;

public slots:
    void slotProgress(qint64 bytes, qint64) { sent = bytes; }
    void slotFinish() { ++finished; }
};

bool writeBigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + i / 4093);
    for (qint64 written = 0; written < FileSize; written += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool waitUntilAccepting(quint16 port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

// Bytes per second as curl measured them; negative on failure. curl runs
// beside our event loop, which our server needs to answer.
double download(const QString &url)
{
    QProcess curl;
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    curl.start("curl",
        { "-sS", "--noproxy", "*", "-o", "/dev/null", "-w", "%{speed_download} %{size_download}", url });
    if (!curl.waitForStarted(5000))
        return -1;
    loop.exec();
    const QList<QByteArray> figures = curl.readAllStandardOutput().split(' ');
    if (curl.exitCode() != 0 || figures.size() != 2 || figures.at(1).toLongLong() != FileSize) {
        std::fprintf(
            stderr, "curl %s failed: %s\n", qPrintable(url), curl.readAllStandardError().constData());
        return -1;
    }
    return figures.at(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *const what = "file server, 256 MiB to curl";
    if (QStandardPaths::findExecutable("curl").isEmpty()) {
        printNotRun(what, "curl is not installed");
        return 0;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    if (!dir.isValid() || !writeBigFile(path)) {
        printNotRun(what, "the test file cannot be written");
        return 0;
    }

    NullDeviceSink sink;
    setFileServerLogSink(&sink);
    FileServer server;
    ProgressOwner owner;
    const FileServerItem *offer = server.offerFile(path, {}, {}, &owner);
    if (!offer) {
        std::printf(
            "%s: the file server does not listen: %s  MISSED\n", what, qPrintable(server.listenError()));
        return 1;
    }

    const quint16 pythonPort = freePort();
    QProcess python;
    python.setStandardErrorFile(QProcess::nullDevice());
    python.start(QStandardPaths::findExecutable("python3"),
        { "-m", "http.server", QString::number(pythonPort), "--bind", "127.0.0.1", "--directory",
            dir.path() });
    if (!python.waitForStarted(5000) || !waitUntilAccepting(pythonPort)) {
        printNotRun(what, "the baseline, python3 -m http.server, did not start");
        return 0;
    }
    const QString pythonUrl = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(pythonPort);

    const double mib = 1024.0 * 1024.0;
    QList<double> ours;
    QList<double> baseline;
    int failed = 0;
    for (int round = 0; round < Rounds; ++round) {
        const double a = download(offer->url());
        const double b = download(pythonUrl);
        if (a <= 0)
            ++failed;
        else if (b > 0) {
            ours.append(a / mib);
            baseline.append(b / mib);
        }
    }
    python.terminate();
    python.waitForFinished(5000);
    setFileServerLogSink(nullptr);

    std::printf("%s, median of %d rounds\n", what, Rounds);
    if (failed > 0) {
        std::printf("%s: %d of %d downloads from the file server failed  MISSED\n", what, failed, Rounds);
        return 1;
    }
    if (ours.isEmpty()) {
        printNotRun(what, "every download from the baseline failed");
        return 0;
    }
    printHead("file server", "http.server");
    printGoalRow(
        "throughput", ours, baseline, "MiB/s", Goal { GoalKind::RatioAtLeast, 0.8, "at least 0.8x" });
    return benchExitCode();
}

#include "main.moc"
