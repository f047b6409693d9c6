// bench_contactlist [contacts,contacts,...]
//
// 5,000 and 50,000 contacts (by default) in 20 named groups, then a seeded
// burst of 10,000 presence updates (contacts moving between Online, Offline
// and named groups, with status texts), applied to the contact list and, in
// the same run, to a plain QStandardItemModel in a QTreeView holding the same
// rows under the same parents. Each side ends with one sort and one repaint
// of its viewport; before the timed part each side reads the burst's records,
// which the controller hands over fresh from the stanza. Prints both times
// and their ratio per size, and the time to remove all rows. Then:
// - removing all rows of one group of OneGroupRows contacts (all "Not in
//   list"), as a profile's end does with a large list of strangers: linear
//   in the rows, whatever one group holds;
// - the updates' cost (before the sort pass) at the largest size beside the
//   smallest. The work per presence must not grow with the roster, but a
//   larger list's rows and index miss the cache more often than a smaller
//   one's, and how often depends on what the machine's other load leaves of
//   it: the goal is that the extra time per update is at most two
//   dependent reads from memory, the latency measured in the same run by a
//   pointer chase over a 64 MB working set. The ratio of the two is printed
//   for information.

#include "BenchTable.h"
#include "Common/CUserListItem.h"
#include "Common/StatusUtils.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace
{

constexpr int Groups = 20;
constexpr int Updates = 10000;
// The updates alone take a few milliseconds: fewer rounds let one slow one
// decide the median.
constexpr int Rounds = 5;
// The one large group of the removal figure.
constexpr int OneGroupRows = 200000;
// The pointer chase: a working set well beyond any cache, read one line at
// a time.
constexpr size_t ChaseBytes = 64 << 20;
constexpr size_t ChaseSteps = 4 << 20;

QString groupName(int g)
{
    return g < 0 ? QString() : QStringLiteral("Group %1").arg(g + 1);
}

CUserListItem record(int i, int contacts, int group, int status, const QString &text)
{
    CUserListItem e;
    e.jid = QStringLiteral("user%1@home").arg(i);
    e.nick = QStringLiteral("User %1").arg((i * 7919) % contacts);
    e.group = groupName(group);
    e.subscription = QStringLiteral("both");
    e.status = MSTATUS(status);
    e.statusMessage = text;
    return e;
}

struct Burst {
    QList<CUserListItem> initial;
    QList<CUserListItem> updates;
};

Burst makeBurst(int contacts)
{
    std::mt19937 random(23);
    Burst burst;
    QList<int> groups(contacts);
    for (int i = 0; i < contacts; ++i) {
        groups[i] = i % Groups;
        burst.initial << record(i, contacts, groups[i], int(random() % 5), QString());
    }
    for (int u = 0; u < Updates; ++u) {
        const int i = int(random() % contacts);
        // One update in ten moves the contact to another group or out of any.
        if (random() % 10 == 0)
            groups[i] = int(random() % (Groups + 1)) - 1;
        burst.updates << record(
            i, contacts, groups[i], int(random() % 5), QStringLiteral("status text %1").arg(u));
    }
    return burst;
}

// Reads every record of the burst, as the controller has each one in cache
// when it hands it over: it has just built it from the stanza. Without this
// the records come from main memory behind a large list's set-up and from
// the cache behind a small one's, and the list is charged for its input.
int readRecords(const QList<CUserListItem> &records)
{
    int sum = 0;
    for (const CUserListItem &e : records) {
        for (const QString *text : { &e.jid, &e.nick, &e.group, &e.subscription, &e.statusMessage }) {
            for (const QChar c : *text)
                sum += c.unicode();
        }
    }
    return sum;
}

QImage statusPicture(const QString &key)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(int(qHash(key) % 360), 200, 200));
    return image;
}

