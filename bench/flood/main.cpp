// Floods a running profile controller through a real Jabber stream and
// prints, per flood, the peak memory growth, the most descriptors and
// windows, and the longest event-loop stall beside their limits (goals:
// growth under 120 MB, descriptors under 800, at most 36 windows, no stall
// over 1 s). The memory growth stands beside the resident size the flood
// started from, the other figures beside the same sampling over the
// signed-on, idle controller just before its flood. Exits with 1 when a
// goal is missed or a flood does not come through.
//
// The runner starts itself once per flood as the server (--serve), a
// scripted Jabber server on 127.0.0.1 in a process of its own, so its
// buffers are not counted; it signs a fresh profile on and, once ready,
// asks for the flood by a message to flood@home.test. The server sends the
// flood and a last details-changed notice from carol@home.test/end.
//
//     cd build/bin && ./bench_flood            # every flood
//     ./bench_flood chats headlines            # some of them

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "BenchTable.h"
#include "bench/shared/ProcessMemory.h"
#include "chat/ChatDlg.h"
#include "jabber/types/CJabMessage.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/skin/DefaultSkin.h"

namespace
{

const QString Home = QStringLiteral("home.test");
const QString Carol = QStringLiteral("carol@home.test");
const QString Sentinel = QStringLiteral("[CBLayer: message received from carol@home.test/end]");

struct Flood {
    const char *name;
    const char *what;
    int count;
};

const Flood Floods[] = {
    { "headlines", "headlines from 3,000 server-style addresses", 3000 },
    { "chats", "chats from 8,000 strangers", 8000 },
    { "requests", "subscription requests from 20,000 addresses", 20000 },
    { "details", "200 details-changed notices, the window open", 200 },
    { "events", "search notices from 300,000 strangers", 300000 },
    { "changed", "details-changed notices from 300,000 strangers", 300000 },
    { "invitations", "300 invitations (one room 270 times, 30 others)", 300 },
    { "offers", "300 file offers (one sender 270, 30 others)", 300 },
    { "closed", "5,000 lines of 4 KiB into a closed window", 5000 },
    { "log", "20,000 lines of 1,000 characters into an open window", 20000 },
};

QByteArray message(const QString &type, const QString &from, const QString &body)
{
    return QStringLiteral("<message type='%1' from='%2'><body>%3</body></message>")
        .arg(type, from, body)
        .toUtf8();
}

QByteArray floodBytes(const QString &name, int count)
{
    QByteArray out;
    const QString fourKiB(4096, QLatin1Char('x'));
    const QString thousand(1000, QLatin1Char('y'));
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String("headlines"))
            out += message(QStringLiteral("headline"), QStringLiteral("news%1.example.org").arg(i),
                QStringLiteral("news"));
        else if (name == QLatin1String("chats"))
            out += message(QStringLiteral("chat"), QStringLiteral("s%1@strangers.example.org/r").arg(i),
                QStringLiteral("hi"));
        else if (name == QLatin1String("requests"))
            out += QStringLiteral("<presence type='subscribe' from='r%1@strangers.example.org'/>")
                       .arg(i)
                       .toUtf8();
        else if (name == QLatin1String("details"))
            out += "<message type='avatar' from='carol@home.test/pc'><body/></message>";
        else if (name == QLatin1String("events"))
            out += QStringLiteral("<message type='event' from='e%1@strangers.example.org/r'>"
                                  "<subject>search</subject><body/></message>")
                       .arg(i)
                       .toUtf8();
        else if (name == QLatin1String("changed"))
            out += QStringLiteral(
                "<message type='avatar' from='d%1@strangers.example.org/r'><body/></message>")
                       .arg(i)
                       .toUtf8();
        else if (name == QLatin1String("invitations"))
            out += QStringLiteral("<group from='home.test' id='room%1'><invite/></group>")
                       .arg(i < 270 ? 0 : i)
                       .toUtf8();
        else if (name == QLatin1String("offers"))
            out += QStringLiteral(
                "<message type='file' from='u%1@home.test/pc'><url>http://127.0.0.1:9/k%2</url>"
                "<file>f%2.txt</file><desc>d</desc></message>")
                       .arg(i < 270 ? 0 : i)
                       .arg(i)
                       .toUtf8();
        else if (name == QLatin1String("closed"))
            out += message(QStringLiteral("chat"), Carol + QStringLiteral("/pc"), fourKiB);
        else
            out += message(QStringLiteral("chat"), Carol + QStringLiteral("/pc"), thousand);
    }
    // Opens no window and is not queued.
    return out + message(QStringLiteral("avatar"), Carol + QStringLiteral("/end"), QStringLiteral("end"));
}

