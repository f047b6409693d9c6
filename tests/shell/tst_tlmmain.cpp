#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/StatusUtils.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "core/ProfileController.h"
#include "shell/CLogonScreen.h"
#include "shell/CWndDebug.h"
#include "shell/ControllerFactory.h"
#include "shell/PreStartCheck.h"
#include "shell/ProfileLock.h"
#include "shell/TLMMain.h"
#include "skin/CSkinButton.h"
#include "tests/fakes/FailingDisk.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/shell/ModalDriver.h"
#include "tests/skin/DefaultSkin.h"
#include "tests/skin/RunningBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>

namespace
{

const QString Host = QStringLiteral("jabber.test");
const int Port = 15222;

// What a logon-screen step saw.
struct Seen {
    int shown = 0;
    QString selected;
};

// Each run of the logon screen: record it, then either log on to a profile
// or close the screen.
void logon(ModalDriver &driver, Seen &seen, const QString &profile = QString(),
    const QString &password = QString(), bool remember = false)
{
    driver.when<CLogonScreen>([&seen, profile, password, remember](CLogonScreen *screen) {
        ++seen.shown;
        seen.selected = screen->profileName();
        if (profile.isEmpty()) {
            screen->close();
            return;
        }
        const int index = screen->profileCombo()->findText(profile);
        screen->profileCombo()->setCurrentIndex(index);
        emit screen->profileCombo()->activated(index);
        screen->passwordEdit()->setText(password);
        screen->rememberBox()->setChecked(remember);
        screen->enterButton()->click();
    });
}

// A profile controller that only records what it was handed; the test
// makes it ask to quit or switch.
class ScriptedController : public ProfileController
{
    Q_OBJECT
public:
    ScriptedController(QObject *owner, bool initSucceeds)
        : ProfileController(owner)
        , m_initSucceeds(initSucceeds)
    {
    }
    bool init() override
    {
        if (duringInit)
            duringInit(this);
        return m_initSucceeds;
    }
    CUserListItem *contactRecord(const QString &) const override { return nullptr; }
    void readMessage(CUserListItem *) override { }
    // Answers as a profile does whose switch to bob is already under way
    // when switching is set.
    void endProgram() override
    {
        ++endings;
        if (endCount)
            ++*endCount;
        if (switching)
            emit quit(1, QStringLiteral("bob"));
        else
            ProfileController::endProgram();
    }

    QString profile;
    QString password;
    int endings = 0;
    int *endCount = nullptr; // outlives the controller
    bool switching = false;
    std::function<void(ScriptedController *)> duringInit;

private:
    bool m_initSucceeds;
};

// No controller at all: the start-up hands the profile over and shows the
// logon screen again.
class NoControllerFactory : public ControllerFactory
{
public:
    ProfileController *create(QObject *) override { return nullptr; }
};

class ScriptedFactory : public ControllerFactory
{
public:
    explicit ScriptedFactory(bool initSucceeds)
        : m_initSucceeds(initSucceeds)
    {
    }
    // Makes a new factory the one the program uses (and owns).
    static ScriptedFactory *install(bool initSucceeds)
    {
        auto owned = std::make_unique<ScriptedFactory>(initSucceeds);
        ScriptedFactory *factory = owned.get();
        ControllerFactory::setInstance(std::move(owned));
        return factory;
    }
    ProfileController *create(QObject *owner) override
    {
        // A switch deletes the running controller before it makes the next.
        alivePerCreate << int(
            std::count_if(made.begin(), made.end(), [](const auto &c) { return !c.isNull(); }));
        auto *controller = new ScriptedController(owner, m_initSucceeds);
        controller->profile = CAppConfig::instance().currentProfile;
        controller->password = CAppConfig::instance().logonPassword;
        controller->duringInit = duringInit;
        controller->endCount = &endings;
        made << controller;
        return controller;
    }

    QList<QPointer<ScriptedController>> made;
    QList<int> alivePerCreate;
    std::function<void(ScriptedController *)> duringInit;
    int endings = 0;

private:
    bool m_initSucceeds;
};

} // namespace

class TestTLMMain : public QObject
{
    Q_OBJECT
private:
    DefaultSkin m_skin;
    std::unique_ptr<QTemporaryDir> m_dir;

    static void makeProfile(const QString &name, const QString &password, const QString &host = Host)
    {
        QVERIFY(createProfile(name));
        CProfile profile;
        profile.account.username = name;
        profile.account.password = password;
        profile.account.host = host;
        profile.account.port = Port;
        QVERIFY(profile.save(profileFilePath(name)));
    }

    static void writeSettings(const QString &last, bool autoOpen)
    {
        QSettings settings(TLMMain::settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("/tlm/lastProfile"), last);
        settings.setValue(QStringLiteral("/tlm/autoOpen"), autoOpen);
    }

    // A start-up whose logon screen is closed at once, once it has quit.
    static std::unique_ptr<TLMMain> startClosingTheLogonScreen()
    {
        ModalDriver driver;
        Seen seen;
        logon(driver, seen);
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        if (!quit.wait(20000))
            return nullptr;
        return main;
    }

