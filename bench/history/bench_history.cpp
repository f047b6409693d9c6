// Reads a 100,000-line history file newest first, the way the history
// browser walks it, and a plain QFile line read of the same file, in one
// run. Prints both times and their ratio (goal: within 3x of the plain read).

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/ProfileFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int Lines = 100000;
constexpr int Rounds = 9;

void writeHistory()
{
    CMsgHistory history("bench@example.com", CMsgHistory::ModeAppend);
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    const QString texts[] = {
        QStringLiteral("Hello, are you there?"),
        QString::fromUtf8("Привет! Как дела? Встретимся завтра в 10 у входа."),
        QStringLiteral("Sure | see you at the station\nbring the tickets"),
        QStringLiteral("Check this out: http://www.example.com/some/long/path?with=query&and=more"),
    };
    for (int i = 0; i < Lines; ++i) {
        CMessage m;
        m.type = CMessage::Chat;
        m.outgoing = i % 3 == 0;
        m.time = start.addSecs(i * 37);
        m.text = texts[i % 4];
        if (i % 50 == 0) {
            m.url = QStringLiteral("http://files.example.com/a.zip");
            m.urlDesc = QStringLiteral("a file");
        }
        history.writeEntry(m);
    }
}

double historyWalk(qsizetype &checksum)
{
    QElapsedTimer timer;
    timer.start();
    CMsgHistory history("bench@example.com", CMsgHistory::ModeRead);
    int count = 0;
    while (auto m = history.readPrevious()) {
        checksum += m->text.size();
        ++count;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (count != Lines)
        std::fprintf(stderr, "history walk read %d messages, expected %d\n", count, Lines);
    return ms;
}

double plainRead(const QString &path, qsizetype &checksum)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        checksum += line.size();
        ++count;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (count != Lines)
        std::fprintf(stderr, "plain read %d lines, expected %d\n", count, Lines);
    return ms;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CAppConfig::instance().strProfilesDir = dir.path();
    CAppConfig::instance().currentProfile = QStringLiteral("bench");
    QDir().mkpath(historyDir());
    writeHistory();
    const QString path = CMsgHistory::filePathFor(QStringLiteral("bench@example.com"));
    const qint64 bytes = QFileInfo(path).size();

    QList<double> walks, plains;
    qsizetype sum = 0;
    for (int r = 0; r < Rounds; ++r) {
        plains << plainRead(path, sum);
        walks << historyWalk(sum);
    }
    const double walk = median(walks);
    const double plain = median(plains);
    std::printf("history file: %d lines, %lld bytes (median of %d rounds)\n", Lines,
        static_cast<long long>(bytes), Rounds);
    std::printf("CMsgHistory::readPrevious walk, newest first: %8.2f ms\n", walk);
    std::printf("plain QFile::readLine read:                  %8.2f ms\n", plain);
    std::printf("ratio: %.2fx (goal: within 3x)\n", walk / plain);
    std::printf("(checksum %lld)\n", static_cast<long long>(sum));
    return 0;
}
