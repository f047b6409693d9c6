// The file offers waiting for a receive dialog: a few dialogs per sender and
// in all, the rest in order as dialogs close, the newest kept under a flood.
// What the windows' requests and the peers' offers make of them, with the
// windows recorded and the scripted server.

#include <QtTest>

#include "Common/Options.h"
#include "core/COfferQueue.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/OfferQueueView.h"
#include "Common/CAppConfig.h"
#include "Common/CMsgHistory.h"
#include "tests/core/CoreFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace
{

// The offers' windows. Receive dialogs are objects named after the offer's
// URL; deleting one closes it.
class OffersRecorder : public OfferQueueView
{
public:
    QStringList sendDialogs;
    QObject receiveDialogs;
    // Whether the sender's chat window is on screen, and the lines shown there.
    bool chatShown = false;
    QList<CMessage> chatLines;
    struct Told {
        QObject *dialog;
        ControllerView::Box box;
        QString caption;
        QString text;
    };
    QList<Told> boxes;

    void openSendDialog(const SendFileQuery &query) override { sendDialogs << query.to; }
    QObject *openReceiveDialog(const SendFileQuery &query) override
    {
        auto *dialog = new QObject(&receiveDialogs);
        dialog->setObjectName(query.url);
        return dialog;
    }
    bool showInOpenChat(const CMessage &line) override
    {
        if (chatShown)
            chatLines << line;
        return chatShown;
    }
    void tellOverDialog(
        QObject *dialog, ControllerView::Box box, const QString &caption, const QString &text) override
    {
        boxes.append({ dialog, box, caption, text });
    }
    QStringList opened() const
    {
        QStringList urls;
        for (const QObject *dialog : receiveDialogs.children())
            urls << dialog->objectName();
        return urls;
    }
};

// The offers of a running profile whose history is kept in a folder of its
// own, where everyone may send to the user.
struct Offers {
    Offers()
    {
        CAppConfig::instance().strProfilesDir = folder.path();
        CAppConfig::instance().currentProfile = QStringLiteral("tester");
        core.setProfileName(QStringLiteral("tester"));
        QDir().mkpath(folder.path() + QStringLiteral("/tester/history"));
        core.profile().options.nPrivacy = 1;
        core.setView(&boxes);
        core.router().setView(&routerWindows);
        core.offers().setView(&windows);
    }
    COfferQueue &offers() { return core.offers(); }

    QTemporaryDir folder;
    CControllerCore core;
    RecordingControllerView boxes;
    QuietRouterView routerWindows;
    OffersRecorder windows;
};

SendFileQuery offer(const QString &from, int number)
{
    SendFileQuery query;
    query.from = from;
    query.url = QStringLiteral("http://127.0.0.1:1/k%1").arg(number);
    return query;
}

// Stands in for the receive dialogs; deleting one is closing it.
struct Dialogs {
    std::vector<std::unique_ptr<QObject>> open;
    QStringList urls;
    COfferQueue::OpenDialog opener()
    {
        return [this](const SendFileQuery &query) {
            open.push_back(std::make_unique<QObject>());
            urls << query.url;
            return open.back().get();
        };
    }
};

} // namespace

class TestCOfferQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Endpoints::setOverride(Endpoints::Key::HomeDomain, QStringLiteral("home.test")); }

    void opensWithinLimits_data()
    {
        QTest::addColumn<int>("senders");
        QTest::addColumn<int>("opened");
        QTest::newRow("one sender") << 1 << COfferQueue::MaxDialogsPerSender;
        QTest::newRow("many senders") << 30 << COfferQueue::MaxDialogs;
        // The resource and case of an address name the same sender.
        QTest::newRow("two senders") << 2 << 2 * COfferQueue::MaxDialogsPerSender;
    }
    void opensWithinLimits()
    {
        QFETCH(int, senders);
        QFETCH(int, opened);
        COfferQueue queue;
        Dialogs dialogs;
        const int offers = 30;
        for (int i = 0; i < offers; ++i) {
            const QString from
                = (i % 2 ? QStringLiteral("U%1@Home.test/pc") : QStringLiteral("u%1@home.test/laptop"))
                      .arg(i % senders);
            QVERIFY(queue.add(offer(from, i)));
        }
        queue.openReady(dialogs.opener());
        QCOMPARE(queue.openDialogs(), opened);
        QCOMPARE(queue.waiting(), offers - opened);

        // Nothing more opens while every dialog stays.
        queue.openReady(dialogs.opener());
        QCOMPARE(int(dialogs.urls.size()), opened);

        // Closed dialogs make room for the oldest waiting offers, until all
        // have been shown once.
        while (queue.waiting() > 0) {
            const int before = queue.waiting();
            dialogs.open.clear();
            QCOMPARE(queue.openDialogs(), 0);
            queue.openReady(dialogs.opener());
            QVERIFY(queue.waiting() < before);
        }
        QCOMPARE(int(dialogs.urls.size()), offers);
        QCOMPARE(int(QSet<QString>(dialogs.urls.begin(), dialogs.urls.end()).size()), offers);
    }

    // The oldest offer leaves a full queue, and is named.
    void floodKeepsTheNewest()
    {
        COfferQueue queue;
        for (int i = 0; i < COfferQueue::MaxWaiting; ++i)
            QVERIFY(queue.add(offer(QStringLiteral("u@home.test/pc"), i)));
        SendFileQuery dropped;
        QVERIFY(!queue.add(offer(QStringLiteral("u@home.test/pc"), COfferQueue::MaxWaiting), &dropped));
        QCOMPARE(dropped.url, QStringLiteral("http://127.0.0.1:1/k0"));
        QCOMPARE(queue.waiting(), COfferQueue::MaxWaiting);

        Dialogs dialogs;
        queue.openReady(dialogs.opener());
        QVERIFY(!dialogs.urls.isEmpty());
        QCOMPARE(dialogs.urls.first(), QStringLiteral("http://127.0.0.1:1/k1"));
    }
    // A peer's offer opens its receive dialog unless the sender is blocked;
    // offers beyond a sender's dialogs open as one of them closes.
    void incomingOffers_data()
    {
        QTest::addColumn<int>("offers");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("opened");
        QTest::newRow("one") << 1 << false << 1;
        QTest::newRow("blocked sender") << 2 << true << 0;
        QTest::newRow("more than a sender's dialogs")
            << COfferQueue::MaxDialogsPerSender + 1 << false << COfferQueue::MaxDialogsPerSender;
    }
    void incomingOffers()
    {
        QFETCH(int, offers);
        QFETCH(bool, blocked);
        QFETCH(int, opened);
        Offers run;
        const QString from = QStringLiteral("bob@home.test/Home");
        if (blocked)
            run.core.profile().blocklist << from;
        run.offers().hand_IncomingFile(nullptr);
        for (int i = 0; i < offers; ++i)
            run.offers().hand_IncomingFile(new SendFileQuery(offer(from, i)));
        QStringList urls;
        for (int i = 0; i < opened; ++i)
            urls << offer(from, i).url;
        QCOMPARE(run.windows.opened(), urls);
        QCOMPARE(run.offers().waiting(), blocked ? 0 : offers - opened);
        if (opened == 0)
            return;

        delete run.windows.receiveDialogs.children().first();
        if (offers > opened)
            urls << offer(from, opened).url;
        urls.removeFirst();
        QTRY_COMPARE(run.windows.opened(), urls);
        QCOMPARE(run.offers().waiting(), 0);
    }

    // The user's offer goes out from the file server under the file's name
    // alone; a missing file is told over the send dialog; closing the dialog
    // withdraws its offers; signed off, nothing happens.
    void sendingOffers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << "file";
        QTest::newRow("no such file") << "missing";
        QTest::newRow("signed off") << "offline";
    }
    void sendingOffers()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes & plans.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("notes\n");
        }
        FakeJabberServer server;
        QVERIFY(server.listen());
        scriptCoreLogin(server);
        QString url;
        if (kind == QLatin1String("file")) {
            server.expect(QStringLiteral("message"), [&url](const QDomElement &message) {
                url = message.firstChildElement(QStringLiteral("url")).text();
                if (message.attribute(QStringLiteral("to")) != QLatin1String("bob@home.test/Home"))
                    return QStringLiteral("to ") + message.attribute(QStringLiteral("to"));
                if (message.firstChildElement(QStringLiteral("file")).text()
                    != QLatin1String("notes & plans.txt"))
                    return QStringLiteral("file ") + message.firstChildElement(QStringLiteral("file")).text();
                return QString();
            });
        }
        Offers run;
        run.core.startFileServer();
        QVERIFY(startSession(run.core, kind == QLatin1String("offline") ? nullptr : &server));
        const int before = int(server.stanzas().size());

        SendFileQuery query;
        query.to = QStringLiteral("bob@home.test/Home");
        query.file = kind == QLatin1String("missing") ? folder.filePath(QStringLiteral("gone.txt")) : path;
        query.description = QStringLiteral("the notes");
        QObject dialog;
        run.offers().hand_OnSendFile(query, &dialog);

        if (kind == QLatin1String("missing")) {
            QCOMPARE(run.windows.boxes.size(), 1);
            QCOMPARE(run.windows.boxes.first().dialog, &dialog);
            QCOMPARE(run.windows.boxes.first().box, ControllerView::Box::Critical);
            QCOMPARE(run.windows.boxes.first().caption, QStringLiteral("Error"));
            QCOMPARE(run.windows.boxes.first().text, QStringLiteral("Error! Unable to open the file."));
        } else {
            QVERIFY(run.windows.boxes.isEmpty());
        }
        if (kind != QLatin1String("file")) {
            QCOMPARE(int(server.stanzas().size()), before);
            QVERIFY(!run.core.fileServer()->isListening());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        // The address service has not answered: the peer comes where the
        // server sees the client.
        const QUrl offered(url);
        QCOMPARE(offered.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(offered.port(), int(run.core.fileServer()->port()));
        const QString key = offered.path().section(QLatin1Char('/'), 1, 1);
        QVERIFY(run.core.fileServer()->findOffer(key));
        run.offers().hand_OnCloseFileTransferDialog(&dialog);
        QVERIFY(!run.core.fileServer()->findOffer(key));
    }

    // A finished download is told in the sender's chat window when that is
    // on screen (with its sound, and in the history when the account keeps
    // one), else it waits in the queue.
    void finishedDownload_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("chatShown");
        QTest::addColumn<bool>("log");
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<int>("history");
        QTest::addColumn<int>("queued");
        QTest::newRow("open chat, history kept")
            << true << true << true << QStringList { "chat2.wav" } << 1 << 0;
        QTest::newRow("open chat") << true << true << false << QStringList { "chat2.wav" } << 0 << 0;
        QTest::newRow("no chat on screen") << true << false << true << QStringList() << 0 << 1;
        QTest::newRow("profile ended") << false << true << true << QStringList() << 0 << 0;
    }
    void finishedDownload()
    {
        QFETCH(bool, session);
        QFETCH(bool, chatShown);
        QFETCH(bool, log);
        QFETCH(QStringList, sounds);
        QFETCH(int, history);
        QFETCH(int, queued);
        RecordedSounds sound;
        Options::global().chat2 = QStringLiteral("chat2.wav");
        Offers run;
        run.core.profile().useSound = true;
        if (session) {
            QVERIFY(startSession(run.core));
            run.core.session()->account.log = log;
        }
        run.windows.chatShown = chatShown;
        SendFileQuery query;
        query.from = QStringLiteral("ann@home.test/Home");
        query.to = QStringLiteral("tester@home.test");
        query.file = QStringLiteral("/tmp/in/a.txt");
        run.offers().hand_OnFileReceived(query);
        QCOMPARE(sound.played, sounds);
        QCOMPARE(QFile::exists(CMsgHistory::filePathFor(query.from)), history + queued > 0 && log);
        const QList<CMessage> waiting = takeQueued(run.core);
        QCOMPARE(waiting.size(), queued);
        const QList<CMessage> told = run.windows.chatLines + waiting;
        QCOMPARE(told.isEmpty(), !session);
        for (const CMessage &line : std::as_const(told)) {
            QCOMPARE(line.from, query.from);
            QCOMPARE(line.to, query.to);
            QCOMPARE(line.type, CMessage::Chat);
            // The client's own line: shown without a sender's name.
            QCOMPARE(line.subject, QStringLiteral("nofrom"));
            QCOMPARE(line.text, COfferQueue::fileReceivedText(query.file));
        }
    }
};

QTEST_GUILESS_MAIN(TestCOfferQueue)
#include "tst_cofferqueue.moc"
