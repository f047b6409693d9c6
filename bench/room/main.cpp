// bench_room [members] [rounds]
//
// An open room window (offscreen) while members join.
//
// Through the stream: a scripted room service on 127.0.0.1 (in a thread of
// its own) lets a signed-on profile join a room and then writes the
// members' presences in one go; socket, parser, protocol, room listener
// and window take them from there. Beside it, in the same run, a bare
// client that reads the same bytes from the same kind of server with a
// QXmlStreamReader and appends each member to a bare QTreeWidget as the
// socket hands them over.
//
// Fed to the window: a hundred presences to a turn of the event loop by
// calling the window, which lays out, sorts and paints between turns;
// beside it a bare QTreeWidget that appends the same names with the same
// icon in arrival order, with the cost of the first and the last thousand
// members (the cost per member must not grow with the room).
//
// Prints this thread's CPU time to the end of all the work and the longest
// stall of the event loop. Run in build/bin, where the default skin is.

#include <QHeaderView>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QXmlStreamReader>

#include <cstdio>
#include <memory>

#include "ChatBench.h"
#include "Common/StatusUtils.h"
#include "StreamFeed.h"
#include "chat/CLBChatUsers.h"
#include "chat/ChatDlg.h"
#include "jabber/types/GroupChatRecords.h"
#include "mainwindow/CMainWindow.h"
#include "tests/fakes/FakeDesktop.h"

namespace
{

const QString Room = QStringLiteral("lounge@conference.example.net");
const QString StreamRoom = QStringLiteral("lounge");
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

// A bare list as the room window's is, with the icon of its rows.
QIcon setUpBareList(QTreeWidget &list)
{
    list.setHeaderHidden(true);
    list.setRootIsDecorated(false);
    list.resize(150, 300);
    list.show();
    const QImage image = loadSkinIcon(QStringLiteral("gc_"));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

void appendBare(QTreeWidget &list, const QIcon &icon, const QString &nickname)
{
    auto *row = new QTreeWidgetItem(&list);
    row->setText(0, nickname);
    row->setIcon(0, icon);
}

TurnFigures bareList(int members)
{
    QTreeWidget list;
    const QIcon icon = setUpBareList(list);
    QList<CGCPresence> presences;
    for (int i = 0; i < members; ++i)
        presences.append(member(i, members));
    return feedInTurns(members, PerTurn, [&](int i) { appendBare(list, icon, presences.at(i).nickname); });
}

// The presences as the room service writes them.
QByteArray presenceBytes(int members)
{
    QByteArray out;
    for (int i = 0; i < members; ++i) {
        const CGCPresence info = member(i, members);
        const QString role = info.role.isEmpty() ? QString() : QStringLiteral("<%1/>").arg(info.role);
        out += QStringLiteral("<group from='home.test' id='%1'><available jid='m%2@home.test/r' "
                              "nickname='%3'>%4</available></group>")
                   .arg(StreamRoom)
                   .arg(i)
                   .arg(info.nickname, role)
                   .toUtf8();
    }
    return out;
}

// A join is granted; every other request gets a plain result.
QByteArray grantJoin(const QDomElement &request)
{
    const QDomElement group = request.firstChildElement(QStringLiteral("group"));
    if (group.firstChildElement(QStringLiteral("subscribe")).isNull())
        return {};
    return QStringLiteral("<iq type='result' id='%1'><group id='%2'><subscribed/></group></iq>")
        .arg(request.attribute(QStringLiteral("id")), group.attribute(QStringLiteral("id")))
        .toUtf8();
}

// The members join the room window of a signed-on profile.
TurnFigures streamJoin(const QByteArray &presences, int members)
{
    StreamPeer peer(true, QStringLiteral("carol@home.test"), grantJoin);
    SignedOnClient client(peer.port());
    if (!client.run())
        return failedFeed("the profile did not sign on");
    GROUP_PROP room;
    room.name = StreamRoom;
    emit client.run()->main()->aNewChat(room, true);
    ChatDlg *window = nullptr;
    if (!settle([&window] { return (window = ChatDlg::find(StreamRoom)) != nullptr; }, 10000))
        return failedFeed("no room window opened");
    const CLBChatUsers *users = window->users();
    return measureBurst(peer, presences, [users, members] { return users->topLevelItemCount() >= members; });
}

// The same bytes read by a bare client into a bare list.
TurnFigures bareStream(const QByteArray &presences, int members)
{
    StreamPeer peer(false);
    QTreeWidget list;
    const QIcon icon = setUpBareList(list);
    QTcpSocket socket;
    QXmlStreamReader reader;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        reader.addData(socket.readAll());
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement
                && reader.name() == QLatin1String("available"))
                appendBare(list, icon, reader.attributes().value(QLatin1String("nickname")).toString());
        }
    });
    if (!openBareStream(socket, peer))
        return failedFeed("the bare client did not connect");
    return measureBurst(peer, presences, [&list, members] { return list.topLevelItemCount() >= members; });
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
    const Goal total { GoalKind::AtMost, 1000, "room < 1000 ms" };
    table.print("room", "bare list", QStringLiteral("members joined"), QStringLiteral("presences"), total);

    FakeDesktop desktop;
    useTestEndpoints(QStringLiteral("home.test"));
    const QByteArray presences = presenceBytes(members);
    const TurnRounds streamed = bench.run(
        [&] { return streamJoin(presences, members); }, [&] { return bareStream(presences, members); });
    std::printf("\n%d members' presences in one write through the stream into an open room window, "
                "median of %d rounds\n",
        members, bench.rounds);
    streamed.print(
        "client", "bare client", QStringLiteral("members joined"), QStringLiteral("presences"), total);
    return benchExitCode();
}
