// Every way a running profile goes offline or ends signs its account off
// the polite way: the unavailable presence, then the stream's end, and the
// lines the server still delivers meanwhile are kept in the history (and
// shown, where the profile goes on), before the profile ends. Lines that
// arrive while the profile ends wait unread for its next start, and nothing
// that fails meanwhile opens a box or holds the end.

#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/ProfileFolders.h"
#include "Common/base/Clock.h"
#include "chat/CDlgNewChat.h"
#include "chat/ChatDlg.h"
#include "core/CFloodLimits.h"
#include "core/CSession.h"
#include "core/ui/CBLayerView.h"
#include "core/ui/SessionStateWindows.h"
#include "dialogs/CDlgSearch.h"
#include "mainwindow/ContactViewItem.h"
#include "tests/core/SignedOnFixture.h"
#include "tests/fakes/FullDisk.h"
#include "tests/skin/DefaultSkin.h"
#include "tests/skin/RunningBoxes.h"

#include <optional>

namespace
{

const QString Home = QStringLiteral("home.test");
const QString User = QStringLiteral("tester");
const QString Bob = QStringLiteral("bob@home.test");

QStringList historyOf(const QString &jid)
{
    QStringList texts;
    CMsgHistory history(jid, CMsgHistory::ModeRead);
    while (const std::unique_ptr<CMessage> line = history.readPrevious())
        texts.prepend(line->text);
    return texts;
}

QByteArray lateLines(int count)
{
    QByteArray late;
    for (int i = 0; i < count; ++i)
        late
            += QStringLiteral("<message from='bob@home.test/Home' type='chat'><body>late %1</body></message>")
                   .arg(i)
                   .toUtf8();
    return late;
}

QStringList boxTexts(const QList<FakeDesktop::Call> &calls)
{
    QStringList texts;
    for (const FakeDesktop::Call &call : calls) {
        if (call.kind == FakeDesktop::Kind::Message || call.kind == FakeDesktop::Kind::Text)
            texts << call.caption + QStringLiteral(": ") + call.text;
    }
    return texts;
}

} // namespace