// The whole burst with its sort pass and repaint; updatesMs is the updates
// alone, before the pass.
double contactList(const Burst &burst, int &passes, double &clearMs, double &updatesMs)
{
    ContactView view("contact_list");
    view.resize(250, 600);
    view.show();
    ContactProfile *profile = view.addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
    for (const CUserListItem &e : burst.initial)
        profile->updateEntry(e);
    view.actualContactSort();
    view.viewport()->repaint();
    QApplication::processEvents();

    const int before = view.sortPasses();
    volatile int read = readRecords(burst.updates);
    Q_UNUSED(read);
    QElapsedTimer timer;
    timer.start();
    for (const CUserListItem &e : burst.updates)
        profile->updateEntry(e);
    updatesMs = timer.nsecsElapsed() / 1e6;
    view.actualContactSort();
    view.viewport()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    passes = view.sortPasses() - before;
    QElapsedTimer gone;
    gone.start();
    profile->removeAllEntries();
    clearMs = gone.nsecsElapsed() / 1e6;
    return ms;
}

// Fills one group with strangers' rows and times removing them all.
double removeOneGroup(int rows)
{
    ContactView view("contact_list");
    view.resize(250, 600);
    view.show();
    ContactProfile *profile = view.addProfile(QStringLiteral("Unknown"), QStringLiteral("unknown"), true);
    // In the order of the addresses' numbers, not the index's.
    for (int i = 0; i < rows; ++i) {
        CUserListItem e = record(i, rows, -1, 1, QString());
        e.inList = false;
        profile->updateEntry(e);
    }
    view.actualContactSort();
    view.viewport()->repaint();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    profile->removeAllEntries();
    return timer.nsecsElapsed() / 1e6;
}

// Nanoseconds per read where each read's address comes from the read before:
// one cache line per node, the nodes in one random cycle over the working set.
double dependentReadNs()
{
    struct alignas(64) Node {
        size_t next;
    };
    const size_t count = ChaseBytes / sizeof(Node);
    std::vector<Node> nodes(count);
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::mt19937_64 random(29);
    // Sattolo's shuffle: one cycle through every node.
    for (size_t i = count - 1; i > 0; --i)
        std::swap(order[i], order[random() % i]);
    for (size_t i = 0; i < count; ++i)
        nodes[order[i]].next = order[(i + 1) % count];
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) // once round, so that every page is there
        at = nodes[at].next;
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < ChaseSteps; ++i)
        at = nodes[at].next;
    const double ns = double(timer.nsecsElapsed()) / double(ChaseSteps);
    volatile size_t sink = at;
    Q_UNUSED(sink);
    return ns;
}

// The same rows under the same parents in a plain model.
class PlainList
{
public:
    PlainList()
    {
        m_online = new QStandardItem(QStringLiteral("Online"));
        m_offline = new QStandardItem(QStringLiteral("Offline"));
        m_model.appendRow(m_online);
        m_model.appendRow(m_offline);
        m_view.setModel(&m_model);
        m_view.setHeaderHidden(true);
        m_view.resize(250, 600);
        m_view.show();
        m_view.expandAll();
    }

    void apply(const CUserListItem &e)
    {
        QStandardItem *parent = parentFor(e.group, int(e.status));
        QStandardItem *item = m_items.value(e.jid);
        if (!item) {
            item = new QStandardItem;
            item->setEditable(false);
            parent->appendRow(item);
            m_items.insert(e.jid, item);
        } else if (item->parent() != parent) {
            QList<QStandardItem *> row = item->parent()->takeRow(item->row());
            parent->appendRow(row);
        }
        item->setText(e.nick.isEmpty() ? e.jid : e.nick);
        item->setIcon(QIcon(statusPixmap(e.jid, int(e.status))));
        item->setToolTip(e.statusMessage);
    }

    void sortAndPaint()
    {
        m_model.invisibleRootItem()->sortChildren(0);
        m_view.viewport()->repaint();
    }

private:
    QStandardItem *parentFor(const QString &group, int status)
    {
        QStandardItem *top = status == 0 ? m_offline : m_online;
        if (group.isEmpty())
            return top;
        QHash<QString, QStandardItem *> &groups = status == 0 ? m_offlineGroups : m_onlineGroups;
        QStandardItem *&named = groups[group];
        if (!named) {
            named = new QStandardItem(group);
            top->appendRow(named);
            m_view.expand(named->index());
        }
        return named;
    }

