// Reads a 100,000-line history file newest first, the way the history
// browser walks it, and a plain QFile line read of the same file, in one
// run (goal: within 3x of the plain read).
//
// Then the history browser itself (offscreen, run in build/bin where the
// default skin is): opening it on a day of 2,000 lines, beside a bare
// three-column QTreeWidget taking the same rows (goal: under 0.3 s), and a
// search from the newest day of the 100,000-line file for a word only its
// oldest line holds, beside a plain loop over the same texts (goal: under
// 1 s). Each is timed to the end of all the work the browser does, deferred
// layout included, with the longest stall of the event loop beside.
// Exits with 1 when a goal is missed.

#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "Common/ProfileFolders.h"

#include "Common/CUserListItem.h"
#include "TurnFeed.h"
#include "chat/CDlgHistory.h"
#include "chat/CHistoryItem.h"
#include "chat/CHistoryView.h"
#include "tests/skin/DefaultSkin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int Lines = 100000;
// An odd number of rounds makes each median a time that was really measured: of nine sorted values
// median() takes index 4, of the browser's three index 1.
constexpr int Rounds = 9;
constexpr int BusyDayLines = 2000;
constexpr int BrowserRounds = 3;
const QString Needle = QStringLiteral("needle");

// Writes the file that the walk, the plain read and both searches share. The lines stand 37
// seconds apart, so the last one, at 99,999 * 37 = 3,699,963 s, falls almost 43 days after the
// first, and the needle's day is far from the newest one.
bool writeHistory()
{
    CMsgHistory history("bench@example.com", CMsgHistory::ModeAppend);
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    // The third text holds a '|' and a newline on purpose: plainRead() expects one physical line
    // per message, so a newline written out raw would show there as a wrong count.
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
        m.text = i == 0 ? texts[0] + QLatin1Char(' ') + Needle : texts[i % 4];
        if (i % 50 == 0) {
            m.url = QStringLiteral("http://files.example.com/a.zip");
            m.urlDesc = QStringLiteral("a file");
        }
        if (!history.writeEntry(m))
            return false;
    }
    return true;
}

// One day of BusyDayLines lines, one every 20 seconds.
bool writeBusyDay()
{
    CMsgHistory history("busy@example.com", CMsgHistory::ModeAppend);
    const QDateTime start(QDate(2021, 3, 1), QTime(6, 0));
    for (int i = 0; i < BusyDayLines; ++i) {
        CMessage m;
        m.type = CMessage::Chat;
        m.outgoing = i % 2 == 0;
        // All lines must stay within one date, as openBusyDay() expects the whole count in one
        // view. The last one is at 1,999 * 20 = 39,980 s, that is 17:06:20; from 06:00 there is
        // room for 3,240 lines before midnight.
        m.time = start.addSecs(i * 20);
        // One arg() fills both places, as QString::arg replaces every occurrence of the lowest
        // marker.
        m.text = QStringLiteral("Line %1 of a busy day, with http://www.example.com/%1 in it").arg(i);
        if (!history.writeEntry(m))
            return false;
    }
    return true;
}

CUserListItem contactOf(const char *jid)
{
    CUserListItem contact;
    contact.jid = QString::fromLatin1(jid);
    contact.nick = QStringLiteral("Bench");
    contact.status = MSTATUS::Online;
    return contact;
}

// The browser opened on the busy day and shown.
TurnFigures openBusyDay()
{
    CUserListItem contact = contactOf("busy@example.com");
    // Declared after the contact, whose address the browser is given, so it is destroyed first.
    // Being outside the lambda, it also outlives the timed turn and can be checked below.
    std::unique_ptr<CDlgHistory> browser;
    const TurnFigures figures = feedInTurns(1, 1, [&](int) {
        browser.reset(new CDlgHistory(&contact, nullptr, "Me"));
        browser->show();
    });
    // A wrong count is only reported on standard error; the figure still goes into the table and
    // the exit code does not change.
    if (browser->view()->topLevelItemCount() != BusyDayLines)
        std::fprintf(stderr, "the browser shows %d lines\n", browser->view()->topLevelItemCount());
    return figures;
}

// The floor for openBusyDay(): the same messages put into a plain tree. The file is read before
// the timed part, so the figure holds the filling and showing of the tree but no reading or
// parsing.
TurnFigures bareDay()
{
    CMsgHistory history("busy@example.com", CMsgHistory::ModeRead);
    QList<CMessage> day;
    // readPrevious() hands out the newest message first; prepending turns the list back to oldest
    // first.
    while (auto m = history.readPrevious())
        day.prepend(*m);
    std::unique_ptr<QTreeWidget> view;
    return feedInTurns(1, 1, [&](int) {
        view = std::make_unique<QTreeWidget>();
        view->setColumnCount(3);
        view->resize(520, 280);
        for (const CMessage &m : day) {
            // The row adds itself to the tree given as its parent, and the tree deletes it.
            auto *row = new QTreeWidgetItem(view.get());
            row->setText(0, CHistoryItem::timeText(m.time));
            row->setText(1, m.outgoing ? QStringLiteral("Me") : QStringLiteral("Bench"));
            row->setText(2, m.text);
        }
        view->show();
    });
}

