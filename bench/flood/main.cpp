// Floods a running profile controller through a real Jabber stream and
// prints, per flood, the peak memory growth, the most descriptors and
// windows, and the longest event-loop stall beside their limits.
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
    qint64 growthKb = -1;
    int descriptors = 0;
    int windows = 0;
    qint64 stallMs = 0;
    qint64 totalMs = 0;
    bool ok = false;
};

Figures run(const Flood &flood, const QString &program)
{
    Figures figures;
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
        waitFor([] { return false; }, 300);

        SentinelSink sink;
        const qint64 startKb = resetPeakKb();

        QElapsedTimer sinceTick;
        QTimer sampler;
        sampler.setInterval(5);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            figures.stallMs = qMax(figures.stallMs, sinceTick.restart());
            figures.descriptors = qMax(figures.descriptors, descriptors());
            figures.windows = qMax(figures.windows, windows());
        });
        QElapsedTimer total;
        total.start();
        sinceTick.start();
        sampler.start();
        CJabMessage ask;
        ask.to = Jid(QStringLiteral("flood@home.test"));
        ask.body = QStringLiteral("go");
        ask.type = CJabMessage::Chat;
        controller->session()->protocol.sendMessage(ask);
        figures.ok = waitFor([&sink] { return sink.seen; }, 600000);
        // What is left in the queue of the event loop runs out.
        waitFor([] { return false; }, 200);
        sampler.stop();
        figures.totalMs = total.elapsed();
        figures.growthKb = statusKb("VmHWM:") - startKb;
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
        std::fprintf(stderr, "the default skin is missing (run in build/bin)\n");
        return 1;
    }
    FakeDesktop desktop;
    useTestEndpoints(Home);

    QStringList chosen;
    for (int i = 1; i < argc; ++i)
        chosen << QString::fromLatin1(argv[i]);
    std::printf(
        "%-58s %12s %8s %8s %10s %9s\n", "flood", "growth MB", "fds", "windows", "stall ms", "total s");
    std::printf("%-58s %12s %8s %8s %10s %9s\n", "limit", "< 120", "< 800", "<= 36", "<= 1000", "");
    bool allMet = true;
    for (const Flood &flood : Floods) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(flood.name)))
            continue;
        const Figures f = run(flood, QCoreApplication::applicationFilePath());
        if (!f.ok) {
            std::printf("%-58s did not complete\n", flood.what);
            allMet = false;
            continue;
        }
        const bool met
            = f.growthKb < 120 * 1024 && f.descriptors < 800 && f.windows <= 36 && f.stallMs <= 1000;
        allMet = allMet && met;
        std::printf("%-58s %12.1f %8d %8d %10lld %9.1f %s\n", flood.what, f.growthKb / 1024.0, f.descriptors,
            f.windows, static_cast<long long>(f.stallMs), f.totalMs / 1000.0, met ? "" : "  over a limit");
        std::fflush(stdout);
    }
    return allMet ? 0 : 2;
}
