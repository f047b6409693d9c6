// What a server's roster can make the Jabber engine hold. Per case it prints
// the growth of the engine's peak resident memory while a scripted server
// signs it on and sends the case's roster reply and pushes, beside the
// growth of a raw socket that reads the same bytes and keeps nothing, and
// the ceiling the engine must stay under. Cases at the roster's bounds are
// taken whole; cases far past them are refused as soon as they pass a
// bound, so they cost no more than the bound.
//
// The runner starts itself once per case and side (--engine, --raw), so that
// no case reuses memory an earlier one freed, and that side starts itself
// as the server (--serve), so the server's buffers are not counted.
//
//     cd build/bin && ./bench_roster                 # every case
//     ./bench_roster reply-names pushes-names        # some of them

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>

#include <cstdio>

#include "Common/config/Endpoints.h"
#include "bench/login/BenchTable.h"
#include "bench/shared/ProcessMemory.h"
#include "jabber/CProtocol.h"
#include "jabber/RosterLimits.h"
#include "tests/fakes/FakeJabberServer.h"

namespace
{

const QString Host = QStringLiteral("127.0.0.1");
const QByteArray Sentinel = "<message from='bob@127.0.0.1/end' type='chat'><body>end</body></message>";

struct Case {
    const char *name;
    const char *what;
    bool refused; // the engine ends the connection with a reason
    double ceilingMb;
};

const Case Cases[] = {
    { "reply-most", "reply: 100,000 contacts (the most)", false, 150 },
    { "reply-largest", "reply: 1,000 contacts of 15,000 characters", false, 150 },
    { "reply-names", "reply: 16,000-character names (refused)", true, 40 },
    { "reply-huge", "reply: 2x its size cap, 16 KiB items (refused)", true, 150 },
    { "pushes-most", "pushes: 100,000 new contacts", false, 150 },
    { "pushes-largest", "pushes: 1,000 contacts of 15,000 characters", false, 150 },
    { "pushes-names", "pushes: 3,000-character names (refused)", true, 40 },
};

// An item whose address, subscription, name and groups hold about `held`
// characters; no two items share a group, so none is held once for many.
QByteArray item(int i, int held)
{
    const QByteArray number = QByteArray::number(i).rightJustified(6, '0');
    QByteArray out = "<item jid='c" + number + "@127.0.0.1' subscription='both' name='"
        + QByteArray(qMin(1000, held - 21), 'n') + "'>";
    for (int left = held - 21 - qMin(1000, held - 21); left > 0; left -= 1000)
        out += "<group>" + (number + QByteArray::number(left)).leftJustified(qMin(1000, left), 'g')
            + "</group>";
    return out + "</item>";
}

QByteArray push(const QByteArray &items)
{
    return "<iq type='set' id='p'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>";
}

// The roster reply's items and the pushes behind it.
void caseBytes(const QString &name, QByteArray &reply, QByteArray &pushes)
{
    if (name == QLatin1String("reply-most")) {
        for (int i = 0; i < RosterLimits::MaxItems - 1; ++i) // bob is the first
            reply += item(i, 90);
    } else if (name == QLatin1String("reply-largest")) {
        for (int i = 0; i < 1000; ++i)
            reply += item(i, 15000);
    } else if (name == QLatin1String("reply-names")) {
        // Far more would follow; 2,000 show that none of it is held.
        for (int i = 0; i < 2000; ++i)
            reply += "<item jid='c" + QByteArray::number(i) + "@127.0.0.1' name='" + QByteArray(16000, 'n')
                + "'/>";
    } else if (name == QLatin1String("reply-huge")) {
        for (int i = 0; reply.size() < 2 * RosterLimits::MaxTotalSize; ++i)
            reply += item(i, 15000);
    } else if (name == QLatin1String("pushes-most")) {
        for (int i = 0; i < RosterLimits::MaxItems - 1; ++i)
            pushes += push("<item jid='p" + QByteArray::number(i) + "@127.0.0.1' subscription='both'/>");
    } else if (name == QLatin1String("pushes-largest")) {
        for (int i = 0; i < 1000; ++i)
            pushes += push(item(i, 15000));
    } else if (name == QLatin1String("pushes-names")) {
        for (int i = 0; i < 10000; ++i)
            pushes += push("<item jid='p" + QByteArray::number(i) + "@127.0.0.1' name='"
                + QByteArray(3000, 'n') + "'/>");
    }
}

// The server side: a legacy login, the case's roster, then its pushes and
// the sentinel message.
int serve(const QString &name)
{
    QByteArray reply;
    QByteArray pushes;
    caseBytes(name, reply, pushes);
    FakeJabberServer server;
    if (!server.listen())
        return 1;
    server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
    server.expect(QStringLiteral("iq"))
        .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
              "<item jid='bob@127.0.0.1' subscription='both'/>"
            + reply + "</query></iq>");
    server.expect(QStringLiteral("presence"));
    server.sendInChunks(pushes + Sentinel, 64 * 1024);
    QObject::connect(&server, &FakeJabberServer::clientDisconnected, qApp, &QCoreApplication::quit);
    std::printf("%u\n", server.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

struct Side {
    QProcess server;
    quint16 port = 0;
    bool start(const QString &name)
    {
        server.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve"), name });
        if (!server.waitForReadyRead(60000))
            return false;
        port = quint16(server.readLine().trimmed().toUInt());
        return port != 0;
    }
    ~Side()
    {
        server.kill();
        server.waitForFinished();
    }
};

// The engine's growth in MB, or -1 when the case did not end as it should.
double engineGrowth(const Case &c)
{
    Side side;
    if (!side.start(QString::fromLatin1(c.name)))
        return -1;
    CProtocol protocol;
    JabSecurity security;
    security.allowUnencrypted = true; // the scripted server is pre-1.0
    protocol.setSecurity(security);
    protocol.setTimeLimits(60000, 60000);
    bool ended = false;
    bool failed = false;
    QObject::connect(&protocol, &CProtocol::messageReceived, [&](const CJabMessage &) { ended = true; });
    QObject::connect(&protocol, &CProtocol::error, [&](JabError *) { failed = ended = true; });
    protocol.setServer(Host, side.port);
    protocol.setUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("Home"));
    const qint64 startKb = resetPeakKb();
    protocol.login(MSTATUS::Online, QString(), 1, false);
    if (!waitFor([&] { return ended; }, 600000) || failed != c.refused)
        return -1;
    return (statusKb("VmHWM:") - startKb) / 1024.0;
}

// The same bytes read by a socket that keeps nothing.
double rawGrowth(const Case &c)
{
    Side side;
    if (!side.start(QString::fromLatin1(c.name)))
        return -1;
    QTcpSocket socket;
    QByteArray tail;
    bool ended = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        tail = tail.right(Sentinel.size()) + socket.readAll();
        ended = ended || tail.contains(Sentinel);
        tail = tail.right(Sentinel.size());
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ended = true; });
    const qint64 startKb = resetPeakKb();
    socket.connectToHost(Host, side.port);
    if (!socket.waitForConnected(10000))
        return -1;
    socket.write("<stream:stream to='127.0.0.1' xmlns='jabber:client' "
                 "xmlns:stream='http://etherx.jabber.org/streams'>"
                 "<iq type='set' id='a1'/><iq type='get' id='a2'/><presence/>");
    if (!waitFor([&] { return ended; }, 600000))
        return -1;
    return (statusKb("VmHWM:") - startKb) / 1024.0;
}

} // namespace

