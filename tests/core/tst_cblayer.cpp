// The profile controller without a server: its start and teardown,
// routing of incoming and outgoing messages, the event queue, the
// chat and event windows, the own status, sounds, privacy, presences, the
// native networks' quiet period and which of their servers' ends of a session
// the user is told of. The main window and the popup station, not
// yet in the program, are the recording fakes of ControllerFixture.h; every
// other window is the program's own.

#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include "Common/CMsgHistory.h"
#include "Common/CredentialStore.h"
#include "Common/SafeRichText.h"
#include "Common/config/Endpoints.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgMultipleSendMsg.h"
#include "chat/CMessageEdit.h"
#include "chat/ChatDlg.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgInvite.h"
#include "dialogs/CDlgSearch.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/CDlgUsersSearch.h"
#include "jabber/types/CJabForm.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactViewItem.h"
#include "shell/PreStartCheck.h"
#include "tests/Common/SettingsFiles.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/core/ControllerFixture.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/FakeOscarServer.h"
#include "tests/fakes/FakeYahooServer.h"
#include "tests/fakes/FullDisk.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/skin/DefaultSkin.h"
#include "transports/CTransportsMan.h"
#include "transports/TransportSessionFactory.h"

namespace
{

// The domain here is the one initTestCase installs as HomeDomain, so these are addresses of the
// home server. Ann and Bob are put on the roster by the tests that need contacts. Stranger is
// never on a roster, so a message from it takes the path of an unknown sender.
const QString Home = QStringLiteral("home.test");
const QString Ann = QStringLiteral("ann@home.test");
const QString Bob = QStringLiteral("bob@home.test");
const QString Stranger = QStringLiteral("stranger@home.test");

// Every sound under its own name, so the test reads which one played.
void nameSounds(Options &options)
{
    // The names are compared with what FakeDesktop recorded. chat1 and chat2 must differ above
    // all: chatSounds tells a first waiting chat from a later one by these two names alone.
    options.message = QStringLiteral("message.wav");
    options.chat1 = QStringLiteral("chat1.wav");
    options.chat2 = QStringLiteral("chat2.wav");
    options.system = QStringLiteral("system.wav");
    options.online = QStringLiteral("online.wav");
    options.offline = QStringLiteral("offline.wav");
    options.send = QStringLiteral("send.wav");
}

// Builds a message as the session's protocol side delivers it. The session's messageReceived is
// emitted with a CMessage as well; this form takes the road through the mapping of Jabber types
// that incomingTypes checks. The stamp is the machine's own time, not the time set on FakeDesktop,
// so no test should compare the two.
CJabMessage jabber(const QString &from, int type, const QString &body)
{
    CJabMessage message;
    message.from = Jid(from);
    message.type = type;
    message.body = body;
    message.stamp = QDateTime::currentDateTime();
    return message;
}

// The status text is derived from the name, so resource("Home", ...) carries "text of Home" and a
// text can be traced back to the resource it came from.
CJabResource resource(const QString &name, MSTATUS status, int priority = 1)
{
    CJabResource r;
    r.name = name;
    r.status = status;
    r.priority = priority;
    r.statusText = QStringLiteral("text of ") + name;
    return r;
}

// Reads the contact's history file from disk on each call, so it sees what has really been written
// by then. A file that can't be opened gives an empty list, which is how the tests check that
// nothing was filed for a contact.
QStringList historyLines(const QString &jid)
{
    QFile file(CMsgHistory::filePathFor(jid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Latin-1 turns each byte into one character, so counting lines and looking for ASCII text
    // work whatever encoding the file has, but other text can't be compared this way. The newline
    // that ends the last line must not count as a line of its own, hence SkipEmptyParts.
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Gives the text a user would see in a box that shows rich text. Escaped markup such as &lt;b&gt;
// comes back as the characters <b>, while a real b element would leave no trace, so a comparison
// with the result also shows that the text was escaped.
QString plainText(const QString &rich)
{
    QTextDocument document;
    document.setHtml(rich);
    return document.toPlainText();
}

// The native networks' sessions most tests use: no wire of a real network.
std::unique_ptr<CTransportSession> scriptedSessions(int)
{
    // Each call makes a session of its own, whatever network number is asked for. Tests get hold
    // of one through the transports manager's FindAgent and a cast to ScriptedTransportSession,
    // whose calls list records what the controller asked of it.
    return std::make_unique<ScriptedTransportSession>();
}

} // namespace

// Tests of a whole controller, driven from its edges. initTestCase sets what holds for the
// process, init gives each test function and each data row fresh surroundings, and start makes a
// running controller in them. A test then emits signals of the session, the main window or the
// contact list as if they had come from the network or the user, and reads the outcome from the
// event queue, the windows, the history file, the recorded desktop calls and the debug lines.
class TestCBLayer : public QObject
{
    Q_OBJECT
private:
    // Made with the test object, so it is there before initTestCase checks it and stays for all
    // tests; the same holds for the debug recorder, whose lines init clears.
    DefaultSkin m_skin;
    DebugRecorder m_debug;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDesktop> m_desktop;
    // Not owned: the factory belongs to CBLayerWindows from init on, and this pointer only lets
    // the tests look at the popups and main windows it made. It is valid between init and cleanup.
    TestWindows *m_windows = nullptr;
    // Not owned either, and unlike the window factory it is set once for all tests, so entries and
    // write counts pass from one test to the next. A test that counts writes has to take the count
    // before its own action and compare against that.
    CMemoryCredentialStore *m_store = nullptr;

    // A running controller over a new profile of that name: its account
    // has no server, so nothing signs on.
    std::unique_ptr<ControllerRun> start(const QString &name,
        const std::function<void(CProfile &)> &adjust = {}, const QString &typed = QString())
    {
        // The test's own adjust runs last, so it can override any of these defaults. With
        // bPopupMsgs off, a delivered chat waits in the event queue instead of opening a window,
        // which most checks of the queue rest on; recvNextAndPopupChats turns it on for itself.
        const bool made = ControllerRun::makeProfile(name, [&adjust](CProfile &p) {
            nameSounds(p.options);
            p.account.log = true;
            p.options.bPopupMsgs = false;
            p.options.popupwindow = true;
            if (adjust)
                adjust(p);
        });
        // QVERIFY leaves a function with a plain return, so it can't be used in a helper that
        // returns a value. Failure is told by null instead, both here and after init below, and
        // each caller must check the result before using it.
        if (!made)
            return nullptr;
        // The typed password goes in with the constructor because init already needs it for the
        // session's account. An empty one stands for a start without a logon.
        auto run = std::make_unique<ControllerRun>(name, typed);
        if (!run->layer->init())
            return nullptr;
        return run;
    }

    // The signal's receivers have run when the emit returns, so a test can check the queue, the
    // sounds and the history on the next line without waiting.
    void deliver(ControllerRun &run, const QString &from, int type, const QString &body)
    {
        emit run.session()->messageReceived(jabber(from, type, body));
    }

private slots:
    void initTestCase()
    {
        // When initTestCase fails, QtTest runs none of the test functions, so a skin that can't be
        // loaded shows as one clear failure rather than as many odd ones.
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        // Spies record the rows that signals carry.
        qRegisterMetaType<ContactViewItem *>();
        // The plain pointer has to be taken before the move, which leaves store empty. A store in
        // memory keeps the passwords of the tests out of the system's own credential store.
        auto store = std::make_unique<CMemoryCredentialStore>();
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
        // The override holds for the whole process. It makes home.test the home server's domain,
        // which the tests need when they tell home contacts from those of native networks such as
        // 12345@icq.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, Home);
        // The address lookup of each controller stays on this machine.
        Endpoints::setOverride(
            Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:%1").arg(reservedClosedPort()));
        // Also process-wide. nativeServerEndsTheSession swaps it for the program's own sessions
        // and has to put it back, as the tests after it count on the scripted ones.
        setTransportSessionFactory(scriptedSessions);
    }

    void init()
    {
        // Called for each test function, as QtTest forgets such settings when a function ends.
        failOnQtWarnings();
        // The assignment deletes the folder of the test before, which has thus outlived that
        // test's cleanup. Nothing written by one test is visible to the next.
        m_dir = std::make_unique<QTemporaryDir>();
        // The data folder itself does not exist yet at this point, only its parent. The variable
        // is set before preStartCheck and before any profile is made, so that all paths are worked
        // out from this test's folder.
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
        QVERIFY(preStartCheck());
        m_desktop = std::make_unique<FakeDesktop>();
        // A fixed starting time makes the checks of time repeatable. nativeQuietPeriod moves on
        // from this very moment in steps of seconds.
        m_desktop->setNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
        auto windows = std::make_unique<TestWindows>();
        // As with the credential store, the pointer is taken before the move hands the factory
        // over. A new factory for each test means that its list of main windows and its popups
        // start empty.
        m_windows = windows.get();
        CBLayerWindows::setInstance(std::move(windows));
        // Done last, so that lines written while the surroundings were set up can't satisfy a
        // later has().
        m_debug.lines.clear();
    }

    // A test's controller is a local variable, so it is gone before this runs, even when a failed
    // check left the test early. The windows are closed while the fake desktop still stands, as
    // closing may still call it; the desktop goes last.
    void cleanup()
    {
        closeTestWindows();
        m_windows = nullptr;
        m_desktop.reset();
    }

    // --- start, wiring and teardown --------------------------------------

    void startsWithoutServer()
    {
        // Each switch is given the opposite of the value expected below. If init took them from
        // the account, all three checks of the contact view would fail.
        auto run = start(QStringLiteral("alone"), [](CProfile &p) {
            p.account.showOffline = false;
            p.account.showAway = false;
            p.account.showAgents = true;
        });
        QVERIFY(run);
        CMainWindow *main = run->main();
        QVERIFY(main);
        QCOMPARE(main->objectName(), QStringLiteral("tlmmain"));
        QVERIFY(main->isVisible());
        // Addresses are compared, not contents: the window works on the profile's own list. A copy
        // would let the two drift apart, and the pointer is good only as long as the layer and its
        // profile live.
        QCOMPARE(main->statusComments, &run->layer->profile().options.statuscomments);
        QVERIFY(main->trayIcon());
        QVERIFY(!main->isOnline());
        QCOMPARE(main->connectStep(), int(JabUpdate::NotConnectedStep));
        // The list's switches are fixed at start, whatever the account said.
        QVERIFY(main->contactView()->showsOffline());
        QVERIFY(main->contactView()->showsAway());
        QVERIFY(!main->contactView()->showsAgents());
        QVERIFY(run->contacts());
        QVERIFY(run->contacts()->networkOnline);
        QVERIFY(!run->session()->protocol.isActive());
        // A start without a server must not bother the user with a box.
        QVERIFY(m_desktop->takeCalls().isEmpty());
        // While the controller runs, the program-wide pointer leads to the protocol inside its
        // session. The explicit reset below is needed because the last check is about the time
        // after the teardown: the pointer has to turn null then and not keep the address of a
        // destroyed object.
        QCOMPARE(currentProtocol().data(), &run->session()->protocol);
        run.reset();
        QVERIFY(!currentProtocol());
    }

    // Each emission of accountSettingsChanged saves once.
    void accountSettingsSaveOnce()
    {
        auto run = start(QStringLiteral("once"));
        QVERIFY(run);
        // The store has seen the writes of earlier tests, so only the difference counts. The check
        // at the end shows that saving a changed priority does not write a password again.
        const int before = m_store->writeCount();
        // With the old file gone, the load below can succeed only if the signal itself caused a
        // save, and it can't be satisfied by what was written at the start.
        QFile::remove(run->layer->profilePath());
        run->session()->account.priority = 7;
        run->accountSettingsChanged();
        CProfile saved;
        QVERIFY(saved.load(run->layer->profilePath()));
        QCOMPARE(saved.account.priority, 7);
        QCOMPARE(m_store->writeCount(), before);
    }

    // The main window's profile switch and close, and a request from
    // outside, end the run with their code, once: the window goes at once,
    // the end follows the sign-off.
    void mainWindowEndsTheRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("profile");
        // Changing the user ends with code 1 and the name of the next profile, here "other"; the
        // two other ways end with code 0 and an empty name.
        QTest::newRow("change user") << "change" << 1 << "other";
        QTest::newRow("exit") << "exit" << 0 << "";
        QTest::newRow("asked from outside") << "outside" << 0 << "";
    }
    void mainWindowEndsTheRun()
    {
        QFETCH(QString, how);
        QFETCH(int, code);
        QFETCH(QString, profile);
        auto run = start(QStringLiteral("ending"));
        QVERIFY(run);
        // Shown explicitly, so that the check for a hidden window after the request means
        // something.
        run->main()->show();
        QSignalSpy quit(run->layer.get(), &CBLayer::quit);
        // The second request arrives while the first is still being carried out, as with an
        // impatient double click. It must not lead to a second quit.
        for (int twice = 0; twice < 2; ++twice) {
            if (how == QLatin1String("change"))
                emit run->main()->changeProfile(profile);
            else if (how == QLatin1String("exit"))
                emit run->main()->closeProgram();
            else
                run->layer->endProgram();
        }
        // Checked without waiting: the window has to be hidden by the time the request returns.
        // The quit signal comes later through the event loop, hence the waiting comparison that
        // follows.
        QVERIFY(!run->main()->isVisible());
        QTRY_COMPARE(quit.size(), 1);
        QCOMPARE(quit.at(0).at(0).toInt(), code);
        QCOMPARE(quit.at(0).at(1).toString(), profile);
        // One more turn of the event loop gives a second quit, queued by the repeated request, the
        // chance to arrive before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(quit.size(), 1);
    }

    void unreadableProfileStopsInit()
    {
        QVERIFY(createProfile(QStringLiteral("broken")));
        const QString path = profileFilePath(QStringLiteral("broken"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Text that can't be parsed, not an absent file: the two cases differ.
        // missingProfileRunsOnDefaults shows that a profile without a file starts with default
        // values, while this one has to stop init.
        file.write("<not a profile");
        file.close();
        {
            // The inner block ends before the file is read again, so the teardown of a controller
            // whose init failed has run too. It must not save defaults over a file that the user
            // may still be able to rescue.
            ControllerRun run(QStringLiteral("broken"), QStringLiteral("typed"));
            QVERIFY(!run.layer->init());
            // A failed init leaves no session and no main window behind, so code that goes on
            // after it has to expect a null session.
            QVERIFY(!run.layer->session());
            QVERIFY(m_windows->mainWindows.isEmpty());
        }
        QVERIFY(m_debug.has(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("<not a profile"));
    }

    void missingProfileRunsOnDefaults()
    {
        QVERIFY(createProfile(QStringLiteral("fresh")));
        // createProfile makes the profile and the file is then taken away, so the folder exists
        // while user.dat does not.
        QFile::remove(profileFilePath(QStringLiteral("fresh")));
        {
            ControllerRun run(QStringLiteral("fresh"));
            QVERIFY(run.layer->init());
        }
        // The load succeeds only because the teardown above has written the file anew. The
        // first-run flag is off in it, so the next start is no longer taken for the first.
        CProfile saved;
        QVERIFY(saved.load(profileFilePath(QStringLiteral("fresh"))));
        QVERIFY(!saved.bIsFirstRun);
    }

    void rectangle_data()
    {
        // The size of the screen depends on the platform the tests run on, so the expected places
        // are worked out from it and not written as fixed numbers.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("inside") << QRect(40, 50, 260, 400) << QRect(40, 50, 260, 400);
        // The window keeps its size and only its corner moves, to 32 points right of and below the
        // screen's corner. With the screen at 0,0 a stored place of 5000,10 becomes 32,32, still
        // 270 by 410.
        QTest::newRow("right of the screen")
            << QRect(5000, 10, 270, 410) << QRect(screen.left() + 32, screen.top() + 32, 270, 410);
        // bottom() is the last row that still belongs to the screen, 599 for a screen 600 high
        // that starts at 0. One row of the window would show there, too little to take hold of, so
        // this place is treated like one outside the screen.
        QTest::newRow("top on the bottom edge")
            << QRect(10, screen.bottom(), 270, 410) << QRect(screen.left() + 32, screen.top() + 32, 270, 410);
        // Whole on the screen: shrunk to it, and moved back as far as needed.
        QTest::newRow("larger than the screen")
            << QRect(10, 20, screen.width() + 500, screen.height() + 10) << screen;
    }
    void rectangle()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        // The rectangle goes into the profile before the start because the window is placed from
        // it during init.
        auto run = start(QStringLiteral("placed"), [&stored](CProfile &p) { p.geom = stored; });
        QVERIFY(run);
        QCOMPARE(run->main()->geometry(), placed);
    }

    // user.dat after the teardown holds the roster, the offline queue, the
    // window's place, the list's switches and the first-run flag; a password
    // typed without "Remember Password" is in neither the file nor the store.
    void teardownWritesBack()
    {
        const QString typed = QStringLiteral("typed-only-secret");
        // The typed password is given without the third argument of ControllerRun, so this is the
        // case where it must not be remembered anywhere.
        auto run = start(
            QStringLiteral("kept"), [](CProfile &p) { addRoster(p, Ann, QStringLiteral("Ann")); }, typed);
        QVERIFY(run);
        QCOMPARE(run->session()->account.password, typed);
        // There is no connection, so the new contact goes into the roster at once and its request
        // into the offline queue. Both are looked for in the file below.
        run->session()->protocol.updateContact(Bob, QStringLiteral("Bob"), QStringLiteral("Friends"));
        // The place and the switches are changed on the live window, not in the profile, so the
        // teardown has to collect them from there. The start fixed away contacts as shown and
        // agents as hidden; each is turned round here so that a saved default would be noticed.
        run->main()->setGeometry(70, 80, 270, 433);
        run->main()->contactView()->setShowAway(false);
        run->main()->contactView()->setShowAgents(true);
        run.reset();

        const QString path = profileFilePath(QStringLiteral("kept"));
        CProfile saved;
        QVERIFY(saved.load(path));
        QVERIFY(!saved.bIsFirstRun);
        QCOMPARE(saved.geom, QRect(70, 80, 270, 433));
        // This switch was not touched after the start, so the file holds the value fixed at start,
        // shown.
        QVERIFY(saved.account.showOffline);
        QVERIFY(!saved.account.showAway);
        QVERIFY(saved.account.showAgents);
        QVERIFY(saved.account.roster.find(Ann));
        QVERIFY(saved.account.roster.find(Bob));
        QVERIFY(saved.account.OLR.contains(Bob));
        QVERIFY(saved.account.password.isEmpty());
        // The raw bytes are searched besides the loaded profile, since load reads only the fields
        // it knows and a password written anywhere else would go unnoticed.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(typed.toUtf8()));
        for (const QString &secret : m_store->entries())
            QVERIFY(secret != typed);
    }

    // The password typed at logon lives in the session only: the program-wide
    // copy is gone once the controller has started.
    void logonPasswordLeavesProgramState()
    {
        const QString typed = QStringLiteral("typed-only-secret");
        auto run = start(QStringLiteral("held"), {}, typed);
        QVERIFY(run);
        QCOMPARE(CAppConfig::instance().logonPassword, QString());
        QCOMPARE(run->session()->account.password, typed);
    }

    // "Remember Password" with a new password that the logon screen could
    // not save (a full disk): the session signs on with the password typed,
    // not the old one the file still holds. The one remembered serves as
    // ever.
    void rememberedPasswordOfAReadOnlyProfile_data()
    {
        // With "old pw" in the profile, a typed "new pw" wins over it, while an empty one means
        // that nobody was asked, so the stored one is used. The session must not sign on with a
        // password the user has just replaced.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("used");
        QTest::newRow("not saved") << "new pw"
                                   << "new pw";
        QTest::newRow("as saved") << "old pw"
                                  << "old pw";
        QTest::newRow("start without logon") << ""
                                             << "old pw";
    }
    void rememberedPasswordOfAReadOnlyProfile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, used);
        const QString name = QStringLiteral("readonly");
        // start can't be used here, as it has no way to pass the flag for a remembered password.
        // The profile is made by hand and the run is created with that flag set.
        QVERIFY(ControllerRun::makeProfile(
            name, [](CProfile &p) { p.account.password = QStringLiteral("old pw"); }));
        ControllerRun run(name, typed, true);
        QVERIFY(run.layer->init());
        QCOMPARE(run.session()->account.password, used);
    }

    // A top-level QWidget of no subclass stays; every other window goes.
    void teardownClosesOtherWindows()
    {
        auto run = start(QStringLiteral("windows"));
        QVERIFY(run);
        // QPointer turns null when its widget is deleted, which lets the test ask for each of the
        // two windows afterwards without touching freed memory.
        QPointer<QWidget> plain = new QWidget;
        QPointer<QDialog> dialog = new QDialog;
        run.reset();
        // A deletion asked for with deleteLater waits for the event loop, which this test does not
        // enter. Sending the pending events of that kind carries it out now, so the dialog is
        // really gone before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(plain);
        QVERIFY(!dialog);
        // The plain widget survived the teardown by rule, so the test has to delete it itself.
        delete plain;
    }

    void failedSaveIsReported()
    {
        auto run = start(QStringLiteral("readonly"));
        QVERIFY(run);
        const QString path = run->layer->profilePath();
        // A folder in the file's place makes the save fail for any user, also for one whom file
        // permissions would not stop.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        // Drops what was recorded up to here, so that the count below is of this save alone.
        m_desktop->takeCalls();
        run->accountSettingsChanged();
        const QList<FakeDesktop::Call> calls = m_desktop->takeCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().caption, QStringLiteral("TL: Error"));
        // The path is looked for in the plain text because the box holds rich text, in which
        // characters of a path may be escaped.
        QVERIFY(plainText(calls.first().text).contains(path));
        // rmdir removes only an empty folder, so it also shows that the failed save left nothing
        // inside. It clears the way for the save that the teardown makes when run goes out of
        // scope.
        QVERIFY(QDir().rmdir(path));
    }

    // --- routing -----------------------------------------------------------

    // Incoming Jabber types: what is queued (the type it is queued as), and
    // what goes elsewhere.
    void incomingTypes_data()
    {
        QTest::addColumn<int>("jabberType");
        QTest::addColumn<int>("queuedAs"); // 0: nothing queued
        QTest::newRow("chat") << int(CJabMessage::Chat) << int(CMessage::Chat);
        QTest::newRow("error as chat") << int(CJabMessage::Error) << int(CMessage::Chat);
        QTest::newRow("headline as chat") << int(CJabMessage::Headline) << int(CMessage::Chat);
        QTest::newRow("group chat") << int(CJabMessage::GroupChat) << int(CMessage::GroupChat);
        QTest::newRow("details changed") << int(CJabMessage::Avatar) << 0;
        QTest::newRow("event") << int(CJabMessage::Event) << 0;
        QTest::newRow("normal as chat") << int(CJabMessage::Normal) << int(CMessage::Chat);
        QTest::newRow("invite") << int(CJabMessage::Invite) << 0;
    }
    void incomingTypes()
    {
        QFETCH(int, jabberType);
        QFETCH(int, queuedAs);
        CUserInfo known;
        known.NickName = QStringLiteral("Annie");
        // Details have to be stored for Ann first, because the last check is whether they have
        // expired. Of all the types only a change of details, the Avatar row, may make them
        // expire; the others must leave them valid.
        auto run = start(QStringLiteral("types"), [&known](CProfile &p) {
            addRoster(p, Ann);
            p.userDetails.set(Ann, known);
        });
        QVERIFY(run);
        deliver(*run, Ann + QStringLiteral("/Home"), jabberType, QStringLiteral("body"));
        CBLayer &layer = *run->layer;
        // What is queued is also filed, and what goes elsewhere leaves no line in the history.
        // Both are checked for each row, as a notice that was filed would show up later as an
        // empty line of talk.
        QCOMPARE(layer.events().count(), queuedAs ? 1 : 0);
        if (queuedAs) {
            QCOMPARE(int(layer.events().last()->msg.type), queuedAs);
            // The event is kept under the bare address, so that all clients of a contact share one
            // conversation, while the message keeps the full address it came from.
            QCOMPARE(layer.events().last()->jid, Ann);
            QCOMPARE(layer.events().last()->msg.from, Ann + QStringLiteral("/Home"));
            QCOMPARE(historyLines(Ann).size(), 1);
        } else {
            QVERIFY(historyLines(Ann).isEmpty());
        }
        QCOMPARE(layer.profile().userDetails.get(Ann).isExpired(), jabberType == CJabMessage::Avatar);
    }

    // A copy of this client's formatted text is read first, and only when it
    // is this client's markup; the queued event and the history file hold
    // what was read.
    void formattedTextReadFirst_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("text");
        // The markup has &lt; where the plain body has <, so the text that arrives tells which of
        // the two was read. For the row with the link, the result "a < b" proves that the markup
        // was put aside as a whole and the body taken instead.
        const QString own = QStringLiteral("<font color=\"#000000\">a &lt; b</font>");
        QTest::newRow("from a copy of this client") << own << own;
        QTest::newRow("from another client") << ""
                                             << "a < b";
        QTest::newRow("element that is not this client's markup")
            << "<a href=\"http://evil.example/\">a &lt; b</a>"
            << "a < b";
    }
    void formattedTextReadFirst()
    {
        QFETCH(QString, markup);
        QFETCH(QString, text);
        auto run = start(QStringLiteral("markup"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        CJabMessage message
            = jabber(Ann + QStringLiteral("/Home"), CJabMessage::Chat, QStringLiteral("a < b"));
        message.markup = markup;
        emit run->session()->messageReceived(message);
        QCOMPARE(run->layer->events().count(), 1);
        QCOMPARE(run->layer->events().last()->msg.text, text);
        // The history is read back through its own class rather than by lines, since the stored
        // form of the text is not what is compared. readPrevious gives the newest record first,
        // and here there is just one.
        CMsgHistory history(Ann, CMsgHistory::ModeRead);
        const std::unique_ptr<CMessage> filed = history.readPrevious();
        QVERIFY(filed);
        QCOMPARE(filed->text, text);
    }

    // The sound of a chat and where it goes; each row runs its steps and
    // names the sounds of the last one.
    void chatSounds_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("shown");
        // chat1 belongs to a chat for which none is waiting and no window is open, chat2 to one
        // that continues a conversation. A waiting group line does not make the next chat a second
        // one, and a window that exists but is hidden does not count as open: its message is
        // queued with chat1.
        QTest::newRow("first chat") << "chat" << QStringList { "chat1.wav" } << 1 << 0;
        QTest::newRow("second chat") << "chat chat" << QStringList { "chat2.wav" } << 2 << 0;
        QTest::newRow("group line does not count")
            << "groupchat chat" << QStringList { "chat1.wav" } << 2 << 0;
        QTest::newRow("error while hidden") << "hidden error" << QStringList { "chat1.wav" } << 1 << 0;
        QTest::newRow("open window") << "visible chat" << QStringList { "chat2.wav" } << 0 << 1;
    }
    void chatSounds()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, sounds);
        QFETCH(int, queued);
        QFETCH(int, shown);
        auto run = start(QStringLiteral("sounds"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        ChatDlg *window = nullptr;
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            // Cleared before each step, so after the loop only the sounds of the last step are
            // left, which is what the rows name.
            m_desktop->sounds.clear();
            if (step == QLatin1String("hidden") || step == QLatin1String("visible")) {
                window = run->layer->openChatWindow(Ann, nullptr);
                QVERIFY(window);
                // The attribute lets the widget count as visible without a window appearing on the
                // screen. It has to be set before show.
                window->setAttribute(Qt::WA_DontShowOnScreen);
                if (step == QLatin1String("visible"))
                    window->show();
                continue;
            }
            // Each word that is neither "chat" nor "error" is sent as a group chat, so a new kind
            // of step needs a branch of its own here or above.
            const int type = step == QLatin1String("chat") ? CJabMessage::Chat
                : step == QLatin1String("error")           ? CJabMessage::Error
                                                           : CJabMessage::GroupChat;
            // The word "line " stands at the start of each body, and the count in the window's log
            // further down looks for it.
            deliver(*run, Ann + QStringLiteral("/Home"), type, QStringLiteral("line ") + step);
        }
        QCOMPARE(m_desktop->sounds, sounds);
        // The last check counts the words in steps by substring, so "groupchat chat" holds "chat"
        // twice. That is intended: the group line is filed as well, which makes two lines.
        QCOMPARE(run->layer->events().count(), queued);
        if (window)
            QCOMPARE(window->log()->toPlainText().count(QStringLiteral("line ")), shown);
        // Filed once each, under the sender.
        QCOMPARE(historyLines(Ann).size(),
            steps.count(QStringLiteral("chat")) + steps.count(QStringLiteral("error")));
    }

    // Queued: the sender's row alerts, the main window counts, the popup
    // shows, and an unknown sender gets a record outside the list.
    void queuedChatIndicators()
    {
        auto run = start(QStringLiteral("indicators"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        // Stranger is on no roster. The start leaves the privacy option at its default, under
        // which such a chat is let through to the queue.
        deliver(*run, Stranger + QStringLiteral("/Desk"), CJabMessage::Chat, QStringLiteral("hi"));
        const CUserListItem *record = run->record(Stranger);
        QVERIFY(record);
        QCOMPARE(record->jid, Stranger);
        QVERIFY(!record->inList);
        QVERIFY(!record->isAgent);
        QCOMPARE(record->subscription, QStringLiteral("none"));
        QCOMPARE(run->main()->pendingEvents(), 1);
        // The number is the type of the next event, 1 for a chat; a subscription request would be
        // 3, and 0 means that nothing waits, as contactRemovalDropsItsEvents shows.
        QCOMPARE(run->main()->nextEventType(), 1);
        // The popup is found by the bare address although the message came from the client Desk.
        QVERIFY(m_windows->station.FindPopup(Stranger));
        QCOMPARE(m_windows->station.FindPopup(Stranger)->messageText(), QStringLiteral("hi"));
        const ContactViewItem *row = run->contacts()->findItem(Stranger);
        QVERIFY(row);
        QCOMPARE(row->alertQueue(), QList<int> { 1 });
        emit run->session()->messageReceived([] {
            CMessage m;
            m.from = QStringLiteral("gateway.home.test");
            m.type = CMessage::Headline;
            return m;
        }());
        // The headline comes from an address with no user part, and its new record is marked as an
        // agent. The stranger's record above, with a user part, is not.
        QVERIFY(run->record(QStringLiteral("gateway.home.test"))->isAgent);
    }

    void icqRedecoding_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("redecoded");
        QTest::newRow("ICQ contact") << "12345@icq" << true;
        QTest::newRow("home user named ricq") << "ricq@home.test/Home" << false;
    }
    void icqRedecoding()
    {
        QFETCH(QString, from);
        QFETCH(bool, redecoded);
        // Privacy is set to everyone because neither sender is on the roster; a message turned
        // away would leave nothing to check.
        auto run = start(QStringLiteral("icq"), [](CProfile &p) { p.options.nPrivacy = 1; });
        QVERIFY(run);
        // "Привет" as CP1251 bytes, one character per byte.
        const QString wire = QString::fromLatin1("\xcf\xf0\xe8\xe2\xe5\xf2");
        CMessage message;
        message.from = from;
        message.type = CMessage::Chat;
        message.text = wire;
        emit run->session()->messageReceived(message);
        QVERIFY(run->layer->events().last());
        // For the ICQ contact the six characters are read as CP1251 bytes and give the six
        // Cyrillic letters. For the home user they are already the text and have to arrive
        // unchanged.
        QCOMPARE(run->layer->events().last()->msg.text, redecoded ? QStringLiteral("Привет") : wire);
    }

    // Outgoing: the native networks' road, CP1251 for ICQ only, nothing
    // sent (and no sound) without a session for the network.
    void nativeRoad()
    {
        auto run = start(QStringLiteral("native"));
        QVERIFY(run);
        CTransportsMan &transports = *run->session()->transports;
        // The manager gets its sessions only after init has returned, so the test has to wait for
        // the first one.
        QTRY_VERIFY(transports.FindAgent(QStringLiteral("icq")));
        auto *icq = qobject_cast<ScriptedTransportSession *>(transports.FindAgent(QStringLiteral("icq")));
        auto *msn = qobject_cast<ScriptedTransportSession *>(transports.FindAgent(QStringLiteral("msn")));
        QVERIFY(icq && msn);
        // Empties what the sessions recorded while they were set up, so that the counts below are
        // of the messages alone.
        icq->calls.clear();
        msn->calls.clear();
        m_desktop->sounds.clear();
        CMessage message;
        message.type = CMessage::Chat;
        message.outgoing = true;
        message.text = QStringLiteral("Привет");
        message.to = QStringLiteral("12345@icq");
        // The result does not tell whether a message has left: it is true for each of these and
        // for the one further down that goes nowhere. The sound and the debug line make the
        // difference.
        QVERIFY(run->multiSend({ message.to }, message));
        message.to = QStringLiteral("pal@msn");
        QVERIFY(run->multiSend({ message.to }, message));
        message.to = QStringLiteral("pal@nowhere");
        QVERIFY(run->multiSend({ message.to }, message));
        QCOMPARE(icq->calls.size(), 1);
        // The way out mirrors icqRedecoding: the letters become CP1251 bytes, again one character
        // per byte. The session is given the ID 12345 without the network's part of the address.
        QVERIFY2(icq->calls.first().contains(QString::fromLatin1("\xcf\xf0\xe8\xe2\xe5\xf2")),
            qPrintable(icq->calls.first()));
        QVERIFY(icq->calls.first().contains(QStringLiteral("12345")));
        QCOMPARE(msn->calls.size(), 1);
        // The MSN session gets the text as it was typed. Recoding it as for ICQ would send other
        // characters.
        QVERIFY(msn->calls.first().contains(QStringLiteral("Привет")));
        // Any other host goes to the Jabber server (offline: into the queue).
        QVERIFY(m_debug.has(QStringLiteral("message sent to pal@nowhere")));
        // The third sound belongs to the message for pal@nowhere: being put into the Jabber
        // offline queue counts as sent.
        QCOMPARE(m_desktop->sounds, (QStringList { "send.wav", "send.wav", "send.wav" }));

        // The transports manager without its sessions: nothing leaves.
        run->session()->transports = std::make_unique<CTransportsMan>();
        // The assignment above replaced the manager, so the reference transports and the pointers
        // icq and msn belong to the old one and must not be used from here on.
        m_desktop->sounds.clear();
        message.to = QStringLiteral("12345@icq");
        QVERIFY(run->multiSend({ message.to }, message));
        QVERIFY(m_desktop->sounds.isEmpty());
        QVERIFY(m_debug.has(QStringLiteral("message to 12345@icq not sent")));
    }

    // Privacy over the delivered types; the block list holds for everyone,
    // contacts-only spares servers' notices.
    void privacy_data()
    {
        QTest::addColumn<int>("privacy");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("jabberType");
        QTest::addColumn<bool>("delivered");
        const int chat = CJabMessage::Chat, error = CJabMessage::Error, headline = CJabMessage::Headline,
                  room = CJabMessage::GroupChat, normal = CJabMessage::Normal;
        // Privacy 0 lets in contacts and servers, 1 lets in everyone, and the block list is
        // applied under both. Each row changes one thing, so a row that fails names the rule: the
        // sender, the type or the privacy.
        QTest::newRow("contacts only: stranger's chat") << 0 << Stranger << chat << false;
        QTest::newRow("contacts only: stranger's headline") << 0 << Stranger << headline << false;
        QTest::newRow("contacts only: stranger's error") << 0 << Stranger << error << false;
        QTest::newRow("contacts only: stranger's room line") << 0 << Stranger << room << false;
        // An address with no user part is a server's. It is let through although it is not on the
        // roster, both for a headline and for a normal message.
        QTest::newRow("contacts only: server notice") << 0 << "home.test" << headline << true;
        QTest::newRow("contacts only: contact's chat") << 0 << Ann << chat << true;
        QTest::newRow("everyone: stranger's chat") << 1 << Stranger << chat << true;
        QTest::newRow("everyone: blocked contact's error") << 1 << Bob << error << false;
        // The exception for servers does not outrank the block list.
        QTest::newRow("everyone: blocked server's headline") << 1 << "blocked.home.test" << headline << false;
        QTest::newRow("contacts only: blocked contact") << 0 << Bob << chat << false;
        QTest::newRow("contacts only: stranger's normal message") << 0 << Stranger << normal << false;
        QTest::newRow("contacts only: contact's normal message") << 0 << Ann << normal << true;
        QTest::newRow("contacts only: server's normal message") << 0 << "home.test" << normal << true;
        QTest::newRow("everyone: blocked contact's normal message") << 1 << Bob << normal << false;
    }
    void privacy()
    {
        QFETCH(int, privacy);
        QFETCH(QString, from);
        QFETCH(int, jabberType);
        QFETCH(bool, delivered);
        auto run = start(QStringLiteral("privacy"), [privacy](CProfile &p) {
            addRoster(p, Ann);
            addRoster(p, Bob);
            p.options.nPrivacy = privacy;
            p.blocklist = QStringList { "BOB@home.test/Work", "blocked.home.test" };
        });
        QVERIFY(run);
        deliver(*run, from, jabberType, QStringLiteral("hello"));
        QCOMPARE(run->layer->events().count(), delivered ? 1 : 0);
        // A message turned away must not show up in the debug output as received, so the check
        // comes before that line is written.
        if (!delivered)
            QVERIFY(!m_debug.has(QStringLiteral("message received from")));
    }

    void subscriptionNotices()
    {
        auto run = start(QStringLiteral("subs"), [](CProfile &p) {
            addRoster(p, Ann);
            p.options.nPrivacy = 0;
        });
        QVERIFY(run);
        CBLayer &layer = *run->layer;
        // With contacts only, a request or a grant from a stranger leaves no event.
        emit run->session()->authRequest(Jid(Stranger));
        emit run->session()->authGrant(Jid(Stranger));
        QCOMPARE(layer.events().count(), 0);
        m_desktop->sounds.clear();
        emit run->session()->authRequest(Jid(Ann + QStringLiteral("/Home")));
        emit run->session()->authGrant(Jid(Ann));
        emit run->session()->authRemove(Jid(Stranger));
        emit run->session()->authRemove(Jid(Ann));
        // The request, the grant and the removal of Ann are queued. The stranger's removal makes
        // neither an event nor a sound; only a debug line tells of it.
        QCOMPARE(layer.events().countFor(Ann), 3);
        QCOMPARE(m_desktop->sounds, QStringList(3, QStringLiteral("system.wav")));
        // last() is the oldest event, the one to be read next, and not the one that came last. The
        // request was queued first, so it is found here, and other tests rely on the same order.
        QCOMPARE(int(layer.events().last()->msg.type), int(CMessage::SubscriptionRequest));
        QVERIFY(m_debug.has(Stranger + QStringLiteral(" has removed you")));
        // The request is filed with its short text.
        QVERIFY(!historyLines(Ann).isEmpty());
        // The event shown to the user can carry more text than is worth keeping. The history gets
        // just the sentence about the request and nothing about authorizing it.
        QVERIFY(historyLines(Ann).first().contains(
            QStringLiteral("This user wants to subscribe to your presence.")));
        QVERIFY(!historyLines(Ann).first().contains(QStringLiteral("Authorize")));
    }

    // A plain message or a headline shows its subject in the line; a chat's
    // subject stays out of its text.
    void incomingSubjectShown_data()
    {
        QTest::addColumn<int>("jabberType");
        QTest::addColumn<QString>("text");
        // The subject goes on a line of its own before the body, as "Subject: Topic" and then
        // "body". The chat row has the same subject and must give "body" alone.
        QTest::newRow("normal") << int(CJabMessage::Normal) << "Subject: Topic\nbody";
        QTest::newRow("headline") << int(CJabMessage::Headline) << "Subject: Topic\nbody";
        QTest::newRow("chat") << int(CJabMessage::Chat) << "body";
    }
    void incomingSubjectShown()
    {
        QFETCH(int, jabberType);
        QFETCH(QString, text);
        auto run = start(QStringLiteral("subject"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        CJabMessage message = jabber(Ann, jabberType, QStringLiteral("body"));
        message.subject = QStringLiteral("Topic");
        emit run->session()->messageReceived(message);
        QVERIFY(run->layer->events().last());
        QCOMPARE(run->layer->events().last()->msg.text, text);
    }

    // A line that did not leave comes back to the user with the reason, in
    // the open window or queued, and is not filed a second time.
    void unsentLineComesBack_data()
    {
        QTest::addColumn<bool>("window");
        QTest::newRow("queued") << false;
        QTest::newRow("into the window") << true;
    }
    void unsentLineComesBack()
    {
        QFETCH(bool, window);
        auto run = start(QStringLiteral("unsent"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        ChatDlg *open = nullptr;
        if (window) {
            open = run->layer->openChatWindow(Ann, nullptr);
            QVERIFY(open);
            open->setAttribute(Qt::WA_DontShowOnScreen);
            open->show();
        }
        // The line has a recipient but no sender, as it is the user's own. The controller has to
        // take the conversation from the recipient, which is why the event is looked for under Ann
        // below.
        CJabMessage line;
        line.to = Jid(Ann);
        line.type = CJabMessage::Chat;
        line.body = QStringLiteral("typed words");
        emit run->session()->protocol.messageNotSent(line, QStringLiteral("Not connected."));
        // The reason comes first, then a rule of dashes, then the words as typed, so that the user
        // can copy them and try again.
        const QString shown
            = QStringLiteral("This message may not have been delivered: Not connected.\n------\ntyped words");
        if (window) {
            QVERIFY(open->log()->toPlainText().contains(QStringLiteral("typed words")));
            QVERIFY(open->log()->toPlainText().contains(QStringLiteral("Not connected.")));
            QCOMPARE(run->layer->events().count(), 0);
        } else {
            QCOMPARE(run->layer->events().countFor(Ann), 1);
            QCOMPARE(run->layer->events().last()->msg.text, shown);
        }
        // A line is filed when it is sent, which is not part of this test. Any line found here
        // would come from the report that it did not leave.
        QVERIFY(historyLines(Ann).isEmpty());
    }

    void incomingSubjectNofromIsCleared()
    {
        auto run = start(QStringLiteral("nofrom"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        CJabMessage message = jabber(Ann, CJabMessage::Chat, QStringLiteral("x"));
        // A chat with exactly this word as its subject is queued with an empty one.
        message.subject = QStringLiteral("nofrom");
        emit run->session()->messageReceived(message);
        QVERIFY(run->layer->events().last());
        QVERIFY(run->layer->events().last()->msg.subject.isEmpty());
    }

    // --- the queue and the windows -----------------------------------------

    // R, C1, C2 of one contact: opening the chat takes both chats into the
    // window in order and leaves the request with its row alert.
    void openChatTakesQueuedChats()
    {
        auto run = start(QStringLiteral("queue"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        // Queued in this order the types are 3, 1 and 1, with the request as the oldest event.
        // Opening the chat has to reach past it to the two chats.
        emit run->session()->authRequest(Jid(Ann));
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("C1"));
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("C2"));
        const ContactViewItem *row = run->contacts()->findItem(Ann);
        QCOMPARE(row->alertQueue().size(), 3);
        // A hidden window of the contact is reused.
        ChatDlg *hidden = run->layer->openChatWindow(Ann, nullptr);
        // Set before the action below, which is what makes the window visible.
        hidden->setAttribute(Qt::WA_DontShowOnScreen);
        // Creating the window has not touched the queue: the popup is still there. Only the
        // contact list's action, which shows the window, takes the waiting chats.
        QVERIFY(m_windows->station.FindPopup(Ann));
        emit run->contacts()->actionOpenChat(Ann);
        QCOMPARE(ChatDlg::find(Ann), hidden);
        QVERIFY(hidden->isVisible());
        const QString log = hidden->log()->toPlainText();
        // Needed for the next check: for a text that is not found indexOf gives -1, which is less
        // than any position and would pass as the right order.
        QVERIFY(log.indexOf(QStringLiteral("C1")) >= 0);
        QVERIFY(log.indexOf(QStringLiteral("C1")) < log.indexOf(QStringLiteral("C2")));
        QCOMPARE(run->layer->events().countFor(Ann), 1);
        QCOMPARE(row->alertQueue(), QList<int> { 3 });
        // The popup goes although the request still waits, as it announced the chats that have now
        // been read.
        QVERIFY(!m_windows->station.FindPopup(Ann));
        QCOMPARE(run->main()->pendingEvents(), 1);
        QCOMPARE(run->main()->nextEventType(), 3);
    }

    // What reading a contact's oldest event opens.
    void readMessageChoices_data()
    {
        QTest::addColumn<QList<int>>("queued"); // message types, oldest first
        QTest::addColumn<QString>("opens");
        // The request is the oldest, so the reader opens with it and two events stay queued. The
        // second read finds a chat next in line: the chat window opens and takes both, which
        // leaves none waiting for the reader.
        QTest::newRow("request before chats") << QList<int> { 3, 1, 1 } << "event";
        // The group-chat line opens the chat window and the request stays queued. No reader
        // exists, so the test ends at the check for one.
        QTest::newRow("group-chat line") << QList<int> { 6, 3 } << "chat";
        QTest::newRow("chat") << QList<int> { 1 } << "chat";
        QTest::newRow("notice") << QList<int> { 2 } << "event";
        // The reader shows the request with the notice waiting. The second read finds no chat next
        // in line, so the reader keeps its event and still counts one waiting.
        QTest::newRow("two notices") << QList<int> { 3, 2 } << "event";
        QTest::newRow("nothing") << QList<int> {} << "nothing";
    }
    void readMessageChoices()
    {
        QFETCH(QList<int>, queued);
        QFETCH(QString, opens);
        auto run = start(QStringLiteral("read"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        // Each type comes the way the session brings it: requests and
        // notices of the subscription, lines as messages.
        for (int type : queued) {
            if (type == CMessage::SubscriptionRequest) {
                emit run->session()->authRequest(Jid(Ann));
            } else if (type == CMessage::AuthNotice) {
                emit run->session()->authGrant(Jid(Ann));
            } else {
                CMessage m;
                m.from = Ann;
                m.type = CMessage::Type(type);
                m.text = QStringLiteral("type %1").arg(type);
                emit run->session()->messageReceived(m);
            }
        }
        QCOMPARE(run->layer->events().countFor(Ann), int(queued.size()));
        // Taken before the first read, while the oldest event is still in the queue. The second
        // read is compared with it to show that the reader has not moved on.
        const QString firstText = queued.isEmpty() ? QString() : run->layer->events().last()->msg.text;
        run->layer->readMessage(run->record(Ann));
        QCOMPARE(bool(ChatDlg::find(Ann)), opens == QLatin1String("chat"));
        CDlgEvent *reader = CDlgEvent::find(Ann);
        QCOMPARE(bool(reader), opens == QLatin1String("event"));
        if (!reader)
            return;
        QVERIFY(reader->event());
        QCOMPARE(int(reader->event()->type), queued.first());
        QCOMPARE(reader->pendingCount(), int(queued.size()) - 1);
        QCOMPARE(reader->nextButton()->isEnabled(), queued.size() > 1);
        // Again with the reader open: the shown event stays; chats next in
        // line go to the chat window, any other event only raises the reader.
        const bool chatNext = queued.value(1) == CMessage::Chat || queued.value(1) == CMessage::GroupChat;
        // value(1) gives 0 when only one event was queued, which is no chat type, so a single
        // notice needs no case of its own in chatNext.
        run->layer->readMessage(run->record(Ann));
        QCOMPARE(reader->event()->text, firstText);
        QCOMPARE(bool(ChatDlg::find(Ann)), chatNext);
        QCOMPARE(reader->pendingCount(), chatNext ? 0 : int(queued.size()) - 1);
    }

    // Reading from the main window takes the oldest event of all; a queued
    // chat with the popup switch on opens the window at once.
    void recvNextAndPopupChats()
    {
        auto run = start(QStringLiteral("next"), [](CProfile &p) {
            addRoster(p, Ann);
            addRoster(p, Bob);
        });
        QVERIFY(run);
        // The queue is still empty here; the request to read must then do nothing.
        emit run->main()->recvNextEvent();
        emit run->session()->authRequest(Jid(Bob));
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("later"));
        // Bob's request came before Ann's chat, so it is the one to open, whoever it is from.
        // Ann's chat stays in the queue and opens no window yet.
        emit run->main()->recvNextEvent();
        QVERIFY(CDlgEvent::find(Bob));
        QVERIFY(!ChatDlg::find(Ann));

        // The switch is changed while the controller runs and has to hold for the very next
        // message.
        Options::global().bPopupMsgs = true;
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("popped"));
        ChatDlg *window = ChatDlg::find(Ann);
        QVERIFY(window);
        QVERIFY(window->log()->toPlainText().contains(QStringLiteral("popped")));
        // The chat "later" was still waiting when the window opened, and it went into the window
        // together with "popped". Left in the queue, it would be announced although its
        // conversation is on the screen.
        QCOMPARE(run->layer->events().countFor(Ann), 0);
    }

    void contactRemovalDropsItsEvents()
    {
        auto run = start(QStringLiteral("removal"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("one"));
        // The contact goes by way of the protocol, as it would when the roster changes, and not by
        // way of the list. The record, the row, the queued event, the main window's count and the
        // popup all have to follow.
        run->session()->protocol.removeContact(Ann);
        QVERIFY(!run->record(Ann));
        QVERIFY(!run->contacts()->findItem(Ann));
        QCOMPARE(run->layer->events().count(), 0);
        QCOMPARE(run->main()->pendingEvents(), 0);
        QCOMPARE(run->main()->nextEventType(), 0);
        QVERIFY(!m_windows->station.FindPopup(Ann));
    }

    // One send per address, each routed, filed and sounded; a notice that is
    // no chat closes the recipient's event reader.
    void multipleSendAndReaderClosing()
    {
        auto run = start(QStringLiteral("multi"), [](CProfile &p) {
            addRoster(p, Ann);
            addRoster(p, Bob);
        });
        QVERIFY(run);
        emit run->session()->authRequest(Jid(Ann));
        run->layer->readMessage(run->record(Ann));
        // Ann's request is open in a reader, held by a QPointer so that its closing can be seen.
        QPointer<CDlgEvent> reader = CDlgEvent::find(Ann);
        QVERIFY(reader);
        emit run->main()->signalMultipleSendMsg();
        auto *dialog = run->main()->findChild<CDlgMultipleSendMsg *>();
        QVERIFY(dialog);
        m_desktop->sounds.clear();
        CMessage message;
        message.type = CMessage::Chat;
        message.outgoing = true;
        message.text = QStringLiteral("to all");
        // Emits the dialog's own signal in place of filling it in and pressing its button. The
        // stranger shows that an address need not be on the roster to be sent to.
        emit dialog->aSend(QStringList { Ann, Bob, Stranger }, message);
        QCOMPARE(m_desktop->sounds, QStringList(3, QStringLiteral("send.wav")));
        QCOMPARE(historyLines(Bob).size(), 1);
        // A chat to Ann leaves her reader open; only the notice below may close it.
        QVERIFY(reader);

        CMessage notice;
        notice.to = Ann;
        notice.type = CMessage::Event;
        notice.subject = QStringLiteral("chatstatus");
        m_desktop->sounds.clear();
        emit dialog->aSend(QStringList { Ann }, notice);
        // The reader is deleted through the event loop, so the test has to wait for the pointer to
        // turn null.
        QTRY_VERIFY(!reader);
        // A notice makes no sound, and it is not filed: the history check below finds only the two
        // earlier lines.
        QVERIFY(m_desktop->sounds.isEmpty());
        QCOMPARE(historyLines(Ann).size(), 2); // the request and the chat
    }

    // This client's own typing notice goes only to a client of the contact
    // that has shown it runs this client, by its full address and while it
    // is online; never to the bare address, which reaches every client of
    // the account.
    void chatStateNotices_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("earlier"); // what came from contact/home before: markup, event, plain
        QTest::addColumn<bool>("online"); // contact/home is a live resource
        QTest::addColumn<bool>("sent");
        // What marks a client as this one is either its markup in a message or a notice it sent. A
        // plain line proves nothing, and a mark is worth nothing once the resource has gone
        // offline.
        QTest::newRow("home contact on this client") << true << Ann << "markup" << true << true;
        QTest::newRow("home contact that sent a notice") << true << Ann << "event" << true << true;
        QTest::newRow("that client went offline") << true << Ann << "markup" << false << false;
        QTest::newRow("home contact on another client") << true << Ann << "plain" << true << false;
        QTest::newRow("home contact not heard from") << true << Ann << "" << true << false;
        QTest::newRow("switched off") << false << Ann << "markup" << true << false;
        QTest::newRow("native contact") << true << "12345@icq"
                                        << "markup" << true << false;
    }
    void chatStateNotices()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, contact);
        QFETCH(QString, earlier);
        QFETCH(bool, online);
        QFETCH(bool, sent);
        auto run = start(QStringLiteral("state"), [&](CProfile &p) {
            addRoster(p, contact);
            p.options.bEnableSendChatStatus = enabled;
        });
        QVERIFY(run);
        const QString resource = contact + QStringLiteral("/home");
        CJabRosterEntry *entry = run->session()->protocol.findContact(contact);
        QVERIFY(entry);
        // The resource is put straight into the roster entry, as no server announces it here. The
        // entry owns it after the append.
        auto live = std::make_unique<CJabResource>();
        live->name = QStringLiteral("home");
        live->status = MSTATUS::Online;
        entry->resources.append(std::move(live));
        ChatDlg *window = run->layer->openChatWindow(contact, nullptr);
        QVERIFY(window);
        if (!earlier.isEmpty()) {
            // "event" is sent as a notice and the two others as chats; only "markup" gets the
            // formatted text as well. The sender is the full address, because it is the single
            // client that is remembered.
            CJabMessage before
                = jabber(resource, earlier == QLatin1String("event") ? CJabMessage::Event : CJabMessage::Chat,
                    QStringLiteral("hi"));
            if (earlier == QLatin1String("markup"))
                before.markup = QStringLiteral("<font color=\"#000000\">hi</font>");
            emit run->session()->messageReceived(before);
        }
        // Comes after the message, so that something has been learned about this client that must
        // no longer be used.
        if (!online)
            emit run->session()->resourceUnavailable(Jid(resource));
        // Lines up to here could name the same address; only what the notice causes may count.
        m_debug.lines.clear();
        emit window->aSendChatStatusEvent(QStringLiteral("typing"), 2);
        QCOMPARE(m_debug.has(QStringLiteral("message sent to ") + resource + QLatin1Char('.')), sent);
        QVERIFY(!m_debug.has(QStringLiteral("message sent to ") + contact + QLatin1Char('.')));
    }

    // --- own status, sounds, dialogs ---------------------------------------

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("sent");
        const QString automatic = QStringLiteral("I am away from my computer. Please leave a message.");
        // The text is chosen in this order: the one given with the change, the last one used, the
        // automatic one. With "busy" given and "brb" stored, "busy" is sent; with nothing given,
        // "brb"; with neither, the automatic sentence. Online is sent without a text even when one
        // is given.
        QTest::newRow("away, nothing given") << 2 << ""
                                             << "" << automatic;
        QTest::newRow("away, last text") << 2 << ""
                                         << "brb"
                                         << "brb";
        QTest::newRow("dnd, own text") << 4 << "busy"
                                       << "brb"
                                       << "busy";
        QTest::newRow("online drops the text") << 1 << "here"
                                               << "brb"
                                               << "";
    }
    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, last);
        QFETCH(QString, sent);
        auto run = start(QStringLiteral("status"), [&last](CProfile &p) { p.lastStatusString = last; });
        QVERIFY(run);
        emit run->main()->statusChanged(MSTATUS(status), text);
        QCOMPARE(int(run->session()->requestedStatus.status), status);
        QCOMPARE(run->session()->requestedStatus.text, sent);
        // No server: the session says so.
        QCOMPARE(m_desktop->takeCalls().size(), 1);
        // The window never came online in this test, so it is set by hand; otherwise the check
        // after the change to offline would pass without the change having done anything.
        run->main()->setOnline(true);
        emit run->main()->statusChanged(MSTATUS::Offline, QString());
        QVERIFY(!run->main()->isOnline());
        // A text given with a status change does not replace the stored one here: in the row with
        // "busy" the last text is still "brb".
        QCOMPARE(run->layer->lastStatusText(), last);
    }

    void bannerFlag_data()
    {
        QTest::addColumn<int>("secondsAgo"); // -1: never searched
        QTest::addColumn<bool>("withinDay");
        QTest::newRow("never") << -1 << false;
        QTest::newRow("an hour ago") << 3600 << true;
        // A search exactly 86400 seconds ago is no longer within the day, so the limit itself is
        // excluded.
        QTest::newRow("a day ago") << 86400 << false;
    }
    void bannerFlag()
    {
        QFETCH(int, secondsAgo);
        QFETCH(bool, withinDay);
        const quint32 now = Clock::currentTime();
        auto run = start(QStringLiteral("banner"), [&](CProfile &p) {
            // A search that never happened is stored as 0; otherwise the value is the time now
            // less the given seconds, from the same clock that the test reads.
            p.options.nLastSearch = secondsAgo < 0 ? 0 : int(now - quint32(secondsAgo));
        });
        QVERIFY(run);
        QCOMPARE(run->main()->starShown, withinDay);
    }

    // One dialog per address; applying once saves once; details that will
    // not be fetched end the dialog's waiting at once.
    void settingsDialogs()
    {
        auto run = start(QStringLiteral("settings"));
        QVERIFY(run);
        // The spy sits on the controller's own state object, found as its child. One application
        // of the options must send exactly one update, or each listener would do its work twice.
        QSignalSpy applied(run->layer->findChild<CSessionState *>(), &CSessionState::emitOptionsUpdate);
        // Opened once by the main window's signal and once by the slot itself. Both ask for the
        // same address, the account's own, and have to end at one dialog.
        emit run->main()->doOptions(false);
        run->layer->OnOptions(false);
        CDlgSettings *dialog = CDlgSettings::Find(run->layer->profile().account.jid());
        QVERIFY(dialog);
        Options changed = Options::global();
        changed.bAlwaysOnTop = true;
        emit dialog->applyOptions(changed);
        QCOMPARE(applied.size(), 1);
        // The new option has to arrive everywhere: in the options in use, in the flags of the
        // window that is already open and in the saved file.
        QVERIFY(Options::global().bAlwaysOnTop);
        QVERIFY(run->main()->windowFlags() & Qt::WindowStaysOnTopHint);
        CProfile saved;
        QVERIFY(saved.load(run->layer->profilePath()));
        QVERIFY(saved.options.bAlwaysOnTop);

        run->layer->OnUserDetails(QStringLiteral("12345@icq"));
        CDlgSettings *details = CDlgSettings::Find(QStringLiteral("12345@icq"));
        QVERIFY(details);
        // The spy has to be in place before the update is asked for, because the answer comes
        // during that very call: nothing is fetched for this contact, and a dialog left waiting
        // would stay locked.
        QSignalSpy finished(details, &CDlgSettings::aUserUpdateFinished);
        details->OnUserUpdate();
        QCOMPARE(finished.size(), 1);
    }

    // A full disk fails every save until there is room again: the old
    // profile stays whole, and the user is told once, and again only after
    // a save has gone through.
    void profileSaveFailureIsToldOnce()
    {
        auto run = start(QStringLiteral("fulldisk"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        // One ordinary save first, so that the file has the content and length the controller
        // itself writes. The limit below is worked out from that length.
        run->accountSettingsChanged();
        const QString path = run->layer->profilePath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        m_desktop->takeCalls();
        // Takes the recorded calls out of the desktop, so each use tells only of the boxes since
        // the one before. Other boxes are passed over.
        const auto boxes = [this] {
            QStringList told;
            for (const FakeDesktop::Call &call : m_desktop->takeCalls()) {
                if (call.text.contains(QLatin1String("Unable to save the profile")))
                    told << call.text;
            }
            return told;
        };
        // Where, and why.
        const QStringList toldOnce { SafeRichText::asRichText(
            QStringLiteral("Unable to save the profile to %1.\nReason: the disk is full.").arg(path)) };
        {
            // One byte short of the profile as it stands.
            FullDisk full(before.size() - 1);
            // If the limit could not be set up, the saves would go through and the test would fail
            // further down for a reason hard to see.
            QVERIFY(full.isActive());
            for (int i = 0; i < 3; ++i)
                run->accountSettingsChanged();
        }
        // Three saves failed and one box was shown. The limit ended with the block above, so there
        // is room again from here on.
        QCOMPARE(boxes(), toldOnce);
        // The old content is still there byte for byte: a save that fails must not leave a file
        // cut short.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        // This save succeeds, which is what allows the next failure to be told again. It makes no
        // box itself.
        run->accountSettingsChanged();
        QVERIFY(boxes().isEmpty());
        {
            FullDisk full(10);
            run->accountSettingsChanged();
        }
        QCOMPARE(boxes(), toldOnce);
    }

    // The temporaries that saves killed half way left beside user.dat and
    // users.dat go when the profile opens, before anything is saved; its
    // files stay.
    void openingRemovesSaveLeftovers()
    {
        const QString name = QStringLiteral("leftovers");
        // Only makes the profile. start would open it as well, and the leftovers have to be there
        // before it is opened.
        QVERIFY(ControllerRun::makeProfile(name, [](CProfile &) {}));
        const QDir folder(profileDir(name));
        // The names are those of the real files with a dot and six characters added, as QSaveFile
        // names the temporary it writes before the rename.
        const QStringList leftovers { QStringLiteral("user.dat.Ab3dE9"), QStringLiteral("users.dat.000Zz9") };
        for (const QString &leftover : leftovers)
            writeLeftover(folder.filePath(leftover), 3600);
        // init is not called: the constructor, which opens the profile, already has to clear the
        // leftovers. The named variable keeps the profile open during the checks.
        const ControllerRun run(name, QString());
        for (const QString &leftover : leftovers)
            QVERIFY2(!folder.exists(leftover), qPrintable(leftover));
        QVERIFY(folder.exists(QStringLiteral("user.dat")));
    }

    // A history line that does not fit on the disk is left out whole, and
    // the user is told once, and again only after a line has gone through.
    void historyWriteFailureIsToldOnce()
    {
        auto run = start(QStringLiteral("fullhistory"), [](CProfile &p) { addRoster(p, Ann); });
        QVERIFY(run);
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("first"));
        QCOMPARE(historyLines(Ann).size(), 1);
        // Measured after one line has been written, so that the limit below can be set just beyond
        // it.
        const qint64 size = QFileInfo(CMsgHistory::filePathFor(Ann)).size();
        m_desktop->takeCalls();
        // Counts the boxes about the history since the last use and empties the desktop's record.
        const auto boxes = [this] {
            int count = 0;
            for (const FakeDesktop::Call &call : m_desktop->takeCalls())
                count += call.text.contains(QLatin1String("could not be written to the history")) ? 1 : 0;
            return count;
        };
        {
            // Ten bytes are left, too few for a whole line but enough to start one. The beginning
            // of a line is exactly what must not stay in the file.
            FullDisk full(size + 10);
            QVERIFY(full.isActive());
            for (int i = 0; i < 3; ++i)
                deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("lost"));
        }
        QCOMPARE(boxes(), 1);
        QCOMPARE(historyLines(Ann).size(), 1);
        // There is room again, so this line is written, and with it a later failure would be told
        // anew.
        deliver(*run, Ann, CJabMessage::Chat, QStringLiteral("kept"));
        QCOMPARE(boxes(), 0);
        QCOMPARE(historyLines(Ann).size(), 2);
        // The new line stands by itself. Had a part of a lost line been left behind, the two would
        // have run together and the count would not be right.
        QVERIFY(historyLines(Ann).last().endsWith(QLatin1String("kept")));
    }

    // Applying preferences after the own details were edited, offline: the
    // flag clears, the picture is shown and every home contact known to run
    // this client is told (another client would show the notice as a
    // message of its own).
    void ownDetailsNoticeOffline()
    {
        auto run = start(QStringLiteral("details"), [](CProfile &p) {
            addRoster(p, Ann);
            addRoster(p, QStringLiteral("12345@icq"));
            addRoster(p, Bob);
        });
        QVERIFY(run);
        // An event from Ann's client shows that it runs this client. Nothing has come from Bob, so
        // nothing is known about him.
        deliver(*run, Ann + QStringLiteral("/Home"), CJabMessage::Event, QString());
        m_debug.lines.clear();
        // The options are applied unchanged; the function sets the flag in the profile on the way,
        // as an edit of the own details would.
        QVERIFY(run->applyOptions(Options::global(), [](CProfile &p) { p.detailsModified = true; }));
        QVERIFY(!run->layer->profile().detailsModified);
        QVERIFY(m_debug.has(QStringLiteral("message sent to ") + Ann));
        QVERIFY(!m_debug.has(QStringLiteral("message sent to ") + Bob));
        // Publishing the details needs the server, so no form goes out while offline. The notice
        // to Ann is put on its way all the same.
        QVERIFY(!m_debug.has(QStringLiteral("submitting form")));
    }

    void errorBoxesShowServerTextLiterally_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("communication")
            << 0 << "There was an error communicating with server.\nReason: <b>x</b>";
        QTest::newRow("authorization") << 1 << "Authorization failed.\nReason: <b>x</b>";
        QTest::newRow("disconnected") << 3
                                      << "You have been disconnected from the TL Network.\nReason: <b>x</b>\n"
                                         "To sign on again, choose Online in the status menu.";
        // A kind that has no sentence of its own is shown with its number, so that a report by a
        // user can still be followed up.
        QTest::newRow("unknown") << 7 << "An unknown error occurred.\nType: 7\nReason: <b>x</b>";
    }
    void errorBoxesShowServerTextLiterally()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        auto run = start(QStringLiteral("errors"));
        QVERIFY(run);
        JabError error;
        error.kind = kind;
        // The text looks like markup. It comes from a server, which must not be able to format the
        // program's boxes.
        error.text = QStringLiteral("<b>x</b>");
        // The error is a local object passed by its address. That works because the receivers are
        // done when the emit returns.
        emit run->session()->error(&error);
        const FakeDesktop::Call call = m_desktop->lastCall();
        QCOMPARE(call.icon, Dialogs::Icon::Critical);
        QCOMPARE(call.caption, QStringLiteral("TL: Error"));
        // The tags can be read in the plain text only if the box had them escaped. Taken as markup
        // they would have vanished and left "x".
        QCOMPARE(plainText(call.text), shown);
    }

    // --- presences ---------------------------------------------------------

    // The own presence arms the quiet period; after it a contact coming
    // online raises a popup, a sound and a blink, one only changing its
    // status does not.
    void quietPeriodAfterSignOn()
    {
        auto run = start(QStringLiteral("quiet"), [](CProfile &p) {
            addRoster(p, Ann);
            addRoster(p, Bob);
        });
        QVERIFY(run);
        CBLayer &layer = *run->layer;
        CSession *session = run->session();
        // No sign-on takes place, so the server and the user are set by hand. The controller tells
        // its own presence by comparing addresses, and without this the presence below would look
        // like that of some other user; the next check makes sure of it.
        session->protocol.setServer(Home, 5222);
        session->protocol.setUser(QStringLiteral("quiet"), QString(), QStringLiteral("Home"));
        const Jid own(QStringLiteral("quiet@home.test/Home"));
        QVERIFY2(jidBareEqual(own.full(), session->protocol.ownEntry().jid),
            qPrintable(session->protocol.ownEntry().jid));

        emit session->resourceAvailable(own, resource(QStringLiteral("Home"), MSTATUS::Online));
        QCOMPARE(session->ownStatus, MSTATUS::Online);
        // The timer is found as a child by its name, since the controller offers no other access
        // to it.
        auto *quiet = layer.findChild<QTimer *>(QStringLiteral("onlineEventsDelay"));
        QVERIFY(quiet);
        QVERIFY(quiet->isActive());
        QVERIFY(quiet->isSingleShot());
        QCOMPARE(quiet->interval(), 15000);

        m_desktop->sounds.clear();
        emit session->resourceAvailable(
            Jid(Ann + QStringLiteral("/Home")), resource(QStringLiteral("Home"), MSTATUS::Online));
        // Nothing is heard of Ann during the quiet period, yet her new status is recorded: only
        // the notification is held back.
        QVERIFY(m_desktop->sounds.isEmpty());
        QCOMPARE(run->record(Ann)->status, MSTATUS::Online);

        // Started again with no delay, the timer fires on the next turn of the event loop. The
        // test runs the real end of the period without waiting 15 seconds.
        quiet->start(0);
        QTRY_VERIFY(session->onlineEventsEnabled);
        emit session->resourceAvailable(
            Jid(Bob + QStringLiteral("/Desk")), resource(QStringLiteral("Desk"), MSTATUS::Online));
        QCOMPARE(m_desktop->sounds, QStringList { "online.wav" });
        QVERIFY(m_windows->station.FindPopup(Bob));
        // A popup for a presence has no message text at all, which sets it apart from one that
        // announces a chat.
        QVERIFY(m_windows->station.FindPopup(Bob)->messageText().isNull());
        QVERIFY(!m_windows->station.FindPopup(Ann));
        // Away to online is no coming online.
        emit session->resourceAvailable(
            Jid(Ann + QStringLiteral("/Home")), resource(QStringLiteral("Home"), MSTATUS::Away));
        emit session->resourceAvailable(
            Jid(Ann + QStringLiteral("/Home")), resource(QStringLiteral("Home"), MSTATUS::Online));
        QCOMPARE(m_desktop->sounds.size(), 1);
        // A second own transition arms a second timer.
        emit session->resourceUnavailable(own);
        QCOMPARE(session->ownStatus, MSTATUS::Offline);
        // Going from offline to away is a sign-on too, so a new quiet period begins.
        emit session->resourceAvailable(own, resource(QStringLiteral("Home"), MSTATUS::Away));
        // The first one ended the quiet period above and is gone.
        const QList<QTimer *> armed = layer.findChildren<QTimer *>(QStringLiteral("onlineEventsDelay"));
        QCOMPARE(armed.size(), 1);
        QVERIFY(armed.first()->isActive());
    }

    // A blocked contact coming online shows in the list, with no popup and
    // no sound.
    void blockedSignOnIsQuiet()
    {
        auto run = start(QStringLiteral("blocked"), [](CProfile &p) {
            addRoster(p, Bob);
            p.blocklist = { Bob };
        });
        QVERIFY(run);
        // The quiet period after signing on is over.
        run->session()->onlineEventsEnabled = true;
        m_desktop->sounds.clear();
        emit run->session()->resourceAvailable(
            Jid(Bob + QStringLiteral("/Desk")), resource(QStringLiteral("Desk"), MSTATUS::Online));
        // The block silences the notification only. The list still has to show the true status.
        QCOMPARE(run->record(Bob)->status, MSTATUS::Online);
        QVERIFY(m_desktop->sounds.isEmpty());
        QVERIFY(!m_windows->station.FindPopup(Bob));
    }

    // A native network's contacts raise nothing for 15 seconds after it
    // connects, then every presence notifies; its going down takes them
    // offline.
    void nativeQuietPeriod()
    {
        const QString pal = QStringLiteral("12345@icq");
        auto run = start(QStringLiteral("nativequiet"), [&pal](CProfile &p) { addRoster(p, pal); });
        QVERIFY(run);
        CBLayer &layer = *run->layer;
        QTRY_VERIFY(run->session()->transports->FindAgent(QStringLiteral("icq")));
        const QDateTime connectedAt(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
        m_desktop->setNow(connectedAt);
        // State 0 means that the network is connected, and the moment is kept as the start of its
        // own quiet period, separate from the one after the home server's sign-on.
        emit run->session()->AgentStateChanged(QStringLiteral("icq"), 0);
        QCOMPARE(layer.agentConnectTime().value("icq"), quint32(connectedAt.toSecsSinceEpoch()));
        // The default is -1 because 0 is itself a state; otherwise a network the window was never
        // told of would pass.
        QCOMPARE(run->main()->agentStates().value(QStringLiteral("icq"), -1), 0);

        m_desktop->sounds.clear();
        // 10 seconds after connecting is inside the period, 16 seconds is past its 15. Moving the
        // fake clock is enough, as the period is judged by comparing times and no timer has to
        // fire.
        m_desktop->setNow(connectedAt.addSecs(10));
        emit run->session()->resourceAvailable(
            Jid(pal + QStringLiteral("/icq")), resource(QStringLiteral("icq"), MSTATUS::Online));
        QVERIFY(m_desktop->sounds.isEmpty());
        m_desktop->setNow(connectedAt.addSecs(16));
        emit run->session()->resourceAvailable(
            Jid(pal + QStringLiteral("/icq")), resource(QStringLiteral("icq"), MSTATUS::Online));
        QCOMPARE(m_desktop->sounds, QStringList { "online.wav" });
        // The second presence has the same resource name and replaces the first. Adding it would
        // leave a contact that still looks online after one of the two has gone.
        QCOMPARE(run->session()->protocol.findContact(pal)->resources.count(), 1);

        m_desktop->sounds.clear();
        emit run->session()->AgentStateChanged(QStringLiteral("icq"), 2);
        // No presence arrives for the contact when its network goes down, so the controller has to
        // set it offline itself. The sound shows that this counts as a normal sign-off of the
        // contact.
        QCOMPARE(run->record(pal)->status, MSTATUS::Offline);
        QCOMPARE(m_desktop->sounds, QStringList { "offline.wav" });
        // A network the manager does not have is ignored.
        emit run->session()->AgentStateChanged(QStringLiteral("nonet"), 0);
        QVERIFY(!layer.agentConnectTime().contains("nonet"));
    }

    // A native network's server ends the session with its end-of-session
    // frame. In answer to the user's own sign-off that is no news: the
    // program ends without a box. Arriving unasked, the same frame tells
    // the user why the network went.
    void nativeServerEndsTheSession_data()
    {
        QTest::addColumn<int>("network");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("reason");
        // The reason code travels in block 9 of the frame. Code 1 leads to the text about a
        // sign-on elsewhere, while code 2 gives only the general sentence.
        const auto reasonCode
            = [](quint16 code) { return FakeOscarServer::tlv(9, FakeOscarServer::word(code)); };
        const QByteArray url = FakeOscarServer::tlv(0x0B, "http://www.example.com/");
        const QByteArray icq = FakeOscarServer::flap(4, reasonCode(1) + url);
        const QByteArray icqOther = FakeOscarServer::flap(4, reasonCode(2));
        // The same blocks as for ICQ but in the other order, so the session has to look for the
        // reason by its number and can't take the first block for it.
        const QByteArray aim = FakeOscarServer::flap(4, url + reasonCode(1));
        const QByteArray yahoo = FakeYahooServer::packet(2, 0xFFFFFFFF, {});
        const QString elsewhere
            = QStringLiteral("The %1 account signed on again from elsewhere, and the server "
                             "signed this session off.");
        const QString other = QStringLiteral("The %1 server signed this session off.");
        // Each of the four frames is tried both ways, which gives eight rows. The reason is listed
        // for the asked ones as well but is compared only when the frame comes unasked.
        for (const bool asked : { true, false }) {
            const char *when = asked ? "in answer to the sign-off" : "unasked";
            QTest::addRow("ICQ: signed on elsewhere, %s", when)
                << int(NetworkIcq) << icq << asked << elsewhere.arg("ICQ");
            QTest::addRow("ICQ: another reason, %s", when)
                << int(NetworkIcq) << icqOther << asked << other.arg("ICQ");
            QTest::addRow("AIM: signed on elsewhere, %s", when)
                << int(NetworkAim) << aim << asked << elsewhere.arg("AIM");
            QTest::addRow("Yahoo: signed on elsewhere, %s", when)
                << int(NetworkYahoo) << yahoo << asked << elsewhere.arg("Yahoo!");
        }
    }
    void nativeServerEndsTheSession()
    {
        QFETCH(int, network);
        QFETCH(QByteArray, frame);
        QFETCH(bool, asked);
        QFETCH(QString, reason);
        // The client's own session of the network, on its scripted server.
        setTransportSessionFactory({});
        // A failed check returns from the function at once, so the restoring is tied to leaving
        // the scope. Otherwise the tests that follow would get the program's own sessions.
        const auto restore = qScopeGuard([] { setTransportSessionFactory(scriptedSessions); });
        const bool isYahoo = network == NetworkYahoo;
        FakeOscarServer oscar(QStringLiteral("10001"), QStringLiteral("secret"));
        FakeYahooServer yahoo;
        // Both fakes exist, but only the one of the row listens and is scripted. This has to
        // happen before the start, as the session connects by itself and needs the port.
        QVERIFY(isYahoo ? yahoo.listen() : oscar.listen());
        if (isYahoo)
            yahoo.signOn("alice", "secret").send(FakeYahooServer::list("Friends:bob\n"));
        else
            oscar.scriptSignOn({ "12345" });
        const auto serverDone = [&] { return isYahoo ? yahoo.scriptDone() : oscar.done(); };
        // Collects what went wrong on the server's side. For Yahoo this includes packets that came
        // beyond the script, which it keeps apart from its failures.
        const auto serverFailures = [&] {
            QStringList all = isYahoo ? yahoo.failures() : oscar.failures();
            if (isYahoo && !yahoo.unexpected().isEmpty())
                all << QStringLiteral("sent beyond the script: ")
                        + FakeYahooServer::describePackets(yahoo.unexpected());
            return all.join(QLatin1Char('\n'));
        };
        auto run = start(QStringLiteral("nativeend"), [&](CProfile &p) {
            // The login and password have to match what the scripted server expects. With
            // bAutoConnect the session signs on without any further step in the test.
            CTransportSettings &settings = p.options.transports[network];
            settings.strHost = QStringLiteral("127.0.0.1");
            settings.nPort = isYahoo ? yahoo.port() : oscar.login.port();
            settings.strLogin = isYahoo ? QStringLiteral("alice") : QStringLiteral("10001");
            settings.strPassword = QStringLiteral("secret");
            settings.bAutoConnect = true;
        });
        QVERIFY(run);
        CTransportSession *session = nullptr;
        // The session may not exist yet on the first tries, so the pointer is fetched anew each
        // time and tested before it is used.
        QTRY_VERIFY_WITH_TIMEOUT((session = run->session()->transports->FindAgent(nativeNetworkName(network)))
                && session->isOnline(),
            5000);
        // Ends on a failure as well as on success, so a broken script is reported at once with its
        // reason instead of after the full time.
        QTRY_VERIFY2_WITH_TIMEOUT(
            serverDone() || !serverFailures().isEmpty(), qPrintable(serverFailures()), 5000);
        QVERIFY2(serverFailures().isEmpty(), qPrintable(serverFailures()));
        QVERIFY(m_desktop->calls.isEmpty());

        // The script goes on only now that the sign-on is done. When asked, the server waits for
        // the client's sign-off and answers with the frame; otherwise it sends the frame at once.
        // In both cases the client has to close the connection after it.
        if (isYahoo) {
            if (asked)
                yahoo.expectPacket(2, 0, {}, QStringLiteral("LOGOFF"));
            yahoo.send(frame).expectClose();
        } else {
            if (asked)
                oscar.bos.expect(
                    QStringLiteral("sign-off"), FakeOscarServer::exactly(FakeOscarServer::flap(4, {})));
            oscar.bos.send(frame).expectClose();
        }
        if (!asked) {
            // The box comes when the frame has travelled over the local socket, so the test waits
            // for it. There has to be exactly one, although the end of the connection follows the
            // frame.
            QTRY_COMPARE(m_desktop->calls.size(), 1);
            const FakeDesktop::Call box = m_desktop->lastCall();
            QCOMPARE(box.icon, Dialogs::Icon::Critical);
            QCOMPARE(box.caption, QStringLiteral("TL: Error"));
            QCOMPARE(plainText(box.text),
                QStringLiteral("There was an error communicating with server.\nReason: ") + reason);
            QTRY_VERIFY(!session->isOnline());
            QTRY_VERIFY2(serverDone(), qPrintable(serverFailures()));
            // The rest is about the sign-off the user asked for.
            return;
        }
        // Only the server's frame can end this sign-off before the test
        // gives up on it.
        session->setSignOffLimit(60000);
        QSignalSpy signedOff(run->session(), &CSession::signedOff);
        QSignalSpy quit(run->layer.get(), &CBLayer::quit);
        // While the profile ends no box opens anyway: the error itself must
        // not be raised, or its text would reach the log and standard error.
        QSignalSpy errors(run->session(), &CSession::error);
        run->layer->closeProgram();
        // The program ends after the sessions have signed off, so both signals are awaited in this
        // order. One of each is right; a second would mean that the sign-off was finished twice.
        QTRY_COMPARE(signedOff.size(), 1);
        QTRY_COMPARE(quit.size(), 1);
        QCOMPARE(errors.size(), 0);
        QVERIFY2(serverDone(), qPrintable(serverFailures()));
        QVERIFY(!session->isOnline());
        QVERIFY2(m_desktop->calls.isEmpty(), qPrintable(plainText(m_desktop->lastCall().text)));
    }

    // A native network's authorization event changes the contact's
    // authorization alone: nickname, group and new flag stay.
    void nativeAuthorizationKeepsTheContact_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("request") << "request";
        QTest::newRow("grant") << "grant";
        QTest::newRow("remove") << "remove";
    }
    void nativeAuthorizationKeepsTheContact()
    {
        QFETCH(QString, event);
        const QString pal = QStringLiteral("buddy@yahoo");
        auto run = start(QStringLiteral("nativeauth"), [&pal](CProfile &p) {
            addRoster(p, pal, QStringLiteral("Buddy"));
            // addRoster has put the contact at the end of the roster, so the last entry is the one
            // to change. Of the two groups the record shows the first, Friends.
            p.account.roster.at(p.account.roster.count() - 1)->groups = QStringList { "Friends", "Work" };
        });
        QVERIFY(run);
        QTRY_VERIFY(run->session()->transports->FindAgent(QStringLiteral("yahoo")));
        auto *yahoo
            = qobject_cast<ScriptedTransportSession *>(run->session()->transports->FindAgent("yahoo"));
        QVERIFY(yahoo);
        CUserListItem *record = run->record(pal);
        QVERIFY(record);
        QCOMPARE(record->nick, QStringLiteral("Buddy"));
        QCOMPARE(record->group, QStringLiteral("Friends"));
        // Kept for comparison, since the test is about the flag not changing and not about its
        // value.
        const bool isNew = record->isNew;

        // The network reports only the ID and the subscription. If the whole contact were copied
        // into the record, the empty name and group would wipe out Buddy and Friends.
        CTransportContact contact(QStringLiteral("buddy"));
        contact.subscription = QStringLiteral("none");
        if (event == "request")
            emit yahoo->AuthRequested(contact);
        else if (event == "grant")
            emit yahoo->AuthGranted(contact);
        else
            emit yahoo->AuthRemoved(contact);
        QCOMPARE(record->subscription, QStringLiteral("none"));
        QCOMPARE(record->nick, QStringLiteral("Buddy"));
        QCOMPARE(record->group, QStringLiteral("Friends"));
        QCOMPARE(record->isNew, isNew);
        // The roster's own changes still carry everything.
        CJabRosterEntry *entry = run->session()->protocol.findContact(pal);
        QVERIFY(entry);
        entry->name = QStringLiteral("Renamed");
        entry->groups = QStringList { "Family" };
        // The counterpart: when the roster entry itself has changed, the name and the group are
        // taken over. This keeps a change meant for authorization from switching off renaming.
        emit run->session()->contactChanged(entry);
        QCOMPARE(record->nick, QStringLiteral("Renamed"));
        QCOMPARE(record->group, QStringLiteral("Family"));
    }

    // A native contact whose ID looks like another address stays that
    // network's contact on the way in and out: its lines go to its own
    // conversation, not the address it names, and answers reach its ID.
    void nativeIdsKeepTheirNetwork_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        QTest::newRow("Yahoo ID naming a home user") << "yahoo"
                                                     << "ann@home.test/x"
                                                     << "ann\\40home.test\\2fx@yahoo";
        QTest::newRow("AIM e-mail-style name") << "aol"
                                               << "user@mac.com"
                                               << "user\\40mac.com@aol";
        QTest::newRow("ICQ ID naming the own account") << "icq"
                                                       << "me@home.test"
                                                       << "me\\40home.test@icq";
        QTest::newRow("MSN address") << "msn"
                                     << "alice%localhost"
                                     << "alice%localhost@msn";
        QTest::newRow("MSN address with a slash") << "msn"
                                                  << "a/b%localhost"
                                                  << "a\\2fb%localhost@msn";
        QTest::newRow("AIM name with blanks") << "aol"
                                              << "Joe User"
                                              << "Joe User@aol";
    }
    void nativeIdsKeepTheirNetwork()
    {
        QFETCH(QString, network);
        QFETCH(QString, id);
        QFETCH(QString, address);
        auto run = start(QStringLiteral("nativeids"), [&address](CProfile &p) { addRoster(p, address); });
        QVERIFY(run);
        QTRY_VERIFY(run->session()->transports->FindAgent(network));
        auto *session
            = qobject_cast<ScriptedTransportSession *>(run->session()->transports->FindAgent(network));
        QVERIFY(session);

        CMessage message;
        // The session reports the plain ID, as its network knows it. Turning it into an address is
        // the business of the code between the session and the controller.
        message.from = id;
        message.text = QStringLiteral("hello");
        emit session->IncomingMessage(message);
        QVERIFY(!run->layer->events().isEmpty());
        QCOMPARE(run->layer->events().last()->msg.from, address);
        // No record may arise for Ann, although the Yahoo ID starts with her address. A user of
        // another network could otherwise speak in her name.
        QVERIFY(!run->record(Ann));
        emit session->StatusUpdated(id, QStringLiteral("AWAY"), QString());
        QCOMPARE(run->record(address)->status, MSTATUS::Away);

        session->calls.clear();
        CMessage answer;
        answer.type = CMessage::Chat;
        answer.outgoing = true;
        answer.to = address;
        answer.text = QStringLiteral("hi");
        QVERIFY(run->multiSend({ answer.to }, answer));
        emit run->contacts()->actionAuthorize(run->contacts()->findItem(address));
        // On the way out the address is turned back into the plain ID, for a message as well as
        // for an authorization. The whole list is compared, so that no other call may have been
        // made.
        QCOMPARE(session->calls, QStringList({ "SendMessage " + id + "|hi", "GrantAuth " + id }));

        // A network going down takes its contacts offline, whatever their IDs say.
        emit run->session()->AgentStateChanged(network, 2);
        QCOMPARE(run->record(address)->status, MSTATUS::Offline);
    }