// The server side: signs the client on, answers every request with a
// result, and sends the flood when asked for it.
int serve(const QString &name, int count)
{
    FakeJabberServer server;
    if (!server.listen())
        return 1;
    server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
    server.expect(QStringLiteral("iq"))
        .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
              "<item jid='carol@home.test' name='Carol' subscription='both'/></query></iq>");
    server.expect(QStringLiteral("presence"));
    QObject::connect(&server, &FakeJabberServer::stanzaReceived, &server, [&](const QDomElement &stanza) {
        if (!server.scriptDone())
            return;
        const QString type = stanza.attribute(QStringLiteral("type"));
        const QString to = stanza.attribute(QStringLiteral("to"));
        if (stanza.tagName() == QLatin1String("iq")
            && (type == QLatin1String("get") || type == QLatin1String("set"))) {
            server.send(QStringLiteral("<iq type='result' id='%1' from='%2'><vcard/></iq>")
                            .arg(stanza.attribute(QStringLiteral("id")), to)
                            .toUtf8());
        } else if (stanza.tagName() == QLatin1String("message") && to == QLatin1String("flood@home.test")) {
            server.send(floodBytes(name, count));
        }
    });
    QObject::connect(&server, &FakeJabberServer::clientDisconnected, qApp, &QCoreApplication::quit);
    std::printf("%u\n", server.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int descriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int windows()
{
    int shown = 0;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            ++shown;
    }
    return shown;
}

// Tells when the flood's last line has come through, keeping nothing.
class SentinelSink : public CDebugSink
{
public:
    SentinelSink() { setDebugSink(this); }
    ~SentinelSink() override { setDebugSink(nullptr); }
    void AddLine(int, const QString &text, const QString &) override
    {
        if (text.contains(Sentinel))
            seen = true;
    }
    bool seen = false;
};

struct Figures {
    qint64 residentKb = 0; // at the start
    qint64 growthKb = 0;
    int descriptors = 0;
    int windows = 0;
    qint64 stallMs = 0;
};

// Samples the event loop every 5 ms from its start to take(): the longest
// gap, the most descriptors and windows, and the growth of the resident
// memory's high-water mark.
class Sampler
{
public:
    Sampler()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_figures.stallMs = qMax(m_figures.stallMs, m_sinceTick.restart());
            m_figures.descriptors = qMax(m_figures.descriptors, descriptors());
            m_figures.windows = qMax(m_figures.windows, windows());
        });
    }
    void start()
    {
        m_startKb = resetPeakKb();
        m_figures = Figures();
        m_figures.residentKb = m_startKb;
        m_figures.descriptors = descriptors();
        m_figures.windows = windows();
        m_sinceTick.start();
        m_timer.start();
    }
    Figures take()
    {
        m_timer.stop();
        m_figures.growthKb = statusKb("VmHWM:") - m_startKb;
        return m_figures;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_startKb = 0;
    Figures m_figures;
};

struct FloodRun {
    Figures flood;
    Figures idle;
    qint64 totalMs = 0;
    bool ok = false;
};

