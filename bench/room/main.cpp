// bench_room [members] [rounds]
//
// An open room window (offscreen) while members join: the room service's
// presences arrive a hundred to a turn of the event loop, as a socket read
// hands them over, and the window lays out, sorts and paints between turns
// as it would. Beside it, in the same run, a bare QTreeWidget that appends
// the same names with the same icon in arrival order. Prints the time to the
// end of all the work, the longest stall of the event loop and the cost of
// the first and the last thousand members (the cost per member must not grow
// with the room). Run in build/bin, where the default skin is.

#include <QHeaderView>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include "ChatBench.h"
#include "Common/StatusUtils.h"
#include "chat/CLBChatUsers.h"
#include "chat/ChatDlg.h"
#include "jabber/types/GroupChatRecords.h"

namespace
{

const QString Room = QStringLiteral("lounge@conference.example.net");
constexpr int PerTurn = 100;

// Members in a shuffled order of names, a few moderators and owners among them.
CGCPresence member(int i, int members)
{
    CGCPresence info;
    info.room = Room;
    const int n = int((qint64(i) * 7919) % members);
    info.nickname = QStringLiteral("Member %1").arg(n, 5, 10, QLatin1Char('0'));
    info.jid = Jid(Room + QLatin1Char('/') + info.nickname);
    info.role = i % 97 == 0 ? QStringLiteral("owner") : i % 13 == 0 ? QStringLiteral("moderator") : QString();
    info.available = 1;
    return info;
}

TurnFigures joinRoom(int members)
{
    std::unique_ptr<ChatDlg> window(newRoom());
    window->OnSkinChanged();
    window->show();
    QList<CGCPresence> presences;
    for (int i = 0; i < members; ++i)
        presences.append(member(i, members));
    const TurnFigures figures
        = feedInTurns(members, PerTurn, [&](int i) { window->incomingGCPresence(presences.at(i)); });
    if (window->users()->topLevelItemCount() != members)
        std::fprintf(
            stderr, "the room lists %d members, not %d\n", window->users()->topLevelItemCount(), members);
    return figures;
}

TurnFigures bareList(int members)
{
    QTreeWidget list;
    list.setHeaderHidden(true);
    list.setRootIsDecorated(false);
    list.resize(150, 300);
    list.show();
    const QImage image = loadSkinIcon(QStringLiteral("gc_"));
    const QIcon icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    QList<CGCPresence> presences;
    for (int i = 0; i < members; ++i)
        presences.append(member(i, members));
    return feedInTurns(members, PerTurn, [&](int i) {
        auto *row = new QTreeWidgetItem(&list);
        row->setText(0, presences.at(i).nickname);
        row->setIcon(0, icon);
    });
}

} // namespace

int main(int argc, char **argv)
{
    ChatBench bench(argc, argv, 8000);
    if (!bench.isReady())
        return 1;
    const int members = bench.count;
    const TurnRounds table
        = bench.run([members] { return joinRoom(members); }, [members] { return bareList(members); });
    std::printf("%d members joining an open room window, %d a turn, median of %d rounds\n", bench.count,
        PerTurn, bench.rounds);
    table.print(
        "room", "bare list", QStringLiteral("members joined"), QStringLiteral("presences"), "room < 1000 ms");
    return 0;
}