    // What the debug window logs while the function runs.
    static QString endLog(const std::function<void()> &function)
    {
        TLMMain::debugWindow()->sourceBox(DebugHighLevel)->setChecked(true);
        TLMMain::debugWindow()->logView()->clear();
        function();
        return TLMMain::debugWindow()->logView()->toPlainText();
    }

    static QVariant setting(const QString &key)
    {
        return QSettings(TLMMain::settingsFilePath(), QSettings::IniFormat).value(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_skin.skin(), "the default skin is missing");
        Endpoints::setOverride(Endpoints::Key::ServerHost, Host);
        Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(Port));
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("TLM_DATA_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/data")));
        CAppConfig &config = CAppConfig::instance();
        config.autoOpen = false;
        config.currentProfile.clear();
        config.logonPassword.clear();
        QVERIFY(preStartCheck());
        // The start-up is tested on its own; the profile controller has its
        // tests in tests/core.
        ControllerFactory::setInstance(std::make_unique<NoControllerFactory>());
    }

    void preStartCheckSetsTheFolders()
    {
        const CAppConfig &config = CAppConfig::instance();
        QCOMPARE(config.strAppDir, QStringLiteral("."));
        QCOMPARE(config.strDataDir, m_dir->path() + QStringLiteral("/data"));
        QCOMPARE(config.strProfilesDir, config.strDataDir + QStringLiteral("/profiles"));
        QVERIFY(QFileInfo(config.strProfilesDir).isDir());
        QVERIFY(!appIcon().isNull());
        for (const char *row : { "trans", "icq", "aim", "msn", "yahoo" }) {
            for (int status = 0; status < 5; ++status)
                QVERIFY(!statusTableImage(QString::fromLatin1(row), status).isNull());
        }
    }

    // The icon and the five home-network images are needed; the other rows
    // may lack pictures.
    void preStartCheckNeedsTheStartImages_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("ok");
        QTest::newRow("msn_xa") << "msn_xa" << true;
        QTest::newRow("yahoo_dnd") << "yahoo_dnd" << true;
        QTest::newRow("trans_dnd") << "trans_dnd" << false;
        QTest::newRow("trans_offline") << "trans_offline" << false;
        QTest::newRow("icon_48") << "icon_48" << false;
    }
    void preStartCheckNeedsTheStartImages()
    {
        QFETCH(QString, missing);
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        setSkinIconLookup(
            [missing, picture](const QString &key) { return key == missing ? QImage() : picture; });
        FakeDesktop desktop;
        const bool ok = preStartCheck();
        setCurrentSkin(m_skin.skin()); // the shipped skin's icons again
        QTEST(ok, "ok");
        if (ok) {
            QVERIFY(desktop.calls.isEmpty());
            return;
        }
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Critical);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
        QCOMPARE(desktop.lastCall().text, QStringLiteral("Incorrect Data"));
    }

    // First start: the logon screen with nothing chosen; closing it ends the
    // program and both keys are written.
    void firstStart()
    {
        ModalDriver driver;
        Seen seen;
        logon(driver, seen);
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(TLMMain::debugWindow());
        QCOMPARE(debugSink(), static_cast<CDebugSink *>(TLMMain::debugWindow()));
        QVERIFY(!TLMMain::debugWindow()->isVisible());
        QVERIFY(quit.wait(20000));
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(seen.shown, 1);
        QCOMPARE(seen.selected, QString());
        QCOMPARE(main->currentController(), nullptr);
        main.reset();
        QCOMPARE(setting(QStringLiteral("/tlm/lastProfile")).toString(), QString());
        QCOMPARE(setting(QStringLiteral("/tlm/autoOpen")).toBool(), false);
    }

    // A settings file that cannot be written at the end is reported on
    // standard error and in the log, with no box: no window is left, and a
    // box would hold the end until clicked.
    void unwritableSettingsAreReported()
    {
        ModalDriver driver;
        Seen seen;
        logon(driver, seen);
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(quit.wait(20000));
        // A folder where the file should be: no save can replace it.
        QVERIFY(QDir().mkpath(TLMMain::settingsFilePath()));
        FakeDesktop desktop;
        const QString log = endLog([&] { main.reset(); });
        QVERIFY(desktop.calls.isEmpty());
        QVERIFY2(log.contains(QStringLiteral("Unable to save the settings to %1. Reason: ")
                                  .arg(TLMMain::settingsFilePath())),
            qPrintable(log));
    }

    // What the end could not save once its windows had gone (the proxy
    // settings, the profile) is kept with the settings and told once, in
    // one box, at the next start, before its logon screen; the start after
    // that tells nothing.
    void whatTheEndCouldNotSaveIsToldAtTheNextStart()
    {
        makeProfile(QStringLiteral("alice"), QString());
        ScriptedFactory *factory = ScriptedFactory::install(true);
        FakeDesktop desktop;
        const QString proxy
            = QStringLiteral("Unable to save the proxy settings to /x/config.dat.\nReason: the "
                             "disk is full.");
        const QString profile = QStringLiteral("Unable to save the profile <b>alice</b>.");
        {
            ModalDriver driver;
            Seen seen;
            logon(driver, seen, QStringLiteral("alice"), QStringLiteral("pw"));
            auto main = std::make_unique<TLMMain>();
            QSignalSpy quit(main.get(), &TLMMain::quit);
            QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), 1, 20000);
            QPointer<ScriptedController> running = factory->made.first();
            emit running->unsaved(profile);
            emit running->quit(0, QString());
            QVERIFY(quit.wait(20000));
            TLMMain::endingFailure(proxy);
            main.reset();
        }
        QVERIFY(desktop.calls.isEmpty());
        QVERIFY(setting(QStringLiteral("/tlm/endingFailure")).toString().contains(proxy));

        int logonScreens = 0;
        int boxesBeforeTheLogon = -1;
        {
            ModalDriver driver;
            driver.when<CLogonScreen>([&](CLogonScreen *screen) {
                ++logonScreens;
                boxesBeforeTheLogon = int(desktop.calls.size());
                screen->close();
            });
            auto main = std::make_unique<TLMMain>();
            // Forgotten once read: a start that never ends cleanly does not
            // tell it again.
            QCOMPARE(setting(QStringLiteral("/tlm/endingFailure")), QVariant());
            QSignalSpy quit(main.get(), &TLMMain::quit);
            QVERIFY(quit.wait(20000));
        }
        QCOMPARE(logonScreens, 1);
        QCOMPARE(boxesBeforeTheLogon, 1);
        QCOMPARE(desktop.calls.size(), 1);
        QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Warning);
        QCOMPARE(desktop.lastCall().caption, QStringLiteral("Warning"));
        // Laid out as the words it holds, markup and all.
        QTextDocument shown;
        shown.setHtml(desktop.lastCall().text);
        QCOMPARE(shown.toPlainText(), QStringLiteral("When TLM last ended: ") + profile + '\n' + proxy);

        QVERIFY(startClosingTheLogonScreen());
        QCOMPARE(desktop.calls.size(), 1);
    }

    // However much the end could not save, its note keeps the first 4,096
    // characters; a longer one in the file (damaged, or written by hand) is
    // told only up to that bound.
    void endingNoteIsBounded_data()
    {
        QTest::addColumn<bool>("byTheEnd");
        QTest::newRow("kept by the end") << true;
        QTest::newRow("longer in the file") << false;
    }
    void endingNoteIsBounded()
    {
        QFETCH(bool, byTheEnd);
        // Each place in it told apart, and nothing that markup would change.
        QString note;
        for (int i = 0; note.size() < 10000; ++i)
            note += QStringLiteral("failure %1; ").arg(i);
        const QString kept = note.left(4096);
        if (byTheEnd) {
            auto main = startClosingTheLogonScreen();
            QVERIFY(main);
            TLMMain::endingFailure(note.left(5000));
            TLMMain::endingFailure(note.mid(5000));
            main.reset();
            QCOMPARE(setting(QStringLiteral("/tlm/endingFailure")).toString(), kept);
        } else {
            writeSettings(QString(), false);
            QSettings settings(TLMMain::settingsFilePath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("/tlm/endingFailure"), note);
        }
        FakeDesktop desktop;
        QVERIFY(startClosingTheLogonScreen());
        QCOMPARE(desktop.calls.size(), 1);
        QTextDocument shown;
        shown.setHtml(desktop.lastCall().text);
        QCOMPARE(shown.toPlainText(), QStringLiteral("When TLM last ended: ") + kept);
    }

    // The settings file as the next start reads it: the last profile kept
    // whatever its name holds, read from a file the store itself wrote.
    void settingsKeepTheProfileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "alice";
        QTest::newRow("space and comma") << "a b, c";
        QTest::newRow("quote and backslash") << "q\"b\\s";
        QTest::newRow("semicolon and equals") << "x;y=z #1";
        QTest::newRow("leading at") << "@home";
        QTest::newRow("leading and trailing space") << " pad ";
        QTest::newRow("beyond ASCII") << QString::fromUtf8("Zo\u00eb \u6771\u4eac \U0001F600");
        QTest::newRow("control, then hex digits") << "a\tbe1\x01"
                                                     "c";
        // The store reads a leading "@" as the mark of a typed value.
        QTest::newRow("doubled at") << "@@twice";
        QTest::newRow("variant mark") << "@Variant(x)";
        QTest::newRow("byte array mark") << "@ByteArray(y)";
        QTest::newRow("control, then upper-case hex letters") << "a\x01"
                                                                 "Bc\x1f"
                                                                 "F";
    }
    void settingsKeepTheProfileName()
    {
        QFETCH(QString, name);
        writeSettings(name, false);
        auto main = startClosingTheLogonScreen();
        QVERIFY(main);
        QCOMPARE(main->lastProfileName(), name);
        main.reset();
        // Read afresh, not from the store's cache of the file.
        const QString copy = m_dir->path() + QStringLiteral("/copy.ini");
        QVERIFY(QFile::copy(TLMMain::settingsFilePath(), copy));
        const QSettings written(copy, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("/tlm/lastProfile")).toString(), name);
        QCOMPARE(written.value(QStringLiteral("/tlm/autoOpen")).toBool(), false);
    }

    // A disk that fails the save is told of, whatever kind of failure it
    // is; where the old file can be seen (a file size limit), it is whole.
    void settingsFailureIsTold_data() { addFailingDiskRows(); }
    void settingsFailureIsTold()
    {
        QFETCH(QString, disk);
        QFETCH(QString, reason);
        writeSettings(QStringLiteral("alice"), false);
        QFile file(TLMMain::settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        auto main = startClosingTheLogonScreen();
        QVERIFY(main);
        CAppConfig::instance().autoOpen = true;
        FakeDesktop desktop;
        {
            FailingDisk failing(CAppConfig::instance().strDataDir, disk);
            if (failing.isSkipped())
                QSKIP(qPrintable(failing.reason()));
            QVERIFY2(failing.isReady(), qPrintable(failing.reason()));
            const QString log = endLog([&] { main.reset(); });
            QVERIFY2(log.contains(QStringLiteral("Unable to save the settings to %1. Reason: %2.")
                                      .arg(TLMMain::settingsFilePath(), reason)),
                qPrintable(log));
        }
        QVERIFY(desktop.calls.isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // Without a controller, a chosen profile is handed over (its name and
    // password stored), logged, and the logon screen returns with that
    // profile chosen.
    void logonHandsTheProfileOver_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("session only") << false;
    }
    void logonHandsTheProfileOver()
    {
        QFETCH(bool, remember);
        makeProfile(QStringLiteral("alice"), QString());
        makeProfile(QStringLiteral("bob"), QString());
        ModalDriver driver;
        Seen first, second;
        logon(driver, first, QStringLiteral("alice"), QStringLiteral("alice pw"), remember);
        logon(driver, second);
        auto main = std::make_unique<TLMMain>();
        TLMMain::debugWindow()->sourceBox(DebugHighLevel)->setChecked(true);
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(quit.wait(20000));
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(CAppConfig::instance().currentProfile, QStringLiteral("alice"));
        QCOMPARE(CAppConfig::instance().logonPassword, QStringLiteral("alice pw"));
        QCOMPARE(CAppConfig::instance().autoOpen, remember);
        QCOMPARE(second.selected, QStringLiteral("alice"));
        QCOMPARE(main->lastProfileName(), QStringLiteral("alice"));
        QVERIFY(TLMMain::debugWindow()->logView()->toPlainText().contains(QStringLiteral("not built")));
        main.reset();
        QCOMPARE(setting(QStringLiteral("/tlm/lastProfile")).toString(), QStringLiteral("alice"));
        QCOMPARE(setting(QStringLiteral("/tlm/autoOpen")).toBool(), remember);
    }

    // The keyring's connection is started once the logon screen is up, so
    // that "Remember Password" learns its state without the user's first key.
    void logonScreenReachesTheKeyring()
    {
        struct CountingStore : CMemoryCredentialStore {
            void prepare() override { ++prepared; }
            int prepared = 0;
        };
        auto owned = std::make_unique<CountingStore>();
        CountingStore *store = owned.get();
        CCredentialStore::setInstance(std::move(owned));
        ModalDriver driver;
        driver.when<CLogonScreen>([store](CLogonScreen *screen) {
            QTRY_COMPARE_WITH_TIMEOUT(store->prepared, 1, 5000);
            screen->close();
        });
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(quit.wait(20000));
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(store->prepared, 1);
        main.reset();
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    }

    // With the switch on, a profile that still qualifies opens before any
    // screen; one that does not clears the switch and shows the screen.
    void autoOpen_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("opens");
        QTest::newRow("qualifies") << Host << "stored" << true;
        QTest::newRow("other server") << "elsewhere.test"
                                      << "stored" << false;
        QTest::newRow("no stored password") << Host << "" << false;
    }
    void autoOpen()
    {
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(bool, opens);
        makeProfile(QStringLiteral("alice"), password, host);
        writeSettings(QStringLiteral("alice"), true);
        ModalDriver driver;
        Seen seen;
        logon(driver, seen);
        auto main = std::make_unique<TLMMain>();
        QCOMPARE(CAppConfig::instance().currentProfile, opens ? QStringLiteral("alice") : QString());
        QCOMPARE(CAppConfig::instance().logonPassword, QString());
        QCOMPARE(CAppConfig::instance().autoOpen, opens);
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(quit.wait(20000));
        QCOMPARE(seen.shown, 1);
        QCOMPARE(seen.selected, QStringLiteral("alice"));
        main.reset();
        QCOMPARE(setting(QStringLiteral("/tlm/autoOpen")).toBool(), opens);
    }

    // The start-up's states with a controller in place: its failed start
    // ends the program with a message of its own; its quit(0) ends the
    // program; a switch to a profile with a stored password opens it at
    // once, one without shows the logon screen.
    void controllerStates_data()
    {
        QTest::addColumn<bool>("initSucceeds");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("opened"); // profile of each controller made
        QTest::addColumn<int>("logonScreens");
        QTest::newRow("init fails") << false << -1 << "" << QStringList { "alice" } << 1;
        QTest::newRow("quit") << true << 0 << "" << QStringList { "alice" } << 1;
        QTest::newRow("switch, stored password") << true << 1 << "bob" << QStringList { "alice", "bob" } << 1;
        QTest::newRow("switch, no password") << true << 1 << "carol" << QStringList { "alice" } << 2;
    }
    void controllerStates()
    {
        QFETCH(bool, initSucceeds);
        QFETCH(int, code);
        QFETCH(QString, target);
        QFETCH(QStringList, opened);
        QFETCH(int, logonScreens);
        makeProfile(QStringLiteral("alice"), QString());
        makeProfile(QStringLiteral("bob"), QStringLiteral("bob pw"));
        makeProfile(QStringLiteral("carol"), QString());
        ScriptedFactory *factory = ScriptedFactory::install(initSucceeds);
        FakeDesktop desktop;
        ModalDriver driver;
        Seen first, second;
        logon(driver, first, QStringLiteral("alice"), QStringLiteral("alice pw"));
        if (logonScreens > 1)
            logon(driver, second);

        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        if (initSucceeds) {
            QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), 1, 20000);
            QPointer<ScriptedController> running = factory->made.first();
            QCOMPARE(main->currentController(), running.data());
            QCOMPARE(running->password, QStringLiteral("alice pw"));
            QCOMPARE(CAppConfig::instance().logonPassword, QString());
            emit running->quit(code, target);
            // Never deleted inside its own signal.
            QVERIFY(running);
        }
        const bool ends = !initSucceeds || code == 0 || logonScreens > 1;
        if (ends)
            QVERIFY(quit.wait(20000));
        else
            QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), opened.size(), 20000);
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(first.shown + second.shown, logonScreens);

        if (ends) {
            // The program ends with no controller left.
            QCOMPARE(main->currentController(), nullptr);
            QCOMPARE(factory->made.size(), opened.size());
            QVERIFY(factory->made.first().isNull());
        } else {
            QCOMPARE(factory->made.size(), opened.size());
            QCOMPARE(factory->made.last()->profile, opened.last());
            QCOMPARE(factory->made.last()->password, QStringLiteral("bob pw"));
            QCOMPARE(main->currentController(), factory->made.last().data());
        }
        QCOMPARE(factory->alivePerCreate, QList<int>(opened.size(), 0));
        if (logonScreens > 1)
            QCOMPARE(second.selected, QStringLiteral("alice"));
        if (initSucceeds) {
            QVERIFY(desktop.calls.isEmpty());
        } else {
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Critical);
            QCOMPARE(desktop.lastCall().caption, QStringLiteral("Error"));
            QCOMPARE(desktop.lastCall().text, QStringLiteral("The profile \"alice\" could not be opened."));
        }
        main.reset();
        ControllerFactory::setInstance(nullptr);
    }

    // A box that runs when the profile's end is posted (a box of some
    // window, over which the controller's windows go) holds the teardown:
    // the controller is deleted and the program ends, or the next profile
    // opens, only once the box has closed, never inside its event loop.
    void teardownWaitsForARunningBox_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("quit") << 0;
        QTest::newRow("switch") << 1;
    }
    void teardownWaitsForARunningBox()
    {
        QFETCH(int, code);
        makeProfile(QStringLiteral("alice"), QString());
        makeProfile(QStringLiteral("bob"), QStringLiteral("bob pw"));
        ScriptedFactory *factory = ScriptedFactory::install(true);
        FakeDesktop desktop;
        ModalDriver driver;
        Seen first;
        logon(driver, first, QStringLiteral("alice"), QStringLiteral("alice pw"));
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), 1, 20000);
        QPointer<ScriptedController> running = factory->made.first();

        // The box's own event loop, as the toolkit runs one.
        RunningBoxes box(&desktop);
        bool aliveInside = false;
        int madeInside = 0;
        int quitsInside = 0;
        box.whileOpen = [&](QEventLoop &loop) {
            emit running->quit(code, QStringLiteral("bob"));
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            aliveInside = !running.isNull();
            madeInside = int(factory->made.size());
            quitsInside = int(quit.size());
            loop.quit();
        };
        Dialogs::information(nullptr, QStringLiteral("Some window"), QStringLiteral("A box"));
        QVERIFY(aliveInside);
        QCOMPARE(madeInside, 1);
        QCOMPARE(quitsInside, 0);
        if (code == 0) {
            QVERIFY(quit.wait(20000));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), 2, 20000);
            QCOMPARE(factory->made.last()->profile, QStringLiteral("bob"));
        }
        QVERIFY(running.isNull());
        QCOMPARE(factory->alivePerCreate, QList<int>(factory->made.size(), 0));
        main.reset();
        ControllerFactory::setInstance(nullptr);
    }

    // Asked from outside to end: at the logon screen the program ends; a
    // running profile ends as File > Exit ends it, once every dialog over it
    // has been cancelled; a switch of profiles under way ends the program
    // instead of opening the next one.
    void askedFromOutside_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("at the logon screen") << "logon";
        QTest::newRow("profile running") << "profile";
        QTest::newRow("dialog over the profile") << "dialog";
        QTest::newRow("box over a dialog over the profile") << "stacked";
        QTest::newRow("switch under way") << "switch";
    }
    void askedFromOutside()
    {
        QFETCH(QString, where);
        makeProfile(QStringLiteral("alice"), QString());
        makeProfile(QStringLiteral("bob"), QStringLiteral("bob pw"));
        ScriptedFactory *factory = ScriptedFactory::install(true);
        FakeDesktop desktop;
        ModalDriver driver;
        TLMMain *started = nullptr;
        Seen first;
        if (where == QLatin1String("logon")) {
            driver.when<CLogonScreen>([&](CLogonScreen *) {
                ++first.shown;
                started->terminate();
            });
        } else {
            logon(driver, first, QStringLiteral("alice"), QStringLiteral("alice pw"));
        }
        auto main = std::make_unique<TLMMain>();
        started = main.get();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        if (where != QLatin1String("logon")) {
            QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), 1, 20000);
            ScriptedController *running = factory->made.first();
            running->switching = where == QLatin1String("switch");
            if (where == QLatin1String("dialog")) {
                QDialog box;
                QTimer::singleShot(0, main.get(), &TLMMain::terminate);
                QCOMPARE(box.exec(), int(QDialog::Rejected));
                QCOMPARE(running->endings, 0);
            } else if (where == QLatin1String("stacked")) {
                // A box over the Options dialog: the one below is
                // cancelled too, or it would hold the end.
                QDialog options;
                QDialog box(&options);
                int boxResult = -1;
                bool optionsHeld = false;
                QTimer::singleShot(0, &options, [&] {
                    QTimer::singleShot(0, main.get(), &TLMMain::terminate);
                    boxResult = box.exec();
                    QTimer::singleShot(5000, &options, [&] {
                        if (options.isVisible()) {
                            optionsHeld = true;
                            options.reject();
                        }
                    });
                });
                QCOMPARE(options.exec(), int(QDialog::Rejected));
                QCOMPARE(boxResult, int(QDialog::Rejected));
                QVERIFY(!optionsHeld);
            } else {
                main->terminate();
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 20000);
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(main->currentController(), nullptr);
        QCOMPARE(first.shown, 1);
        if (where == QLatin1String("logon")) {
            QVERIFY(factory->made.isEmpty());
        } else {
            QCOMPARE(factory->made.size(), 1);
            QVERIFY(factory->made.first().isNull());
        }
        main.reset();
        ControllerFactory::setInstance(nullptr);
    }

    // Asked to end while the start of a profile that opens by itself shows a
    // box: the box is cancelled, the profile ends as on Exit once the start
    // has returned, and what fails afterwards goes to the log, not to a box.
    void endAskedWhileTheStartShowsABox()
    {
        makeProfile(QStringLiteral("alice"), QStringLiteral("stored"));
        writeSettings(QStringLiteral("alice"), true);
        ScriptedFactory *factory = ScriptedFactory::install(true);
        int boxResult = -1;
        int endingsInStart = -1;
        factory->duringInit = [&](ScriptedController *running) {
            QDialog box;
            QTimer::singleShot(0, &box, [] { TLMMain::requestEnd(); });
            boxResult = box.exec();
            QCoreApplication::processEvents();
            endingsInStart = running->endings;
        };
        FakeDesktop desktop;
        auto main = std::make_unique<TLMMain>();
        QCOMPARE(boxResult, int(QDialog::Rejected));
        QCOMPARE(endingsInStart, 0);
        QCOMPARE(factory->made.size(), 1);
        QVERIFY(TLMMain::endRequested());
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(quit.wait(20000));
        QCOMPARE(factory->endings, 1);
        QCOMPARE(main->currentController(), nullptr);

        TLMMain::debugWindow()->sourceBox(DebugHighLevel)->setChecked(true);
        TLMMain::debugWindow()->logView()->clear();
        QVERIFY(QFile::remove(TLMMain::settingsFilePath()));
        QVERIFY(QDir().mkpath(TLMMain::settingsFilePath()));
        main.reset();
        QVERIFY(desktop.calls.isEmpty());
        QVERIFY(TLMMain::debugWindow()->logView()->toPlainText().contains(
            QStringLiteral("Unable to save the settings to %1.").arg(TLMMain::settingsFilePath())));
        // The boxes of the next start-up show again.
        QVERIFY(!TLMMain::endRequested());
        Dialogs::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("shown"));
        QCOMPARE(desktop.calls.size(), 1);
        ControllerFactory::setInstance(nullptr);
    }

    // Before a start-up controller exists, a request to end cancels the box
    // that is open and says that the start is not to go on; a box the start
    // asks for after it is answered without one, as Escape answers it.
    void endAskedBeforeTheStart()
    {
        FakeDesktop desktop;
        QDialog box;
        QTimer::singleShot(0, &box, [] { TLMMain::requestEnd(); });
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QVERIFY(TLMMain::endRequested());
        QCOMPARE(Dialogs::message(nullptr, Dialogs::Icon::Critical, QStringLiteral("Critical error."),
                     QStringLiteral("Skin initialization failed."),
                     { QStringLiteral("Retry"), QStringLiteral("Quit") }, 0, 1),
            1);
        QVERIFY(desktop.calls.isEmpty());
        // The next start-up controller's end clears it.
        auto main = startClosingTheLogonScreen();
        QVERIFY(main);
        main.reset();
        QVERIFY(!TLMMain::endRequested());
        Dialogs::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("shown"));
        QCOMPARE(desktop.calls.size(), 1);
    }

    // A profile that another copy of the program holds is never run twice:
    // a copy that is ending it is waited for (and the wait ends with a
    // request to end), one that runs it refuses with a box naming it, after
    // which the logon screen is there. The other copy is played by a lock of
    // this process.
    void profileHeldByAnotherCopy_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("ending");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("logonScreens");
        QTest::newRow("running, opened by itself") << "auto" << false << "" << false << 1;
        QTest::newRow("running, chosen at the logon screen") << "logon" << false << "" << false << 2;
        QTest::newRow("ending, opened by itself") << "auto" << true << "release" << true << 0;
        QTest::newRow("ending, chosen at the logon screen") << "logon" << true << "release" << true << 1;
        QTest::newRow("ending, asked to end meanwhile") << "auto" << true << "end" << false << 0;
        QTest::newRow("ending beyond the wait") << "auto" << true << "" << false << 1;
    }
    void profileHeldByAnotherCopy()
    {
        QFETCH(QString, route);
        QFETCH(bool, ending);
        QFETCH(QString, meanwhile);
        QFETCH(bool, opens);
        QFETCH(int, logonScreens);
        const bool byItself = route == QLatin1String("auto");
        makeProfile(QStringLiteral("alice"), byItself ? QStringLiteral("stored") : QString());
        writeSettings(QStringLiteral("alice"), byItself);
        ScriptedFactory *factory = ScriptedFactory::install(true);

        auto other = std::make_unique<ProfileLock>(profileDir(QStringLiteral("alice")));
        QCOMPARE(other->tryTake(), ProfileLock::State::Taken);
        if (ending)
            other->markEnding();
        // Long enough for the logon screen to be done and the wait to show.
        const int otherEndsAfter = TLMMain::ProfileWaitShownMs + 500;
        QElapsedTimer waited;
        bool waitShown = false;
        QTimer otherEnds;
        otherEnds.setSingleShot(true);
        otherEnds.setTimerType(Qt::PreciseTimer);
        connect(&otherEnds, &QTimer::timeout, this, [&] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            waitShown = std::any_of(windows.begin(), windows.end(),
                [](QWidget *w) { return qobject_cast<QProgressDialog *>(w) && w->isVisible(); });
            if (meanwhile == QLatin1String("release"))
                other.reset();
            else
                TLMMain::requestEnd();
        });
        if (!meanwhile.isEmpty())
            otherEnds.start(otherEndsAfter);
        factory->duringInit = [&other](ScriptedController *) { QVERIFY(!other); };

        FakeDesktop desktop;
        ModalDriver driver;
        Seen first, second;
        if (byItself) {
            if (logonScreens > 0)
                logon(driver, first);
        } else {
            logon(driver, first, QStringLiteral("alice"), QStringLiteral("alice pw"));
            if (logonScreens > 1)
                logon(driver, second);
        }
        waited.start();
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        if (opens) {
            QTRY_COMPARE_WITH_TIMEOUT(factory->made.size(), 1, 20000);
            QVERIFY(waited.elapsed() >= otherEndsAfter);
            // Now this copy's: the next copy finds it running.
            ProfileLock next(profileDir(QStringLiteral("alice")));
            QCOMPARE(next.tryTake(), ProfileLock::State::Running);
            emit factory->made.first()->quit(0, QString());
        }
        QVERIFY(quit.wait(20000));
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(first.shown + second.shown, logonScreens);
        QCOMPARE(factory->made.size(), opens ? 1 : 0);
        const bool refused = !opens && meanwhile.isEmpty();
        if (refused) {
            QCOMPARE(desktop.calls.size(), 1);
            QCOMPARE(desktop.lastCall().icon, Dialogs::Icon::Warning);
            QCOMPARE(desktop.lastCall().text,
                QStringLiteral("The profile \"alice\" is open in another copy of TLM.\n"
                               "Close it there first, or choose another profile."));
            if (ending)
                QVERIFY(waited.elapsed() >= TLMMain::ProfileWaitMs);
            // The logon screen came after the box, with the profile chosen.
            QCOMPARE((logonScreens > 1 ? second : first).selected, QStringLiteral("alice"));
        } else {
            QVERIFY(desktop.calls.isEmpty());
            QVERIFY(waitShown);
            // Over as soon as the other copy let go or the end was asked.
            QVERIFY(waited.elapsed() < TLMMain::ProfileWaitMs);
        }
        main.reset();
        // Refused by itself, it opens by itself again next time.
        if (byItself && !opens && meanwhile.isEmpty())
            QCOMPARE(setting(QStringLiteral("/tlm/autoOpen")).toBool(), true);
        ControllerFactory::setInstance(nullptr);
    }

    // Change User to a profile that another running copy holds: refused
    // with its name, then the logon screen; the profile left is free again.
    void switchToAProfileHeldElsewhere()
    {
        makeProfile(QStringLiteral("alice"), QStringLiteral("stored"));
        makeProfile(QStringLiteral("bob"), QStringLiteral("bob pw"));
        writeSettings(QStringLiteral("alice"), true);
        ScriptedFactory *factory = ScriptedFactory::install(true);
        ProfileLock other(profileDir(QStringLiteral("bob")));
        QCOMPARE(other.tryTake(), ProfileLock::State::Taken);
        FakeDesktop desktop;
        ModalDriver driver;
        Seen seen;
        logon(driver, seen);
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QCOMPARE(factory->made.size(), 1);
        emit factory->made.first()->quit(1, QStringLiteral("bob"));
        QVERIFY(quit.wait(20000));
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(factory->made.size(), 1);
        QCOMPARE(seen.shown, 1);
        QCOMPARE(desktop.calls.size(), 1);
        QVERIFY(desktop.lastCall().text.startsWith(
            QStringLiteral("The profile \"bob\" is open in another copy")));
        ProfileLock left(profileDir(QStringLiteral("alice")));
        QCOMPARE(left.tryTake(), ProfileLock::State::Taken);
        main.reset();
        ControllerFactory::setInstance(nullptr);
    }

    // A name the toolkit would take for markup shows as it stands.
    void failedStartShowsTheNameLiterally()
    {
        const QString name = QStringLiteral("<b>x</b>");
        ControllerFactory::setInstance(std::make_unique<ScriptedFactory>(false));
        const std::unique_ptr<TLMMain> started = startClosingTheLogonScreen();
        QVERIFY(started);
        TLMMain &main = *started;
        QSignalSpy quit(&main, &TLMMain::quit);
        FakeDesktop desktop;
        QVERIFY(!main.startSession(name, QString()));
        QVERIFY(quit.wait(20000));
        ControllerFactory::setInstance(nullptr);
        QCOMPARE(desktop.calls.size(), 1);
        QTextDocument shown;
        shown.setHtml(desktop.lastCall().text);
        QCOMPARE(shown.toPlainText(), QStringLiteral("The profile \"<b>x</b>\" could not be opened."));
    }

    // The logon screen closed without a profile: the program ends, and what
    // its end still asks opens no box and is answered No.
    void endFromTheLogonScreenOpensNoBox()
    {
        FakeDesktop desktop;
        const std::unique_ptr<TLMMain> main = startClosingTheLogonScreen();
        QVERIFY(main);
        Dialogs::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("A late failure."));
        QVERIFY(!Dialogs::question(nullptr, QStringLiteral("Question"), QStringLiteral("Go on?")));
        QVERIFY(desktop.calls.isEmpty());
    }

    // A switch to a profile with a stored password opens it at once; one
    // without, or an empty name, shows the logon screen with the last
    // profile chosen. Code 0 ends the program.
    void sessionQuit_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opened");
        QTest::newRow("switch, stored password") << 1 << "bob"
                                                 << "bob";
        QTest::newRow("switch, no password") << 1 << "carol"
                                             << "";
        QTest::newRow("switch, missing profile") << 1 << "nobody"
                                                 << "";
        QTest::newRow("switch, empty name") << 1 << ""
                                            << "";
        QTest::newRow("end") << 0 << ""
                             << "";
    }
    void sessionQuit()
    {
        QFETCH(int, code);
        QFETCH(QString, target);
        QFETCH(QString, opened);
        makeProfile(QStringLiteral("alice"), QString());
        makeProfile(QStringLiteral("bob"), QStringLiteral("bob pw"));
        makeProfile(QStringLiteral("carol"), QString());
        writeSettings(QStringLiteral("alice"), false);
        ModalDriver driver;
        Seen first, second;
        logon(driver, first); // the start's own logon screen: closed
        auto main = std::make_unique<TLMMain>();
        QSignalSpy quit(main.get(), &TLMMain::quit);
        QVERIFY(quit.wait(20000));
        QCOMPARE(first.shown, 1);

        CAppConfig::instance().currentProfile.clear();
        if (code == 1)
            logon(driver, second);
        main->sessionQuit(code, target);
        // Nothing happens inside the controller's signal.
        QCOMPARE(quit.count(), 1);
        QCOMPARE(second.shown, 0);
        QVERIFY(quit.wait(20000));
        QVERIFY2(driver.allRan(), qPrintable(driver.waitingFor()));
        QCOMPARE(CAppConfig::instance().currentProfile, opened);
        if (!opened.isEmpty())
            QCOMPARE(CAppConfig::instance().logonPassword, QStringLiteral("bob pw"));
        if (code == 1) {
            QCOMPARE(second.shown, 1);
            QCOMPARE(second.selected, opened.isEmpty() ? QStringLiteral("alice") : opened);
        }
    }
};

QTEST_MAIN(TestTLMMain)
#include "tst_tlmmain.moc"