FloodRun run(const Flood &flood, const QString &program)
{
    FloodRun figures;
    QTemporaryDir dir;
    if (!useDataFolder(dir.path()))
        return figures;
    QProcess server;
    server.start(program,
        { QStringLiteral("--serve"), QString::fromLatin1(flood.name), QString::number(flood.count) });
    if (!server.waitForReadyRead(10000))
        return figures;
    const quint16 port = quint16(server.readLine().trimmed().toUInt());

    CBLayerWindows::setInstance(std::make_unique<TestWindows>());
    const bool made = ControllerRun::makeProfile(QStringLiteral("bench"), [&](CProfile &p) {
        p.account.host = FakeJabberServer::host();
        p.account.port = port;
        p.account.password = QStringLiteral("pw");
        // The scripted server is pre-1.0 and unencrypted.
        p.account.plain = true;
        if (qstrcmp(flood.name, "closed") == 0)
            p.options.bPopupMsgs = false;
    });
    {
        auto controller = made ? std::make_unique<ControllerRun>(QStringLiteral("bench")) : nullptr;
        if (!controller || !controller->layer->init()
            || !waitFor([&] { return controller->session()->protocol.isLoggedIn(); }, 10000)) {
            server.kill();
            server.waitForFinished();
            return figures;
        }
        if (qstrcmp(flood.name, "details") == 0 || qstrcmp(flood.name, "log") == 0)
            emit controller->contacts()->actionOpenChat(Carol);
        Sampler sampler;
        sampler.start();
        waitFor([] { return false; }, 300);
        figures.idle = sampler.take();

        SentinelSink sink;
        QElapsedTimer total;
        total.start();
        sampler.start();
        CJabMessage ask;
        ask.to = Jid(QStringLiteral("flood@home.test"));
        ask.body = QStringLiteral("go");
        ask.type = CJabMessage::Chat;
        controller->session()->protocol.sendMessage(ask);
        figures.ok = waitFor([&sink] { return sink.seen; }, 600000);
        // What is left in the queue of the event loop runs out.
        waitFor([] { return false; }, 200);
        figures.flood = sampler.take();
        figures.totalMs = total.elapsed();
        closeTestWindows();
    }
    server.kill();
    server.waitForFinished();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--serve") == 0) {
        QCoreApplication app(argc, argv);
        return serve(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DefaultSkin skin;
    if (!skin.skin()) {
        printNotRun("every flood", "the default skin is missing (run in build/bin)");
        return 0;
    }
    FakeDesktop desktop;
    useTestEndpoints(Home);

    QStringList chosen;
    for (int i = 1; i < argc; ++i)
        chosen << QString::fromLatin1(argv[i]);
    printHead("flood", "baseline");
    for (const Flood &flood : Floods) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(flood.name)))
            continue;
        const FloodRun f = run(flood, QCoreApplication::applicationFilePath());
        if (!f.ok) {
            std::printf("%s: did not complete  MISSED\n", flood.what);
            std::fflush(stdout);
            benchGoalMissed() = true;
            continue;
        }
        std::printf("%s, %.1f s\n", flood.what, f.totalMs / 1000.0);
        printGoalRow("  peak memory growth (resident before)", f.flood.growthKb / 1024.0,
            f.flood.residentKb / 1024.0, "MB", Goal { GoalKind::AtMost, 120, "< 120 MB" });
        printGoalRow("  open descriptors, most at once", f.flood.descriptors, f.idle.descriptors, "",
            Goal { GoalKind::AtMost, 799, "< 800" });
        printGoalRow("  windows shown, most at once", f.flood.windows, f.idle.windows, "",
            Goal { GoalKind::AtMost, 36, "<= 36" });
        printGoalRow("  longest stall of the event loop", double(f.flood.stallMs), double(f.idle.stallMs),
            "ms", Goal { GoalKind::AtMost, 1000, "<= 1000 ms" });
    }
    return benchExitCode();
}