    // A user part that no native ID maps to is asked of no network.
    void unmappableNativeAddressIsRefused()
    {
        // The user part holds a backslash that begins none of the replaced characters, so it can't
        // have come from an ID. Guessing one could reach someone else.
        const QString unmappable = QStringLiteral("a\\b@icq");
        auto run
            = start(QStringLiteral("nativebad"), [&unmappable](CProfile &p) { addRoster(p, unmappable); });
        QVERIFY(run);
        QTRY_VERIFY(run->session()->transports->FindAgent(QStringLiteral("icq")));
        auto *icq = qobject_cast<ScriptedTransportSession *>(run->session()->transports->FindAgent("icq"));
        QVERIFY(icq);
        icq->calls.clear();
        CMessage message;
        message.type = CMessage::Chat;
        message.outgoing = true;
        message.to = unmappable;
        message.text = QStringLiteral("hi");
        QVERIFY(run->multiSend({ message.to }, message));
        // The action takes a row, so the contact has to be in the list. The refusal concerns what
        // is asked of the network and not the showing of the contact.
        QVERIFY(run->contacts()->findItem(unmappable));
        emit run->contacts()->actionAuthorize(run->contacts()->findItem(unmappable));
        // Neither the message nor the authorization reached the session. multiSend still reported
        // true, so the debug line is what tells of the refusal.
        QVERIFY(icq->calls.isEmpty());
        QVERIFY(m_debug.has(QStringLiteral("message to a\\b@icq not sent")));
    }