    QStandardItemModel m_model;
    QTreeView m_view;
    QStandardItem *m_online;
    QStandardItem *m_offline;
    QHash<QString, QStandardItem *> m_onlineGroups;
    QHash<QString, QStandardItem *> m_offlineGroups;
    QHash<QString, QStandardItem *> m_items;
};

double plainModel(const Burst &burst)
{
    PlainList list;
    for (const CUserListItem &e : burst.initial)
        list.apply(e);
    list.sortAndPaint();
    QApplication::processEvents();

    volatile int read = readRecords(burst.updates);
    Q_UNUSED(read);
    QElapsedTimer timer;
    timer.start();
    for (const CUserListItem &e : burst.updates)
        list.apply(e);
    list.sortAndPaint();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setSkinIconLookup(statusPicture);
    loadStatusImageTable();
    QList<int> sizes;
    for (const QString &part :
        QString::fromLocal8Bit(argc > 1 ? argv[1] : "5000,50000").split(QLatin1Char(','))) {
        if (part.toInt() > 0)
            sizes << part.toInt();
    }
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "usage: bench_contactlist [contacts,contacts,...]\n");
        return 2;
    }

    std::printf("bursts of %d presence updates over contacts in %d groups, median of %d rounds\n", Updates,
        Groups, Rounds);
    printHead("contact list", "plain model");
    QList<double> smallest, largest, latencies;
    for (const int contacts : sizes) {
        const Burst burst = makeBurst(contacts);
        QList<double> ours, plain, clears, updates;
        bool onePass = true;
        for (int r = 0; r < Rounds; ++r) {
            plain << plainModel(burst);
            int passes = 0;
            double clear = 0;
            double updatesMs = 0;
            ours << contactList(burst, passes, clear, updatesMs);
            clears << clear;
            updates << updatesMs;
            onePass = onePass && passes == 1;
            latencies << dependentReadNs();
        }
        const QByteArray what
            = QStringLiteral("burst at %1 contacts, sorted, repainted").arg(contacts).toUtf8();
        printGoalRow(what.constData(), ours, plain, "ms", Goal { GoalKind::RatioAtMost, 2, "ratio <= 2" });
        const QByteArray clear = QStringLiteral("removing all %1 rows").arg(contacts).toUtf8();
        printGoalRow(
            clear.constData(), median(clears), 0, "ms", Goal { GoalKind::AtMost, 1000, "< 1000 ms" });
        printGoalRow("sort passes per burst", onePass ? 1 : 0, 1, "", Goal { GoalKind::AtLeast, 1, "1" });
        if (smallest.isEmpty())
            smallest = updates;
        largest = updates;
    }
    QList<double> oneGroup;
    for (int r = 0; r < Rounds; ++r)
        oneGroup << removeOneGroup(OneGroupRows);
    const QByteArray oneGroupLine
        = QStringLiteral("removing all %1 rows of one group").arg(OneGroupRows).toUtf8();
    printGoalRow(
        oneGroupLine.constData(), median(oneGroup), 0, "ms", Goal { GoalKind::AtMost, 1000, "< 1000 ms" });

    // The sort pass and the repaint are of the whole list; the updates before
    // them are the work per presence.
    if (sizes.size() > 1) {
        const double latency = median(latencies);
        printGoalRow("dependent read over 64 MB (pointer chase)", latency, 0, "ns", Goal {});
        const QByteArray extra = QStringLiteral("update at %1 minus at %2 contacts")
                                     .arg(sizes.last())
                                     .arg(sizes.first())
                                     .toUtf8();
        const double extraNs = (median(largest) - median(smallest)) * 1e6 / Updates;
        printGoalRow(
            extra.constData(), extraNs, latency, "ns", Goal { GoalKind::RatioAtMost, 2, "<= 2 reads" });
        const QByteArray what = QStringLiteral("updates alone at %1 beside %2 contacts")
                                    .arg(sizes.last())
                                    .arg(sizes.first())
                                    .toUtf8();
        printGoalRow(what.constData(), largest, smallest, "ms", Goal { GoalKind::None, 0, "(information)" });
    }
    return benchExitCode();
}
