// What floods of peers can make the controller hold, over a real stream from
// the scripted server: records and popups for strangers, the unread events,
// chat windows and join and receive dialogs, the chat log, and the requests
// left alive in the task tree.

#include <QDir>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "chat/CDlgEvent.h"
#include "Common/CMsgHistory.h"
#include "chat/CDlgFileTransfer.h"
#include "chat/CDlgNewChat.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/CMessageEdit.h"
#include "chat/ChatDlg.h"
#include "jabber/CJTask.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/CSkinRichEdit.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/skin/DefaultSkin.h"
#include "transports/CTransportsMan.h"

namespace
{

const QString Home = QStringLiteral("home.test");
const QString Carol = QStringLiteral("carol@home.test");
// The line after every flood, a details-changed notice of Carol's (it opens
// no window and is not queued): once the controller has it, it has the flood.
const QString Sentinel = QStringLiteral("[CBLayer: message received from carol@home.test/end]");

QByteArray chat(const QString &from, const QString &body, const char *type = "chat")
{
    return QStringLiteral("<message type='%1' from='%2'><body>%3</body></message>")
        .arg(QLatin1String(type), from, body)
        .toUtf8();
}

// N stanzas from distinct senders of one kind: "chat", "headline" or "subscribe".
QByteArray flood(const QString &kind, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (kind == QLatin1String("chat"))
            out += chat(QStringLiteral("s%1@strangers.test/r").arg(i), QStringLiteral("hello"));
        else if (kind == QLatin1String("headline"))
            out += chat(QStringLiteral("news%1.test").arg(i), QStringLiteral("news"), "headline");
        else
            out += QStringLiteral("<presence type='subscribe' from='r%1@strangers.test'/>").arg(i).toUtf8();
    }
    return out;
}

template <typename T> int windowsOf()
{
    int count = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<T *>(window))
            ++count;
    }
    return count;
}

QList<CDlgRecFileTransfer *> offerDialogs()
{
    QList<CDlgRecFileTransfer *> open;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<CDlgRecFileTransfer *>(window); dialog && dialog->isVisible())
            open << dialog;
    }
    return open;
}

int visibleOfferDialogs()
{
    return int(offerDialogs().size());
}

// Children of the protocol's container: the requests still alive.
int liveRequests(const ControllerRun &run)
{
    return int(
        run.session()->protocol.containerTask()->findChildren<CJTask *>(Qt::FindDirectChildrenOnly).size());
}

} // namespace