    // A network's full list: known contacts take its subscription, new ones
    // are added, missing ones go.
    void nativeRosterMerge()
    {
        auto run = start(QStringLiteral("merge"), [](CProfile &p) {
            addRoster(p, QStringLiteral("1@icq"), QStringLiteral("One"));
            addRoster(p, QStringLiteral("2@icq"), QStringLiteral("Two"));
            addRoster(p, Ann);
        });
        QVERIFY(run);
        CJabRoster list;
        // The list has 1 and 3 while the roster has 1 and 2, so one contact is known, one is new
        // and one has to go. All entries bear the same name, which shows whether a known contact
        // keeps its own.
        for (const char *jid : { "1@icq", "3@icq" }) {
            auto entry = std::make_unique<CJabRosterEntry>();
            entry->jid = QString::fromLatin1(jid);
            entry->name = QStringLiteral("from network");
            entry->subscription = QStringLiteral("none");
            list.append(std::move(entry));
        }
        emit run->session()->transports->aRosterReceived(QStringLiteral("icq"), list);
        QCOMPARE(run->record(QStringLiteral("1@icq"))->subscription, QStringLiteral("none"));
        // The name the user sees stays One; only the subscription is taken from the network.
        QCOMPARE(run->record(QStringLiteral("1@icq"))->nick, QStringLiteral("One"));
        QVERIFY(run->record(QStringLiteral("3@icq")));
        QVERIFY(run->session()->protocol.findContact(QStringLiteral("3@icq")));
        QVERIFY(!run->record(QStringLiteral("2@icq")));
        QVERIFY(!run->session()->protocol.findContact(QStringLiteral("2@icq")));
        // Ann belongs to another network. Not being in the ICQ list must not remove her.
        QVERIFY(run->record(Ann));
    }