class TestCBLayerSignOff : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    SignedOnProfile m_case;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        useTestEndpoints(Home);
    }
    void init() { QVERIFY(m_case.prepare()); }
    void cleanup() { m_case.reset(); }

    void linesInFlightAreKept_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("quitCode"); // -1: the profile goes on
        QTest::addColumn<bool>("serverEnds");
        QTest::newRow("Offline") << "offline" << -1 << true;
        QTest::newRow("File > Exit") << "exit" << 0 << true;
        QTest::newRow("closing the window, no tray") << "close" << 0 << true;
        QTest::newRow("Change User") << "change" << 1 << true;
        QTest::newRow("asked from outside") << "outside" << 0 << true;
        QTest::newRow("File > Exit, silent server") << "exit" << 0 << false;
    }
    void linesInFlightAreKept()
    {
        QFETCH(QString, how);
        QFETCH(int, quitCode);
        QFETCH(bool, serverEnds);
        // Without a notification area, closing the window ends the profile.
        m_case.desktop->trayAvailable = how != QLatin1String("close");
        QVERIFY(m_case.signOn(
            User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [](CProfile &p) {
                p.account.log = true;
                p.options.bPopupMsgs = false;
            }));
        FakeJabberServer &server = *m_case.server;
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        QByteArray late;
        for (int i = 0; i < 3; ++i)
            late += QStringLiteral(
                "<message from='bob@home.test/Home' type='chat'><body>late %1</body></message>")
                        .arg(i)
                        .toUtf8();
        server.send(late);
        if (serverEnds)
            server.endStream();
        CBLayer &layer = *m_case.run->layer;
        CSession &session = *m_case.run->session();
        QSignalSpy quit(&layer, &CBLayer::quit);
        bool scriptDoneAtQuit = false;
        connect(&layer, &CBLayer::quit, this, [&] { scriptDoneAtQuit = server.scriptDone(); });

        if (how == QLatin1String("offline"))
            emit m_case.mainWindow()->statusChanged(MSTATUS::Offline, QString());
        else if (how == QLatin1String("exit"))
            emit m_case.mainWindow()->closeProgram();
        else if (how == QLatin1String("close"))
            m_case.mainWindow()->close();
        else if (how == QLatin1String("change"))
            emit m_case.mainWindow()->changeProfile(QString());
        else
            layer.endProgram();

        if (quitCode < 0) {
            QVERIFY(QTest::qWaitFor([&] { return !session.protocol.isSigningOff(); }, 10000));
            QVERIFY(m_case.mainWindow()->isVisible());
            QVERIFY(!session.protocol.isActive());
            // Shown as any line of a closed chat window is while offline.
            QTRY_COMPARE(layer.events().countFor(Bob), 3);
            QVERIFY(quit.isEmpty());
        } else {
            // The windows go at once; the end waits for the sign-off.
            QVERIFY(!m_case.mainWindow()->isVisible());
            QVERIFY(quit.isEmpty());
            QVERIFY(quit.wait(10000));
            QCOMPARE(quit.size(), 1);
            QCOMPARE(quit.first().at(0).toInt(), quitCode);
            QVERIFY(scriptDoneAtQuit);
            QVERIFY(!ChatDlg::find(Bob) || !ChatDlg::find(Bob)->isVisible());
        }
        QCOMPARE(historyOf(Bob), QStringList({ "late 0", "late 1", "late 2" }));
        QTRY_VERIFY(!server.isClientConnected());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        QVERIFY(server.receivedBytes().endsWith("<presence type=\"unavailable\"/></stream:stream>\n"));
    }

    // An ending that goes as a user ends the profile: the windows go, the
    // sign-off runs, and quit comes once it is over; false when it does not
    // come within ten seconds.
    bool exitAndWait(QSignalSpy &quit)
    {
        emit m_case.mainWindow()->closeProgram();
        return quit.wait(10000) && quit.size() == 1;
    }

    // The profile's next start, without a server.
    static std::unique_ptr<ControllerRun> startAgain()
    {
        return ControllerRun::start(User, [](CProfile &p) { p.account.host.clear(); });
    }

    // Signs on with Bob in the roster, then File > Exit; the server sends
    // the stanzas after the client's end of the stream, then ends its own.
    // The profile has ended when it returns true; joinDialogs, when given,
    // gets the room join dialogs there are once it has.
    bool exitWhileTheServerSends(bool keepsHistory, const QByteArray &late, int *joinDialogs = nullptr)
    {
        if (!m_case.signOn(
                User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [&](CProfile &p) {
                    p.account.log = keepsHistory;
                    p.options.bPopupMsgs = false;
                }))
            return false;
        FakeJabberServer &server = *m_case.server;
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        server.send(late).endStream();
        QSignalSpy quit(m_case.run->layer.get(), &CBLayer::quit);
        emit m_case.mainWindow()->closeProgram();
        const bool ended = quit.wait(10000) && server.scriptDone();
        if (joinDialogs) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            *joinDialogs = int(std::count_if(windows.cbegin(), windows.cend(),
                [](QWidget *window) { return qobject_cast<CDlgNewChat *>(window) != nullptr; }));
        }
        m_case.run.reset();
        return ended;
    }

    // A box the ending would open opens none: its text reaches the log and
    // standard error, the ending completes, the profile is saved, and a
    // history failure is told at the next start.
    void failuresWhileEndingOpenNoBox_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("told");
        QTest::newRow("history write") << "history"
                                       << "A message could not be written to the history of bob@home.test";
        QTest::newRow("details publish unanswered") << "details"
                                                    << "Your details were not published.";
    }
    void failuresWhileEndingOpenNoBox()
    {
        QFETCH(QString, failure);
        QFETCH(QString, told);
        const bool history = failure == QLatin1String("history");
        QVERIFY(m_case.signOn(
            User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [&](CProfile &p) {
                p.account.log = history;
                p.options.bPopupMsgs = false;
            }));
        FakeJabberServer &server = *m_case.server;
        CBLayer &layer = *m_case.run->layer;
        if (!history) {
            // The server never answers the publish nor the directory's form.
            server.expect(QStringLiteral("iq")).expect(QStringLiteral("iq"));
            QVERIFY(
                m_case.run->applyOptions(Options::global(), [](CProfile &p) { p.detailsModified = true; }));
            QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        }
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        server.send(lateLines(1)).endStream();
        m_case.desktop->takeCalls();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(told)));
        DebugRecorder log;

        QSignalSpy quit(&layer, &CBLayer::quit);
        {
            // Only while the profile ends: its save comes after.
            std::optional<FullDisk> full;
            if (history) {
                full.emplace(10);
                QVERIFY(full->isActive());
            }
            QVERIFY(exitAndWait(quit));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(log.has(told), qPrintable(log.lines.join(QString())), 5000);
        QCOMPARE(boxTexts(m_case.desktop->takeCalls()), QStringList());

        const QString userDat = layer.profilePath();
        const QDateTime before = QFileInfo(userDat).lastModified();
        QSignalSpy unsaved(&layer, &CBLayer::unsaved);
        m_case.run.reset();
        QVERIFY(QFileInfo(userDat).lastModified() >= before);
        // The profile itself was saved: nothing for the start-up to keep.
        QCOMPARE(unsaved.size(), 0);
        CProfile saved;
        QVERIFY(saved.load(userDat));
        QCOMPARE(saved.unread.size(), 1);
        QCOMPARE(saved.unread.first().text, QStringLiteral("late 0"));
        QCOMPARE(saved.endingFailure.contains(told), history);
        QVERIFY(server.failures().isEmpty());

        // The next start tells what nobody could be told then, once.
        const auto next = startAgain();
        QVERIFY(next);
        if (history) {
            QTRY_VERIFY_WITH_TIMEOUT(boxTexts(m_case.desktop->calls).join('\n').contains(told), 5000);
            QVERIFY(boxTexts(m_case.desktop->calls).join('\n').contains(QStringLiteral("the disk is full")));
        }
        QVERIFY(next->layer->profile().endingFailure.isEmpty());
    }

    // The profile's save at its end fails (a full disk), after File > Exit
    // or as the program goes without one: no box holds the end, the failure
    // goes to the log and standard error, and the old user.dat stays whole.
    void profileSaveFailureAtTheEndOpensNoBox_data()
    {
        QTest::addColumn<bool>("exitFirst");
        QTest::newRow("File > Exit") << true;
        QTest::newRow("the controller deleted") << false;
    }
    void profileSaveFailureAtTheEndOpensNoBox()
    {
        QFETCH(bool, exitFirst);
        QVERIFY(m_case.signOn(User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob,
            [](CProfile &p) { p.options.bPopupMsgs = false; }));
        FakeJabberServer &server = *m_case.server;
        CBLayer &layer = *m_case.run->layer;
        const QString userDat = layer.profilePath();
        if (exitFirst) {
            server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd().endStream();
            QSignalSpy quit(&layer, &CBLayer::quit);
            QVERIFY(exitAndWait(quit));
        }
        QFile file(userDat);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        m_case.desktop->takeCalls();
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("Unable to save the profile to .*the disk is full"),
                QRegularExpression::DotMatchesEverythingOption));
        DebugRecorder log;
        QSignalSpy unsaved(&layer, &CBLayer::unsaved);
        {
            FullDisk full(100);
            QVERIFY(full.isActive());
            m_case.run.reset();
        }
        QCOMPARE(boxTexts(m_case.desktop->takeCalls()), QStringList());
        // Handed to the start-up, which keeps it for the next start.
        QCOMPARE(unsaved.size(), 1);
        QVERIFY(unsaved.first().first().toString().startsWith(
            QStringLiteral("Unable to save the profile to %1").arg(userDat)));
        QVERIFY(log.has(QStringLiteral("Unable to save the profile")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // A question the profile would ask while it ends (a Yes/No box, the
    // password, a certificate) opens no box during the sign-off's wait:
    // nobody is left to answer it, and it is answered No.
    void questionsWhileEndingAreAnsweredNo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("File > Exit") << "exit";
        QTest::newRow("Change User") << "change";
    }
    void questionsWhileEndingAreAnsweredNo()
    {
        QFETCH(QString, how);
        QVERIFY(m_case.signOn(User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob,
            [](CProfile &p) { p.options.bPopupMsgs = false; }));
        FakeJabberServer &server = *m_case.server;
        CBLayer &layer = *m_case.run->layer;
        // The server answers the stream's end only once the questions are
        // asked.
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        QSignalSpy quit(&layer, &CBLayer::quit);
        if (how == QLatin1String("exit"))
            emit m_case.mainWindow()->closeProgram();
        else
            emit m_case.mainWindow()->changeProfile(QStringLiteral("other"));
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        QVERIFY(layer.isLeaving());
        QCOMPARE(quit.size(), 0);
        m_case.desktop->takeCalls();
        // Whoever would answer, answers Yes.
        for (int i = 0; i < 3; ++i)
            m_case.desktop->answerButton(0);
        m_case.desktop->answerText(QStringLiteral("typed"));

        QTest::ignoreMessage(QtWarningMsg, "TL: Remove: Remove Bob from the list?");
        CBLayerView view(layer);
        QVERIFY(!view.ask(QStringLiteral("TL: Remove"), QStringLiteral("Remove Bob from the list?"), true));
        SessionStateWindows session(layer);
        QString typed = QStringLiteral("left");
        QVERIFY(!session.askPassword(QStringLiteral("TL: Password"), QStringLiteral("Password:"), &typed));
        CertificateInfo certificate;
        certificate.host = Home;
        certificate.sha256 = QStringLiteral("AB:CD");
        certificate.problems << QStringLiteral("The certificate is self-signed.");
        QCOMPARE(session.askAboutCertificate(certificate), SessionStateView::CertificateAnswer::Cancel);
        QCOMPARE(boxTexts(m_case.desktop->takeCalls()), QStringList());

        server.endStream();
        QVERIFY(quit.wait(10000));
        QCOMPARE(quit.at(0).at(0).toInt(), how == QLatin1String("exit") ? 0 : 1);
    }

    // What the chat window changes on its own (its font, size and colours)
    // and the time of the last search belong to no page of the Options
    // dialog: the profile's save at its end keeps them all the same, and so
    // does the save of a controller deleted without an end (the program
    // gone without one), which also says that the first run is over.
    void optionsChangedOutsideTheDialogAreKept_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("File > Exit") << "exit";
        QTest::newRow("asked from outside") << "outside";
        QTest::newRow("the controller deleted") << "deleted";
    }
    void optionsChangedOutsideTheDialogAreKept()
    {
        QFETCH(QString, how);
        QVERIFY(m_case.signOn(
            User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [](CProfile &p) {
                p.options.bPopupMsgs = false;
                p.options.color = 0;
                p.options.nikcolor = 0;
                p.options.font = QStringLiteral("Sans");
                p.options.size = 10;
                p.options.nLastSearch = 0;
                p.bIsFirstRun = true;
            }));
        CBLayer &layer = *m_case.run->layer;
        // The chat window asks for Bob's details; no answer comes.
        m_case.server->expect(QStringLiteral("iq"));
        ChatDlg *chat = layer.openChatWindow(Bob, nullptr);
        QVERIFY(chat);
        chat->OnColorChanged(QColor(0x12, 0x34, 0x56), false);
        chat->OnColorChanged(QColor(0x65, 0x43, 0x21), true);
        m_case.desktop->answerFont(QFont(QStringLiteral("Serif"), 17));
        chat->OnFontChanged();
        emit m_case.mainWindow()->aSearch(QStringLiteral("kittens"));
        auto *search = newestWindow<CDlgSearch>();
        QVERIFY(search);
        const quint32 before = Clock::currentTime();
        emit search->aSearchLinkCicked(QStringLiteral("http://127.0.0.1:9/kittens"));
        const quint32 after = Clock::currentTime();

        const QString userDat = layer.profilePath();
        if (how == QLatin1String("deleted")) {
            m_case.run.reset();
        } else {
            m_case.server->expectXml(QStringLiteral("<presence type='unavailable'/>"))
                .expectStreamEnd()
                .endStream();
            QSignalSpy quit(&layer, &CBLayer::quit);
            if (how == QLatin1String("exit"))
                emit m_case.mainWindow()->closeProgram();
            else
                layer.endProgram();
            QVERIFY(quit.wait(10000));
        }
        // Saved by the end itself (read before the controller is deleted):
        // the program may not live to delete it (the display gone at a
        // logout).
        CProfile saved;
        QVERIFY(saved.load(userDat));
        QVERIFY(!saved.bIsFirstRun);
        QCOMPARE(saved.options.color, 0x123456);
        QCOMPARE(saved.options.nikcolor, 0x654321);
        QCOMPARE(saved.options.font, QStringLiteral("Serif"));
        QCOMPARE(saved.options.size, 17);
        QVERIFY2(quint32(saved.options.nLastSearch) >= before && quint32(saved.options.nLastSearch) <= after,
            qPrintable(QString::number(saved.options.nLastSearch)));
        QVERIFY2(m_case.server->failures().isEmpty(), qPrintable(m_case.server->failures().join('\n')));
    }

    // A box of another window that runs while the profile ends holds the
    // end: the sign-off completes inside its event loop, and quit comes
    // only once the box has closed, never inside it.
    void endWaitsForARunningBox()
    {
        QVERIFY(m_case.signOn(User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob,
            [](CProfile &p) { p.options.bPopupMsgs = false; }));
        FakeJabberServer &server = *m_case.server;
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd().endStream();
        CBLayer &layer = *m_case.run->layer;
        CSession &session = *m_case.run->session();
        QSignalSpy quit(&layer, &CBLayer::quit);
        QSignalSpy signedOff(&session, &CSession::signedOff);
        emit m_case.mainWindow()->closeProgram();

        RunningBoxes boxes(m_case.desktop.get());
        bool signedOffInside = false;
        int quitsInside = -1;
        boxes.whileOpen = [&](QEventLoop &loop) {
            signedOffInside = signedOff.wait(10000);
            // A few passes of the box's loop: whatever the end posted has run.
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            quitsInside = int(quit.size());
            loop.quit();
        };
        Dialogs::warning(nullptr, QStringLiteral("Another window"), QStringLiteral("A box of its own"));
        QCOMPARE(boxes.opened, 1);
        QVERIFY(signedOffInside);
        QCOMPARE(quitsInside, 0);
        QVERIFY(quit.wait(5000));
        QCOMPARE(quit.size(), 1);
    }

    // With the history off, lines that arrive while the profile ends are
    // nowhere in the history, and wait unread at the next start under their
    // sender, with their time, as queued lines show.
    void linesWhileEndingWaitForTheNextStart_data()
    {
        QTest::addColumn<bool>("keepsHistory");
        QTest::addColumn<QString>("how");
        QTest::newRow("history off, File > Exit") << false << "exit";
        QTest::newRow("history off, Change User") << false << "change";
        QTest::newRow("history off, asked from outside") << false << "outside";
        QTest::newRow("history on, File > Exit") << true << "exit";
    }
    void linesWhileEndingWaitForTheNextStart()
    {
        QFETCH(bool, keepsHistory);
        QFETCH(QString, how);
        const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
        m_case.desktop->setNow(now);
        QVERIFY(m_case.signOn(
            User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob, [&](CProfile &p) {
                p.account.log = keepsHistory;
                p.options.bPopupMsgs = false;
            }));
        FakeJabberServer &server = *m_case.server;
        // One line waits already when the user quits.
        server.send(lateLines(1).replace("late 0", "early"));
        CBLayer &layer = *m_case.run->layer;
        QTRY_COMPARE(layer.events().countFor(Bob), 1);
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        server.send(lateLines(3)).endStream();
        QSignalSpy quit(&layer, &CBLayer::quit);
        if (how == QLatin1String("exit"))
            emit m_case.mainWindow()->closeProgram();
        else if (how == QLatin1String("change"))
            emit m_case.mainWindow()->changeProfile(QString());
        else
            layer.endProgram();
        QVERIFY(quit.wait(10000));
        QVERIFY(server.scriptDone());
        m_case.run.reset();
        const QStringList filed
            = keepsHistory ? QStringList { "early", "late 0", "late 1", "late 2" } : QStringList();
        QCOMPARE(historyOf(Bob), filed);

        const auto next = startAgain();
        QVERIFY(next);
        // In user.dat too, whatever the start saved on its way: this run may
        // end without its own end (a crash, a power cut).
        CProfile onDisk;
        QVERIFY(onDisk.load(profileFilePath(User)));
        QCOMPARE(onDisk.unread.size(), 4);
        // A save once they are back in the queue writes each once.
        next->accountSettingsChanged();
        QVERIFY(onDisk.load(profileFilePath(User)));
        QCOMPARE(onDisk.unread.size(), 4);
        CBLayer &again = *next->layer;
        QCOMPARE(again.events().countFor(Bob), 4);
        QStringList texts;
        for (const CMessage &line : again.events().messagesOfType(CMessage::Chat)) {
            texts << line.text;
            QCOMPARE(line.from, Bob + QStringLiteral("/Home"));
            QCOMPARE(line.time.toUTC(), now);
        }
        QCOMPARE(texts, QStringList({ "early", "late 0", "late 1", "late 2" }));
        const ContactViewItem *row = next->contacts()->findItem(Bob);
        QVERIFY(row);
        QCOMPARE(row->alertQueue(), QList<int>({ 1, 1, 1, 1 }));
        QCOMPARE(next->main()->pendingEvents(), 4);
        // Filed once: nothing is written again when they come back.
        QCOMPARE(historyOf(Bob), filed);
    }

    // File > Exit while an Offline's sign-off still waits for the server:
    // the end still waits for the server's late lines and its end.
    void exitDuringAnOfflineSignOffWaitsForTheServer()
    {
        QVERIFY(m_case.signOn(User, "<item jid='bob@home.test' name='Bob' subscription='both'/>", Bob,
            [](CProfile &p) { p.options.bPopupMsgs = false; }));
        FakeJabberServer &server = *m_case.server;
        server.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        CBLayer &layer = *m_case.run->layer;
        CSession &session = *m_case.run->session();
        emit m_case.mainWindow()->statusChanged(MSTATUS::Offline, QString());
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
        QVERIFY(session.protocol.isSigningOff());

        QSignalSpy quit(&layer, &CBLayer::quit);
        int linesAtQuit = -1;
        bool signingOffAtQuit = true;
        connect(&layer, &CBLayer::quit, this, [&] {
            linesAtQuit = layer.events().countFor(Bob);
            signingOffAtQuit = session.protocol.isSigningOff();
        });
        emit m_case.mainWindow()->closeProgram();
        // A slow server: its last lines and its end come a little later.
        server.pause(300).send(lateLines(3)).endStream();
        QVERIFY(!quit.isEmpty() || quit.wait(10000));
        QCOMPARE(linesAtQuit, 3);
        QVERIFY(!signingOffAtQuit);
        QVERIFY(server.failures().isEmpty());
    }
    // More lines from one sender while the profile ends than the queue keeps
    // of one contact: the oldest go, and without a history the next start
    // says how many went and whose; with one they are still to read there.
    void linesOverTheBoundWhileEndingAreNamedAtTheNextStart_data()
    {
        QTest::addColumn<bool>("keepsHistory");
        QTest::newRow("history off") << false;
        QTest::newRow("history on") << true;
    }
    void linesOverTheBoundWhileEndingAreNamedAtTheNextStart()
    {
        QFETCH(bool, keepsHistory);
        constexpr int Over = 7;
        QVERIFY(exitWhileTheServerSends(keepsHistory, lateLines(CFloodLimits::MaxEventsPerContact + Over)));

        CProfile saved;
        QVERIFY(saved.load(profileFilePath(User)));
        QCOMPARE(saved.unread.size(), CFloodLimits::MaxEventsPerContact);
        QCOMPARE(saved.unread.first().text, QStringLiteral("late %1").arg(Over));
        const QString note = QStringLiteral("%1 from bob@home.test").arg(Over);
        QCOMPARE(saved.endingFailure.contains(note), !keepsHistory);
        if (keepsHistory) {
            QVERIFY(saved.endingFailure.isEmpty());
            return;
        }
        const auto next = startAgain();
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(boxTexts(m_case.desktop->calls).join('\n').contains(note), 5000);
    }

    // Lines from more strangers while the profile ends than records are
    // made for: the one left without a record is named at the next start.
    void strangerOverTheBoundWhileEndingIsNamed()
    {
        QByteArray late;
        for (int i = 0; i <= CFloodLimits::MaxStrangers; ++i)
            late += QStringLiteral("<message from='s%1@else.test/R' type='chat'><body>hi</body></message>")
                        .arg(i)
                        .toUtf8();
        QVERIFY(exitWhileTheServerSends(false, late));
        CProfile saved;
        QVERIFY(saved.load(profileFilePath(User)));
        QCOMPARE(saved.unread.size(), CFloodLimits::MaxStrangers);
        QVERIFY2(saved.endingFailure.contains(
                     QStringLiteral("1 from s%1@else.test").arg(CFloodLimits::MaxStrangers)),
            qPrintable(saved.endingFailure));
    }

    // A user.dat that keeps lines from more strangers than records are made
    // for (written by another build, or by hand) brings back no more of them
    // than a live flood could leave: the first ones, each with its row.
    void keptLinesFromTooManyStrangersAreBounded()
    {
        constexpr int Over = 5;
        const QDateTime then = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QList<CMessage> kept;
        for (int i = 0; i < CFloodLimits::MaxStrangers + Over; ++i) {
            CMessage line;
            line.type = CMessage::Chat;
            line.from = QStringLiteral("s%1@else.test/R").arg(i);
            line.text = QStringLiteral("hi %1").arg(i);
            line.time = then;
            kept << line;
        }
        const auto next = ControllerRun::start(User, [&](CProfile &p) {
            p.account.host.clear();
            p.unread = kept;
        });
        QVERIFY(next);
        CBLayer &again = *next->layer;
        const QList<CMessage> back = again.events().messagesOfType(CMessage::Chat);
        QCOMPARE(back.size(), CFloodLimits::MaxStrangers);
        QSet<QString> senders;
        for (const CMessage &line : back)
            senders << line.from;
        for (int i = 0; i < CFloodLimits::MaxStrangers + Over; ++i) {
            const QString sender = QStringLiteral("s%1@else.test").arg(i);
            const bool admitted = i < CFloodLimits::MaxStrangers;
            QVERIFY2(senders.contains(sender + QStringLiteral("/R")) == admitted, qPrintable(sender));
            QVERIFY2((next->contacts()->findItem(sender) != nullptr) == admitted, qPrintable(sender));
        }
    }

    // A room invitation that comes while the profile ends waits with the
    // unread lines for the next start, under its inviter.
    void invitationWhileEndingWaitsForTheNextStart()
    {
        QVERIFY(exitWhileTheServerSends(false,
            "<message from='bob@home.test/Home'><x xmlns='jabber:x:conference' jid='talk@rooms.example' "
            "reason='Come in'/></message>"
                + lateLines(1)));

        const auto next = startAgain();
        QVERIFY(next);
        CBLayer &again = *next->layer;
        QCOMPARE(again.events().countFor(Bob), 2);
        const QList<CMessage> invitations = again.events().messagesOfType(CMessage::Invitation);
        QCOMPARE(invitations.size(), 1);
        QVERIFY2(invitations.first().text.contains(QStringLiteral("talk@rooms.example")),
            qPrintable(invitations.first().text));
        QVERIFY(invitations.first().text.contains(QStringLiteral("Come in")));
        QCOMPARE(invitations.first().from, Bob + QStringLiteral("/Home"));
        const ContactViewItem *row = next->contacts()->findItem(Bob);
        QVERIFY(row);
        // Newest first.
        QCOMPARE(row->alertQueue(), QList<int>({ CMessage::Chat, CMessage::Invitation }));
    }

    // An invitation to one of the service's own rooms that comes while the
    // profile ends opens no join dialog: it waits with the unread lines for
    // the next start, under its inviter, and its password is not kept.
    void ownRoomInvitationWhileEndingWaitsForTheNextStart_data()
    {
        QTest::addColumn<QString>("invite");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("from a contact") << "<invite from='bob@home.test'/>" << Bob
                                        << QStringList { "bob@home.test invites you to the chat room lobby" };
        QTest::newRow("with a password")
            << "<invite from='bob@home.test/Home'>Join to us<password>s3cret</password></invite>"
            << Bob + QStringLiteral("/Home")
            << QStringList { "bob@home.test invites you to the chat room lobby", "asks for a password" };
        QTest::newRow("inviter unnamed") << "<invite/>" << QStringLiteral("System Message")
                                         << QStringList { "Somebody invites you to the chat room lobby" };
        // A server name is no one to answer.
        QTest::newRow("from the service itself")
            << "<invite from='home.test'/>" << QStringLiteral("System Message")
            << QStringList { "Somebody invites you to the chat room lobby" };
    }
    void ownRoomInvitationWhileEndingWaitsForTheNextStart()
    {
        QFETCH(QString, invite);
        QFETCH(QString, sender);
        QFETCH(QStringList, told);
        int dialogs = -1;
        QVERIFY(exitWhileTheServerSends(false,
            QStringLiteral("<group from='home.test' id='lobby'>%1</group>").arg(invite).toUtf8(), &dialogs));
        QCOMPARE(dialogs, 0);

        CProfile saved;
        QVERIFY(saved.load(profileFilePath(User)));
        QCOMPARE(saved.unread.size(), 1);
        QFile file(profileFilePath(User));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret"));

        const auto next = startAgain();
        QVERIFY(next);
        const QList<CMessage> invitations = next->layer->events().messagesOfType(CMessage::Invitation);
        QCOMPARE(invitations.size(), 1);
        const CMessage &waiting = invitations.first();
        QCOMPARE(waiting.from, sender);
        for (const QString &part : std::as_const(told))
            QVERIFY2(waiting.text.contains(part), qPrintable(waiting.text));
        QVERIFY2(waiting.text.contains(QStringLiteral("Join Chat Room")), qPrintable(waiting.text));
        QVERIFY(waiting.plainText);
        QVERIFY(!waiting.outgoing);
        QVERIFY(!waiting.delayed);
        QVERIFY(waiting.time.isValid());
        QCOMPARE(next->layer->events().countFor(stripResource(sender)), 1);
    }
};

QTEST_MAIN(TestCBLayerSignOff)
#include "tst_cblayer_signoff.moc"