class TestCBLayerFlood : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;
    std::unique_ptr<FakeJabberServer> m_server;
    std::unique_ptr<DebugRecorder> m_log;
    TestWindows *m_windows = nullptr;
    QList<QPointer<ScriptedTransportSession>> m_yahoo;

    // Signed on to the scripted server with Carol in the roster.
    std::unique_ptr<ControllerRun> start(const std::function<void(CProfile &)> &adjust = {})
    {
        m_server->expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        m_server->expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
                  "<item jid='carol@home.test' name='Carol' subscription='both'/></query></iq>");
        m_server->expect(QStringLiteral("presence"));
        auto run = ControllerRun::startAt(FakeJabberServer::host(), m_server->port(), adjust);
        if (!run)
            return nullptr;
        if (!QTest::qWaitFor([&run] { return run->session()->protocol.isLoggedIn(); }, 10000))
            return nullptr;
        return run;
    }

    // Sends the bytes and the sentinel, and waits until the controller has read them.
    bool deliver(const QByteArray &bytes)
    {
        m_log->lines.clear();
        m_server->send(bytes + chat(Carol + QStringLiteral("/end"), QStringLiteral("end"), "avatar"));
        return QTest::qWaitFor([this] { return m_log->has(Sentinel); }, 30000);
    }

    int strangerRecords(const ControllerRun &run) const
    {
        int count = 0;
        for (CUserListItem *item = run.session()->userList.first(CUserList::All); item;
             item = run.session()->userList.next()) {
            if (!item->inList)
                ++count;
        }
        return count;
    }

    // History files of the senders whose addresses hold the part.
    int historyFiles(const QString &part) const
    {
        const QString folder = QFileInfo(CMsgHistory::filePathFor(QStringLiteral("x@strangers.test"))).path();
        return int(QDir(folder).entryList(QDir::Files).filter(part).size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        useTestEndpoints(Home);
        setTransportSessionFactory([this](int network) {
            auto session = std::make_unique<ScriptedTransportSession>();
            if (network == 3)
                m_yahoo.prepend(session.get());
            return std::unique_ptr<CTransportSession>(session.release());
        });
    }

    void cleanupTestCase() { setTransportSessionFactory({}); }

    void init()
    {
        failOnQtWarnings();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(useDataFolder(m_dir->path()));
        m_desktop = std::make_unique<FakeDesktop>();
        auto windows = std::make_unique<TestWindows>();
        m_windows = windows.get();
        CBLayerWindows::setInstance(std::move(windows));
        m_server = std::make_unique<FakeJabberServer>();
        QVERIFY(m_server->listen());
        m_log = std::make_unique<DebugRecorder>();
    }

    void cleanup()
    {
        closeTestWindows();
        m_windows = nullptr;
        m_log.reset();
        m_server.reset();
        m_desktop.reset();
    }

    // Three times as many strangers as the controller keeps records for,
    // under the default options (everyone may send, chats open windows,
    // popups on): records, rows, queued events, history files, windows and
    // popups stay within their limits, and the last notice took over the
    // newest popup.
    void strangers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opensWindows");
        QTest::newRow("chats") << QStringLiteral("chat") << true;
        QTest::newRow("headlines from services") << QStringLiteral("headline") << true;
        QTest::newRow("subscription requests") << QStringLiteral("subscribe") << false;
        QTest::newRow("native new-contact requests") << QStringLiteral("yahoo") << false;
    }
    void strangers()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opensWindows);
        const int senders = 3 * CBLayer::MaxStrangers;
        auto run = start();
        QVERIFY(run);
        if (kind == QLatin1String("yahoo")) {
            QTRY_VERIFY(!m_yahoo.isEmpty() && m_yahoo.first());
            for (int i = 0; i < senders; ++i)
                emit m_yahoo.first()->AuthRequested(CTransportContact(QStringLiteral("y%1").arg(i)));
        } else {
            QVERIFY(deliver(flood(kind, senders)));
        }

        QCOMPARE(strangerRecords(*run), CBLayer::MaxStrangers);
        QVERIFY(run->layer->events().count() <= CBLayer::MaxStrangers);
        QVERIFY(m_log->has(QStringLiteral("too many strangers")));
        const int chatWindows = windowsOf<ChatDlg>();
        QCOMPARE(chatWindows, opensWindows ? CBLayer::MaxAutoOpenChats : 0);
        QCOMPARE(run->layer->events().count(), CBLayer::MaxStrangers - chatWindows);
        if (kind != QLatin1String("yahoo"))
            QCOMPARE(historyFiles(kind == QLatin1String("headline") ? QStringLiteral("news")
                                                                    : QStringLiteral("strangers")),
                CBLayer::MaxStrangers);
        const QList<CPopupWindow *> popups = m_windows->station.popups();
        QCOMPARE(popups.size(), int(CPopupWindowDockStation::MaxShownPopups));
        const QString last = kind == QLatin1String("headline") ? QStringLiteral("news%1.test")
            : kind == QLatin1String("yahoo")                   ? QStringLiteral("y%1@yahoo")
            : kind == QLatin1String("chat")                    ? QStringLiteral("s%1@strangers.test")
                                                               : QStringLiteral("r%1@strangers.test");
        QCOMPARE(popups.last()->jid(), last.arg(CBLayer::MaxStrangers - 1));
        QCOMPARE(popups.first()->jid(), last.arg(0));
    }

    // A stranger whose events were read makes room for the next one; one
    // with unread events keeps its record.
    void readStrangerMakesRoom()
    {
        auto run = start();
        QVERIFY(run);
        QVERIFY(deliver(flood(QStringLiteral("subscribe"), CBLayer::MaxStrangers + 1)));
        const QString first = QStringLiteral("r0@strangers.test");
        const QString second = QStringLiteral("r1@strangers.test");
        QVERIFY(!run->record(QStringLiteral("r%1@strangers.test").arg(CBLayer::MaxStrangers)));
        // The user reads the stranger's request and closes the reader.
        run->layer->readMessage(run->record(second));
        QCOMPARE(run->layer->events().countFor(second), 0);
        QVERIFY(CDlgEvent::find(second));
        CDlgEvent::find(second)->close();
        QTRY_VERIFY(!CDlgEvent::find(second));
        QVERIFY(deliver("<presence type='subscribe' from='late@strangers.test'/>"));
        QVERIFY(run->record(QStringLiteral("late@strangers.test")));
        QVERIFY(run->record(first));
        QVERIFY(!run->record(second));
        QVERIFY(!run->contacts()->findItem(second));
        QCOMPARE(strangerRecords(*run), CBLayer::MaxStrangers);
    }

    // Lines into a closed window wait in the queue up to the limits; the
    // oldest leave it with their row alerts, the history file keeps them all.
    void closedWindowQueue_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("kept");
        QTest::newRow("many short lines")
            << CBLayer::MaxEventsPerContact + 50 << 10 << CBLayer::MaxEventsPerContact;
        // The texts are "N " and the filler: 15 of them fit.
        QTest::newRow("long lines") << 24 << 256 * 1024 << int(CBLayer::MaxEventText / (256 * 1024 + 3));
    }
    void closedWindowQueue()
    {
        QFETCH(int, lines);
        QFETCH(int, length);
        QFETCH(int, kept);
        auto run = start([](CProfile &p) { p.options.bPopupMsgs = false; });
        QVERIFY(run);
        QByteArray bytes;
        const QString filler(length, QLatin1Char('x'));
        for (int i = 0; i < lines; ++i)
            bytes += chat(Carol + QStringLiteral("/pc"), QString::number(i) + QLatin1Char(' ') + filler);
        QVERIFY(deliver(bytes));

        QCOMPARE(run->layer->events().countFor(Carol), kept);
        QVERIFY(run->layer->events().textSize() <= CBLayer::MaxEventText);
        QCOMPARE(run->layer->events().findLastFor(Carol)->msg.text.section(QLatin1Char(' '), 0, 0),
            QString::number(lines - kept));
        ContactViewItem *row = run->contacts()->findItem(Carol);
        QVERIFY(row);
        QCOMPARE(int(row->alertQueue().size()), kept);
        CMsgHistory history(Carol, CMsgHistory::ModeRead);
        int written = 0;
        while (history.readPrevious())
            ++written;
        QCOMPARE(written, lines);
    }

    // An open window's log keeps its last lines.
    void chatLogKeepsLastLines()
    {
        auto run = start();
        QVERIFY(run);
        emit run->contacts()->actionOpenChat(Carol);
        ChatDlg *window = ChatDlg::find(Carol);
        QVERIFY(window);
        const int lines = ChatDlg::MaxLogLines + 200;
        QByteArray bytes;
        for (int i = 0; i < lines; ++i)
            bytes += chat(Carol + QStringLiteral("/pc"), QStringLiteral("line%1").arg(i));
        QVERIFY(deliver(bytes));
        CMessageEdit *log = window->findChild<CMessageEdit *>();
        QVERIFY(log);
        // The oldest lines leave once the burst's turn of the event loop is over.
        QTRY_COMPARE(log->document()->blockCount(), ChatDlg::MaxLogLines);
        QVERIFY(log->document()->firstBlock().text().contains(QStringLiteral("line200")));
        QVERIFY(log->toPlainText().contains(QStringLiteral("line%1").arg(lines - 1)));
    }

    // Every request the controller starts is gone once it has finished, and a
    // contact's details are asked once at a time.
    void finishedRequestsAreDeleted_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("details changed") << QStringLiteral("details");
        QTest::newRow("room lines") << QStringLiteral("room line");
        QTest::newRow("leaving rooms") << QStringLiteral("leave");
        QTest::newRow("publishing own details") << QStringLiteral("publish");
        QTest::newRow("file offers") << QStringLiteral("offer");
    }
    void finishedRequestsAreDeleted()
    {
        QFETCH(QString, road);
        auto run = start();
        QVERIFY(run);
        const int before = liveRequests(*run);
        emit run->contacts()->actionOpenChat(Carol);
        QVERIFY(ChatDlg::find(Carol));
        // Opening the window asked for Carol's details; the server has none.
        m_server->expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}' from='carol@home.test'><vcard/></iq>");
        QTRY_VERIFY(m_server->scriptDone());
        QTRY_COMPARE(liveRequests(*run), before);
        const int sentBefore = int(m_server->stanzas().size());
        const int times = 20;

        if (road == QLatin1String("details")) {
            QByteArray notices;
            for (int i = 0; i < times; ++i)
                notices += "<message type='avatar' from='carol@home.test/pc'><body/></message>";
            QVERIFY(deliver(notices));
            QCOMPARE(liveRequests(*run), before + 1);
            QTRY_COMPARE(int(m_server->stanzas().size()), sentBefore + 1);
            m_server->expect(QStringLiteral("iq"))
                .send("<iq type='result' id='{id}' from='carol@home.test'><vcard/></iq>");
        } else if (road == QLatin1String("room line") || road == QLatin1String("leave")) {
            // Lines come from the room's window.
            GROUP_PROP room;
            room.name = QStringLiteral("room");
            ChatDlg *window
                = road == QLatin1String("leave") ? nullptr : run->layer->openChatWindow(QString(), &room);
            for (int i = 0; i < times; ++i) {
                if (road == QLatin1String("leave")) {
                    emit run->contacts()->actionQuitChatRoom(QStringLiteral("room%1").arg(i));
                    m_server->expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
                } else {
                    QVERIFY(window);
                    CGCMessage line;
                    line.room = room.name;
                    line.text = QStringLiteral("hello");
                    emit window->aGCSend(line);
                }
            }
        } else if (road == QLatin1String("publish")) {
            // The details notice goes to Carol once she is known to run this
            // client: a notice of its own has come from her.
            CJabMessage notice;
            notice.from = Jid(Carol + QStringLiteral("/pc"));
            notice.type = CJabMessage::Event;
            emit run->session()->messageReceived(notice);
            for (int i = 0; i < times; ++i) {
                QVERIFY(run->applyOptions(
                    run->layer->profile().options, [](CProfile &p) { p.detailsModified = true; }));
                m_server->expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
                m_server->expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
                m_server->expect(QStringLiteral("message"));
            }
        } else {
            QTemporaryFile file;
            QVERIFY(file.open());
            SendFileQuery query;
            query.to = Carol;
            emit run->contacts()->aOpenFileTransferDialog(query);
            CDlgFileTransfer *dialog = newestWindow<CDlgFileTransfer>();
            QVERIFY(dialog);
            query.file = file.fileName();
            for (int i = 0; i < times; ++i)
                emit dialog->aSendFile(query, dialog);
        }
        QTRY_VERIFY(m_server->scriptDone());
        QTRY_COMPARE(liveRequests(*run), before);
        QVERIFY2(m_server->failures().isEmpty(), qPrintable(m_server->failures().join('\n')));
    }

    // Repeated invitations to one room share one join dialog; invitations
    // to many rooms open no more than the limit.
    void invitations_data()
    {
        QTest::addColumn<int>("rooms");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("one room") << 1 << 1;
        QTest::newRow("many rooms") << 3 * CBLayer::MaxInviteDialogs << CBLayer::MaxInviteDialogs;
    }
    void invitations()
    {
        QFETCH(int, rooms);
        QFETCH(int, dialogs);
        auto run = start();
        QVERIFY(run);
        QByteArray bytes;
        for (int i = 0; i < 30; ++i)
            bytes += QStringLiteral("<group from='home.test' id='room%1'><invite/></group>")
                         .arg(i % rooms)
                         .toUtf8();
        QVERIFY(deliver(bytes));
        QCOMPARE(windowsOf<CDlgNewChat>(), dialogs);
    }

    // Offers beyond a few per sender wait and open one by one as the
    // sender's dialogs close; all senders together open no more than the limit.
    void fileOffers_data()
    {
        QTest::addColumn<int>("senders");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("one sender") << 1 << CBLayer::MaxOfferDialogsPerSender;
        QTest::newRow("many senders") << 30 << CBLayer::MaxOfferDialogs;
    }
    void fileOffers()
    {
        QFETCH(int, senders);
        QFETCH(int, dialogs);
        auto run = start();
        QVERIFY(run);
        const int offers = 30;
        QByteArray bytes;
        for (int i = 0; i < offers; ++i) {
            bytes += QStringLiteral(
                "<message type='file' from='u%1@home.test/pc'><url>http://127.0.0.1:%2/k%3</url>"
                "<file>f%3.txt</file><desc>d</desc></message>")
                         .arg(i % senders)
                         .arg(closedLocalPort())
                         .arg(i)
                         .toUtf8();
        }
        QVERIFY(deliver(bytes));
        QCOMPARE(windowsOf<CDlgRecFileTransfer>(), dialogs);
        // Closing the dialogs brings the waiting offers up, every one of them.
        int shown = 0;
        for (int round = 0; round < offers && shown < offers; ++round) {
            const QList<CDlgRecFileTransfer *> open = offerDialogs();
            QVERIFY(!open.isEmpty());
            QVERIFY(open.size() <= dialogs);
            shown += int(open.size());
            for (CDlgRecFileTransfer *dialog : open)
                dialog->close();
            QTRY_VERIFY(shown == offers || visibleOfferDialogs() > 0);
        }
        QCOMPARE(shown, offers);
    }

    // An offer passes the rules a chat passes; what its sender wrote stays
    // as a line of the conversation, and the window names the host the
    // file would come from.
    void offersPassThePrivacyRules_data()
    {
        QTest::addColumn<int>("privacy"); // 0: only contacts may send
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("shown");
        QTest::newRow("contact, contacts only") << 0 << Carol << false << true;
        QTest::newRow("stranger, contacts only") << 0 << "eve@home.test" << false << false;
        QTest::newRow("stranger, anyone may send") << 1 << "eve@home.test" << false << true;
        QTest::newRow("blocked") << 1 << "eve@home.test" << true << false;
    }
    void offersPassThePrivacyRules()
    {
        QFETCH(int, privacy);
        QFETCH(QString, from);
        QFETCH(bool, blocked);
        QFETCH(bool, shown);
        auto run = start([&](CProfile &p) {
            p.options.nPrivacy = privacy;
            if (blocked)
                p.blocklist = QStringList { from };
        });
        QVERIFY(run);
        QVERIFY(
            deliver(QStringLiteral("<message type='chat' from='%1/pc'><body>the photos, as promised</body>"
                                   "<url>http://127.0.0.1:%2/k3y/photos.zip</url></message>")
                        .arg(from)
                        .arg(closedLocalPort())
                        .toUtf8()));
        const QList<CDlgRecFileTransfer *> offers = offerDialogs();
        QCOMPARE(offers.size(), shown ? 1 : 0);
        // The line waits in the queue, or is shown in the chat it opened.
        const ChatDlg *window = ChatDlg::find(from);
        const bool inWindow
            = window && window->log()->toPlainText().contains(QLatin1String("the photos, as promised"));
        const bool queued = run->layer->events().last()
            && run->layer->events().last()->msg.text == QLatin1String("the photos, as promised");
        QCOMPARE(inWindow || queued, shown);
        if (!shown)
            return;
        const QString info = offers.first()->infoView()->toPlainText();
        QVERIFY2(info.contains(QLatin1String("photos.zip from 127.0.0.1")), qPrintable(info));
    }

    // The client's own notices from many senders leave nothing behind: no
    // record, no event, no cached details.
    void ownNoticesFromManySenders()
    {
        auto run = start([](CProfile &p) { p.options.nPrivacy = 1; });
        QVERIFY(run);
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i) {
            bytes += QStringLiteral(
                "<message type='event' from='e%1@strangers.test/r'><subject>search</subject>"
                "<body/></message><message type='avatar' from='d%1@strangers.test/r'>"
                "<body/></message>")
                         .arg(i)
                         .toUtf8();
        }
        QVERIFY(deliver(bytes));
        QCOMPARE(strangerRecords(*run), 0);
        QCOMPARE(run->layer->events().count(), 0);
        QVERIFY(!run->layer->profile().userDetails.contains(QStringLiteral("d0@strangers.test")));
        QVERIFY(!run->layer->profile().userDetails.contains(QStringLiteral("d2999@strangers.test")));
    }
};

QTEST_MAIN(TestCBLayerFlood)
#include "tst_cblayer_flood.moc"