    // Published details: stored and saved, a new nickname renames the row.
    // They come from the server, in answer to the request the chat window
    // makes for details it lacks.
    void detailsArrive()
    {
        FakeJabberServer server;
        QVERIFY(server.listen());
        // The script follows the order of a sign-on: a request that is just confirmed, the roster,
        // then the own presence. In the answers {id} is filled in by the fake server, since the
        // client accepts only a result with the id of its own request.
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>"
                  "<item jid='ann@home.test' name='Ann' subscription='both'/></query></iq>");
        server.expect(QStringLiteral("presence"));
        auto run = ControllerRun::startAt(
            FakeJabberServer::host(), server.port(),
            [](CProfile &p) { addRoster(p, Ann, QStringLiteral("Ann")); }, QStringLiteral("ui"));
        QVERIFY(run);
        // Being logged in is not enough: the roster's answer has to have made Ann's row too, as
        // the rename below is about that row.
        QTRY_VERIFY(run->session()->protocol.isLoggedIn() && run->contacts()->findItem(Ann));
        QSignalSpy renamed(run->contacts(), &ContactProfile::actionRename);
        CUserInfo details;
        details.NickName = QStringLiteral("Annie");
        details.avatar = QByteArray("picture");
        QVERIFY(run->layer->openChatWindow(Ann, nullptr));
        QByteArray answer;
        // Opening the window sends the request some time later. The answer stays empty until the
        // request is among the stanzas received, because it has to be made from it.
        QTRY_VERIFY(!(answer = detailsAnswer(server.stanzas(), Ann, details)).isEmpty());
        server.send(answer);
        QTRY_COMPARE(run->layer->profile().userDetails.get(Ann).NickName, QStringLiteral("Annie"));
        QVERIFY(!run->layer->profile().userDetails.get(Ann).isExpired());
        CProfile saved;
        QVERIFY(saved.load(run->layer->profilePath()));
        // The details are not part of what the profile's load reads; they are loaded by a call of
        // their own with the profile's path.
        saved.userDetails.load(run->layer->profilePath());
        QCOMPARE(saved.userDetails.get(Ann).NickName, QStringLiteral("Annie"));
        // One arrival renames the row once, with the new name as the second argument.
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed.first().at(1).toString(), QStringLiteral("Annie"));
    }

    // --- the dialogs the controller opens ------------------------------------

    void inviteOpens()
    {
        auto run = start(QStringLiteral("inviter"));
        QVERIFY(run);
        emit run->main()->signalInviteFriend();
        CDlgInvite *invite = run->main()->findChild<CDlgInvite *>();
        QVERIFY(invite);
        // The window is opened by a signal of the main window and becomes its child, which is how
        // it is found here; it has to be on the screen as well.
        QVERIFY(invite->isVisible());
    }

    // The program's factory makes the program's windows.
    void programWindows()
    {
        // Asks for the program's own factory, not for the recording one that init has installed
        // for all other tests.
        CBLayerWindows &program = CBLayerWindows::program();
        // The test is the owner of what the factory hands out here, so each window is held by a
        // unique_ptr and goes when the test ends. The main window has to come hidden, since
        // showing it is left to the caller.
        std::unique_ptr<CMainWindow> main(program.createMainWindow(false));
        QVERIFY(main);
        QCOMPARE(main->objectName(), QStringLiteral("tlmmain"));
        QVERIFY(main->isHidden());
        // The station lives in the application object, which tests do not make.
        QVERIFY(!program.popupStation());

        std::unique_ptr<QWidget> invite(program.createInviteDialog(nullptr, QStringLiteral("me")));
        // The factory returns plain widgets, so the cast is what shows that the right class was
        // made; a null or another window fails.
        QVERIFY(qobject_cast<CDlgInvite *>(invite.get()));
        std::unique_ptr<QWidget> search(program.createWebSearch(QStringLiteral("a+b"), QString(), false));
        QVERIFY(qobject_cast<CDlgSearch *>(search.get()));
        CJabForm form;
        form.setJid(Jid(QStringLiteral("users.home.test")));
        std::unique_ptr<QWidget> users(
            program.createUsersSearch(QStringLiteral("users.home.test"), form, MSTATUS::Online));
        QVERIFY(qobject_cast<CDlgUsersSearch *>(users.get()));
        // The search window can be found by the address of its service as soon as it is made.
        QCOMPARE(CDlgUsersSearch::find(QStringLiteral("users.home.test")), users.get());

        QVERIFY(!program.addUserDialog());
        auto *add = new AddUserDlg({}, {}, {}, MSTATUS::Online);
        // The factory does not make this dialog but finds the one that exists. Once it is deleted,
        // the factory has to return null again and not the old address.
        QCOMPARE(program.addUserDialog(), add);
        delete add;
        QVERIFY(!program.addUserDialog());
    }
};

// Makes an application object with widgets and runs the private slots as tests. The include after
// it brings in the code that moc generates for the class, which is needed here because the class
// with Q_OBJECT stands in a .cpp file.
QTEST_MAIN(TestCBLayer)
#include "tst_cblayer.moc"