// A search down from the newest day to the needle in the oldest line.
TurnFigures searchLongFile(double &openMs)
{
    CUserListItem contact = contactOf("bench@example.com");
    std::unique_ptr<CDlgHistory> browser;
    // Opening is timed in a turn of its own and handed back through openMs, so the search figure
    // below starts with a browser already on screen.
    openMs = feedInTurns(1, 1, [&](int) {
        browser.reset(new CDlgHistory(&contact, nullptr, "Me"));
        browser->show();
    }).totalMs;
    const TurnFigures figures = feedInTurns(1, 1, [&](int) { browser->OnFindEvent(Needle, false, false); });
    const QTreeWidgetItem *found = browser->view()->currentItem();
    // Guards the figure: a search that gave up early would look fast. The cast relies on the
    // view's rows being CHistoryItem objects.
    if (!found || !static_cast<const CHistoryItem *>(found)->message().text.contains(Needle))
        std::fprintf(stderr, "the search did not select the needle\n");
    return figures;
}

// The floor for the search: the texts are in memory before the timer starts, so only lower-casing
// and comparing is timed. The needle constant must stay in lower case to be found.
double plainSearch()
{
    CMsgHistory history("bench@example.com", CMsgHistory::ModeRead);
    QList<QString> texts;
    while (auto m = history.readPrevious())
        texts.append(m->text);
    QElapsedTimer timer;
    timer.start();
    qsizetype at = 0;
    while (at < texts.size() && !texts.at(at).toLower().contains(Needle))
        ++at;
    const double ms = timer.nsecsElapsed() / 1e6;
    // The list is newest first, so the needle belongs at the last index, 99,999. An index equal to
    // the size means it was not found at all.
    if (at != texts.size() - 1)
        std::fprintf(stderr, "the plain search found line %lld\n", static_cast<long long>(at));
    return ms;
}

// The timer starts before the reader is made, so opening the file counts, as it does in
// plainRead(). The checksum makes use of each text; it adds UTF-16 units here and bytes there, so
// the two shares are not comparable.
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

} // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin when the application object is made, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DefaultSkin skin;
    QTemporaryDir dir;
    // The profile is pointed at a temporary folder before any history is written, which keeps the
    // benchmark's files out of a real profile.
    CAppConfig::instance().strProfilesDir = dir.path();
    CAppConfig::instance().currentProfile = QStringLiteral("bench");
    QDir().mkpath(historyDir());
    if (!writeHistory() || !writeBusyDay()) {
        std::fprintf(stderr, "bench_history: the history file cannot be written\n");
        return 1;
    }
    const QString path = CMsgHistory::filePathFor(QStringLiteral("bench@example.com"));
    const qint64 bytes = QFileInfo(path).size();

    QList<double> walks, plains;
    qsizetype sum = 0;
    // The two reads take turns within each round, so a slow spell of the machine falls on both
    // sides of the ratio.
    for (int r = 0; r < Rounds; ++r) {
        plains << plainRead(path, sum);
        walks << historyWalk(sum);
    }
    std::printf("history file: %d lines, %lld bytes, median of %d rounds (checksum %lld)\n", Lines,
        static_cast<long long>(bytes), Rounds, static_cast<long long>(sum));
    printHead("history", "plain read");
    printGoalRow("readPrevious walk, newest first", walks, plains, "ms",
        Goal { GoalKind::RatioAtMost, 3, "within 3x" });

    if (!skin.skin())
        std::fprintf(
            stderr, "the default skin is missing (run in build/bin): the browser draws without it\n");
    QList<double> day, dayBare, dayStall, dayBareStall, search, searchPlain, searchStall, open;
    // Round -1 is a warm-up: it runs everything once, and its figures are dropped below, so four
    // passes leave three values in each list.
    for (int r = -1; r < BrowserRounds; ++r) {
        const TurnFigures bare = bareDay();
        const TurnFigures busy = openBusyDay();
        double openMs = 0;
        const TurnFigures found = searchLongFile(openMs);
        const double plain = plainSearch();
        if (r < 0)
            continue;
        day << busy.totalMs;
        dayBare << bare.totalMs;
        dayStall << busy.longestStallMs;
        dayBareStall << bare.longestStallMs;
        search << found.totalMs;
        searchPlain << plain;
        searchStall << found.longestStallMs;
        open << openMs;
    }
    std::printf("\nthe history browser, median of %d rounds\n", BrowserRounds);
    printHead("browser", "baseline");
    printGoalRow("open a day of 2,000 lines, CPU (bare tree)", day, dayBare, "ms",
        Goal { GoalKind::AtMost, 300, "< 300 ms" });
    printGoalRow("  longest stall while opening it (wall)", dayStall, dayBareStall, "ms", Goal {});
    printGoalRow("search 100,000 lines, CPU (plain loop)", search, searchPlain, "ms",
        Goal { GoalKind::AtMost, 1000, "< 1000 ms" });
    // The plain loop never returns to the event loop, so its whole time is also its stall and
    // serves as the baseline here. An empty Goal has the kind None and cannot be missed.
    printGoalRow("  longest stall while searching (wall)", searchStall, searchPlain, "ms", Goal {});
    // The lists differ in length, three openings against nine walks; that does no harm, as each is
    // reduced to its own median first.
    printGoalRow("open the 100,000-line file, CPU (its walk)", open, walks, "ms", Goal {});
    return benchExitCode();
}