const Case *findCase(const char *name)
{
    for (const Case &c : Cases) {
        if (qstrcmp(c.name, name) == 0)
            return &c;
    }
    return nullptr;
}

// One side of a case in a process of its own: its growth in MB, or -1.
double measure(const char *side, const Case &c)
{
    QProcess child;
    child.start(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(side), QString::fromLatin1(c.name) });
    if (!child.waitForFinished(900000) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double growth = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? growth : -1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--serve") == 0)
        return serve(QString::fromLatin1(argv[2]));
    Endpoints::setOverride(Endpoints::Key::HomeDomain, Host);
    if (argc >= 3 && (qstrcmp(argv[1], "--engine") == 0 || qstrcmp(argv[1], "--raw") == 0)) {
        const Case *c = findCase(argv[2]);
        if (!c)
            return 1;
        const double growth = qstrcmp(argv[1], "--engine") == 0 ? engineGrowth(*c) : rawGrowth(*c);
        std::printf("%.1f\n", growth);
        return growth < 0 ? 1 : 0;
    }

    QStringList chosen;
    for (int i = 1; i < argc; ++i)
        chosen << QString::fromLatin1(argv[i]);
    printHead("engine", "raw socket");
    for (const Case &c : Cases) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(c.name)))
            continue;
        const double raw = measure("--raw", c);
        const double engine = measure("--engine", c);
        if (raw < 0 || engine < 0) {
            printNotRun(c.what, "the case did not end as it should");
            benchGoalMissed() = true;
            continue;
        }
        char goal[32];
        std::snprintf(goal, sizeof goal, "< %.0f MB", c.ceilingMb);
        printGoalRow(c.what, engine, raw, "MB", Goal { GoalKind::AtMost, c.ceilingMb, goal });
    }
    return benchExitCode();
}
