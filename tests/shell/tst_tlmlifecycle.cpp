#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "core/ProfileController.h"
#include "tests/e2e/TlmClient.h"
#include "tests/e2e/XDriver.h"
#include "tests/fakes/FailingDisk.h"
#include "tests/fakes/LockedFolder.h"
#include "tests/peers/ProsodyPeer.h"

#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

// The real program's start and end under what a desktop does to it: a
// termination signal while a box is open or while the account signs off, a
// disk that fails at the end, the display going away during the sign-off,
// and a second copy started on the same profile. The profile opens by itself
// on the test tree's Prosody, through a relay that can hold the sign-off.
// The display, xdotool and a private keyring come from the command that runs
// this test (tlm-binary-session.sh).
using namespace XDriver;

namespace
{

// The relay's side that works on its own thread, so that it relays while
// the test waits in blocking calls.
class RelayWorker : public QObject
{
public:
    explicit RelayWorker(quint16 target)
        : m_target(target)
    {
    }

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &RelayWorker::accept);
        return m_server->listen(QHostAddress::LocalHost) ? m_server->serverPort() : 0;
    }

    void hold()
    {
        for (const auto &pair : std::as_const(m_pairs))
            pair->held = true;
    }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        bool held = false;
    };

    static void pass(Pair &pair, QTcpSocket *from, QTcpSocket *to)
    {
        const QByteArray bytes = from->readAll();
        if (!pair.held && to)
            to->write(bytes);
    }

    void accept()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            auto pair = std::make_shared<Pair>();
            pair->client = client;
            pair->server = new QTcpSocket(this);
            // The client is read once the server is there to take it.
            connect(pair->server, &QTcpSocket::connected, this, [pair] {
                connect(pair->client, &QTcpSocket::readyRead, pair->server,
                    [pair] { pass(*pair, pair->client, pair->server); });
                pass(*pair, pair->client, pair->server);
            });
            connect(pair->server, &QTcpSocket::readyRead, this,
                [pair] { pass(*pair, pair->server, pair->client); });
            connect(client, &QTcpSocket::disconnected, this, [pair] {
                if (pair->server)
                    pair->server->disconnectFromHost();
            });
            connect(pair->server, &QTcpSocket::disconnected, this, [pair] {
                if (pair->client)
                    pair->client->disconnectFromHost();
            });
            pair->server->connectToHost(QHostAddress::LocalHost, m_target);
            m_pairs << pair;
        }
    }

    quint16 m_target;
    QTcpServer *m_server = nullptr;
    QList<std::shared_ptr<Pair>> m_pairs;
};

// A TCP relay on 127.0.0.1 to the test's server. hold() silences the
// connections open at that moment both ways: a server that holds the
// sign-off and never answers the end of the stream, until the client gives
// up and closes; later connections pass as before.
class HoldingRelay
{
public:
    explicit HoldingRelay(quint16 target)
        : m_worker(new RelayWorker(target))
    {
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
    }
    ~HoldingRelay()
    {
        m_thread.quit();
        m_thread.wait();
    }

    bool listen()
    {
        QMetaObject::invokeMethod(
            m_worker, [this] { return m_worker->listen(); }, Qt::BlockingQueuedConnection, &m_port);
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    void hold()
    {
        QMetaObject::invokeMethod(
            m_worker, [this] { m_worker->hold(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    RelayWorker *m_worker;
    quint16 m_port = 0;
};

// An X display of the test's own, which it can take away: Xvfb on the first
// free display number, local connections only.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        for (int number = 40; number < 100 && m_name.isEmpty(); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            const QString name = QStringLiteral(":%1").arg(number);
            m_server.start(QStringLiteral("Xvfb"),
                { name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ac") });
            if (!m_server.waitForStarted(Timeout))
                return;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (waitFor(
                    [&] { return QFile::exists(socket) || m_server.state() == QProcess::NotRunning; }, 10000)
                && m_server.state() == QProcess::Running)
                m_name = name;
        }
    }
    ~OwnDisplay() { end(); }

    // Empty when no display could be started.
    const QString &name() const { return m_name; }
    // The display goes, as at the end of a desktop session.
    void end()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(Timeout))
            m_server.kill();
        m_server.waitForFinished(Timeout);
    }

private:
    QProcess m_server;
    QString m_name;
};

// While it lives, the test's own tools (xdotool) work on that display.
class ToolsOnDisplay
{
public:
    explicit ToolsOnDisplay(const QString &display)
        : m_old(qgetenv("DISPLAY"))
    {
        qputenv("DISPLAY", display.toLocal8Bit());
    }
    ~ToolsOnDisplay() { qputenv("DISPLAY", m_old); }

private:
    QByteArray m_old;
};

// A data folder that fails the way a disk fails: made read-only under the
// running program (a read-only view mounted over it) or filled to the last
// block (it lives on a small file system of its own).
class FailingDataDisk
{
public:
    FailingDataDisk(const QString &folder, const QString &kind)
        : m_folder(QFile::encodeName(folder))
    {
        if (kind == QLatin1String("read-only")) {
            m_mounted = ::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) == 0;
            m_ready = m_mounted
                && ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
                    == 0;
        } else {
            const int failure = fillWithFiller(m_folder);
            m_filled = QFile::exists(QFile::decodeName(m_folder + "/filler"));
            m_ready = failure == ENOSPC;
        }
    }
    ~FailingDataDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        if (m_filled)
            ::unlink((m_folder + "/filler").constData());
    }

    bool isReady() const { return m_ready; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    bool m_filled = false;
    bool m_ready = false;
};

void terminateProcess(const TlmClient &copy, int signalNumber = SIGTERM)
{
    QVERIFY(::kill(pid_t(copy.pid()), signalNumber) == 0);
}

// Where the main window has its File menu and its close button (window
// coordinates).
constexpr QPoint FileButton(98, 39);
constexpr QPoint CloseButton(236, 13);

// Ends the program the way named: "sigterm", "exit" (File > Exit) or
// "close" (the main window's close button, which ends the program where
// there is no notification area).
void endProgram(const TlmClient &copy, const QString &main, const QString &how)
{
    if (how == QLatin1String("sigterm")) {
        terminateProcess(copy);
    } else if (how == QLatin1String("close")) {
        QVERIFY(clickAt(main, CloseButton.x(), CloseButton.y()));
    } else {
        QVERIFY(!openPopup(copy.pid(), main, FileButton.x(), FileButton.y()).isEmpty());
        bool ok = false;
        xdotool({ "key", "x" }, &ok);
        QVERIFY(ok);
    }
}

} // namespace

class TestTlmLifecycle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_scratch;
    QString m_data;
    QString m_user;
    ProsodyPeer m_peer;
    std::unique_ptr<HoldingRelay> m_relay;
    // The data folder is a small file system of its own (the super-user).
    bool m_ownDisk = false;

    // Longer than a profile's end may take: its sessions' limit and the
    // saves after it.
    static constexpr int EndLimitMs = ProfileController::LeaveLimitMs + 4000;

    QString profileFolder() const { return m_data + QStringLiteral("/profiles/") + m_user; }
    QString userDat() const { return profileFolder() + QStringLiteral("/user.dat"); }

    std::unique_ptr<TlmClient> copy(const QString &name) const
    {
        auto client = std::make_unique<TlmClient>(name, m_data);
        client->useHomeServer(m_peer.domain, m_relay->port());
        return client;
    }

    // What the settings file keeps for the next start to tell; read from a
    // copy, not from the store's cache of the file.
    QString keptNote(const QString &name) const
    {
        const QString copied = m_scratch.path() + QStringLiteral("/note-") + name + QStringLiteral(".ini");
        QFile::remove(copied);
        if (!QFile::copy(m_data + QStringLiteral("/tlm.ini"), copied))
            return QString();
        return QSettings(copied, QSettings::IniFormat).value(QStringLiteral("/tlm/endingFailure")).toString();
    }

    // The settings keep a note naming the text; the next start shows it in
    // a box over the profile that opens by itself, and forgets it at once.
    void toldAtTheNextStart(const QString &text)
    {
        QVERIFY2(keptNote(QStringLiteral("before")).contains(text),
            qPrintable(keptNote(QStringLiteral("before"))));
        const std::unique_ptr<TlmClient> next = copy(QStringLiteral("told"));
        QVERIFY(next->start());
        const QString box = next->waitWindow(QStringLiteral("Warning"));
        QVERIFY2(!box.isEmpty(), qPrintable(windowTitles(next->pid()) + QLatin1Char('\n') + next->output()));
        QVERIFY2(!next->waitWindow(m_user).isEmpty(), qPrintable(next->output()));
        (void)next->screenshot(box, QStringLiteral("ending-failure-at-next-start.png"));
        QCOMPARE(keptNote(QStringLiteral("after")), QString());
        QVERIFY(pressKey(box, QStringLiteral("Return")));
        QVERIFY(waitGone(QStringLiteral("Warning"), next->pid()));
        terminateProcess(*next);
        QVERIFY2(next->waitForExit(EndLimitMs), qPrintable(next->output()));
    }

    // The place the profile keeps for its main window.
    QPoint savedPlace() const
    {
        CProfile profile;
        return profile.load(userDat()) ? profile.geom.topLeft() : QPoint(-1, -1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
        QVERIFY2(QFileInfo(qEnvironmentVariable("TLM_BINARY")).isExecutable(), "TLM_BINARY is not set");
        m_peer = ProsodyPeer::fromState();
        QVERIFY2(m_peer.isValid(), "the prosody fixture is not running");
        m_relay = std::make_unique<HoldingRelay>(m_peer.port);
        QVERIFY(m_relay->listen());

        QVERIFY(m_scratch.isValid());
        m_data = m_scratch.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(m_data));
        m_ownDisk = geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(m_data).constData(), "tmpfs", 0, "size=32m") == 0;

        m_user = ProsodyPeer::uniqueUser(QStringLiteral("life")).toLower();
        const QString password = QStringLiteral("pass") + m_user.right(6);
        QVERIFY(m_peer.registerUser(m_user, password));

        // The profile, as the logon screen makes it with the password
        // remembered, opens by itself.
        CAppConfig::instance().strProfilesDir = m_data + QStringLiteral("/profiles");
        QVERIFY(QDir().mkpath(CAppConfig::instance().strProfilesDir));
        Endpoints::setOverride(Endpoints::Key::HomeDomain, m_peer.domain);
        QVERIFY(createProfile(m_user));
        CProfile profile;
        profile.account.name = QStringLiteral("Default");
        profile.account.username = m_user;
        profile.account.password = password;
        profile.account.host = m_peer.domain;
        profile.account.port = m_relay->port();
        QString reason;
        QVERIFY2(profile.save(profileFilePath(m_user), &reason), qPrintable(reason));
        QSettings settings(m_data + QStringLiteral("/tlm.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("/tlm/lastProfile"), m_user);
        settings.setValue(QStringLiteral("/tlm/autoOpen"), true);
    }

    void cleanupTestCase()
    {
        if (m_ownDisk)
            ::umount2(QFile::encodeName(m_data).constData(), MNT_DETACH);
    }

    // A termination signal while the start of the profile shows a box (its
    // folder read-only, so that its first save fails) ends the program as
    // Exit does, not by the signal.
    void endsAsExitDuringTheStartBox()
    {
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("readonly"));
        {
            LockedFolder locked(profileFolder());
            QVERIFY2(locked.isLocked(), qPrintable(locked.reason()));
            QVERIFY(first->start());
            const QString box = first->waitWindow(CAppConfig::shortProductName() + QStringLiteral(": Error"));
            QVERIFY2(!box.isEmpty(), qPrintable(first->output()));
            terminateProcess(*first);
            QVERIFY2(first->waitForExit(EndLimitMs), qPrintable(first->output()));
        }
    }

    // With the disk failing at the end, a termination signal, File > Exit or
    // the window's close button still ends the program within the sign-off's
    // limit: no box holds it, and each failed save is told on standard
    // error.
    void endsWithinTheLimitOnAFailingDisk_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("told");
        const QStringList readOnly { "Unable to save the profile", "Unable to save the settings to",
            "Unable to save the proxy settings to" };
        // What the end gives up (the profile's lock) makes room for the
        // small files after it: only the profile's save fails for sure.
        const QStringList full { "Unable to save the profile" };
        for (const char *how : { "sigterm", "exit", "close" }) {
            QTest::addRow("read-only, %s", how) << "read-only" << how << readOnly;
            QTest::addRow("full, %s", how) << "full" << how << full;
        }
    }
    void endsWithinTheLimitOnAFailingDisk()
    {
        QFETCH(QString, disk);
        QFETCH(QString, how);
        QFETCH(QStringList, told);
        if (!m_ownDisk)
            QSKIP("the data folder needs a file system of its own (the super-user)");
        const std::unique_ptr<TlmClient> first = copy(disk + QLatin1Char('-') + how);
        QVERIFY(first->start());
        const QString main = first->waitWindow(m_user);
        QVERIFY2(!main.isEmpty(), qPrintable(first->output()));
        m_relay->hold();
        {
            FailingDataDisk failing(m_data, disk);
            QVERIFY(failing.isReady());
            endProgram(*first, main, how);
            QVERIFY2(first->waitForExit(EndLimitMs),
                qPrintable(windowTitles(first->pid()) + QLatin1Char('\n') + first->output()));
        }
        const QString output = first->output();
        for (const QString &text : told)
            QVERIFY2(output.contains(text), qPrintable(text + QStringLiteral(" missing: ") + output));
        // What the settings could keep of it is told at the next start.
        if (QSettings(m_data + QStringLiteral("/tlm.ini"), QSettings::IniFormat)
                .contains(QStringLiteral("/tlm/endingFailure")))
            toldAtTheNextStart(QStringLiteral("Unable to save the profile"));
        // What could not be saved is as it was: the next start opens the
        // profile by itself again.
        const QString settings = m_scratch.path() + QStringLiteral("/settings-") + disk + QLatin1Char('-')
            + how + QStringLiteral(".ini");
        QVERIFY(QFile::copy(m_data + QStringLiteral("/tlm.ini"), settings));
        const QSettings kept(settings, QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("/tlm/lastProfile")).toString(), m_user);
        QCOMPARE(kept.value(QStringLiteral("/tlm/autoOpen")).toBool(), true);
        CProfile profile;
        QVERIFY(profile.load(userDat()));
        QCOMPARE(profile.account.username, m_user);
    }

    // A save that fails once the windows have gone (the proxy settings'
    // file cannot be replaced) holds no end: the program ends at once, and
    // the next start tells what was not saved, once.
    void failureAtTheEndIsToldAtTheNextStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("File > Exit") << "exit";
        QTest::newRow("closing the window") << "close";
        QTest::newRow("SIGTERM") << "sigterm";
    }
    void failureAtTheEndIsToldAtTheNextStart()
    {
        QFETCH(QString, how);
        const QString config = m_data + QStringLiteral("/config.dat");
        QVERIFY(!QFileInfo::exists(config) || QFile::remove(config));
        QVERIFY(QDir().mkpath(config));
        auto removed = qScopeGuard([&] { QDir(config).removeRecursively(); });
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("config-") + how);
        QVERIFY(first->start());
        const QString main = first->waitWindow(m_user);
        QVERIFY2(!main.isEmpty(), qPrintable(first->output()));
        endProgram(*first, main, how);
        QVERIFY2(first->waitForExit(EndLimitMs),
            qPrintable(windowTitles(first->pid()) + QLatin1Char('\n') + first->output()));
        QVERIFY2(
            first->output().contains(QStringLiteral("Unable to save the proxy settings to %1").arg(config)),
            qPrintable(first->output()));
        removed.dismiss();
        QVERIFY(QDir(config).removeRecursively());
        toldAtTheNextStart(QStringLiteral("Unable to save the proxy settings to %1").arg(config));
    }

    // An empty lock file, as a copy that died while making it leaves it,
    // names no running copy: the profile opens at once, with no wait and no
    // refusal.
    void emptyLockFileDoesNotLockTheProfileOut()
    {
        QFile lock(profileFolder() + QStringLiteral("/tlm.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.close();
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("empty-lock"));
        QVERIFY(first->start());
        const QString main
            = first->waitWindow(m_user, { QStringLiteral("Please wait"), QStringLiteral("Warning") });
        QVERIFY2(
            !main.isEmpty(), qPrintable(windowTitles(first->pid()) + QLatin1Char('\n') + first->output()));
        QVERIFY2(!first->output().contains(QStringLiteral("open in another running copy")),
            qPrintable(first->output()));
        terminateProcess(*first);
        QVERIFY2(first->waitForExit(EndLimitMs), qPrintable(first->output()));
    }

    // The display going away during the sign-off (a desktop logout) ends the
    // program before its end is over: what this run changed is saved by then.
    void savedWhenTheDisplayGoesDuringTheSignOff()
    {
        OwnDisplay display;
        QVERIFY2(!display.name().isEmpty(), "no Xvfb display could be started");
        const ToolsOnDisplay tools(display.name());
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("display"));
        first->setEnv(QStringLiteral("DISPLAY"), display.name());
        QVERIFY(first->start());
        const QString main = first->waitWindow(m_user);
        QVERIFY2(!main.isEmpty(), qPrintable(first->output()));
        const QPoint moved(301, 203);
        QVERIFY(savedPlace() != moved);
        QVERIFY(moveWindow(main, moved.x(), moved.y()));
        m_relay->hold();
        terminateProcess(*first);
        QVERIFY(waitGone(m_user, first->pid()));
        display.end();
        // It ends by itself, the way the toolkit ends it without a display.
        QVERIFY(waitFor([&] { return !first->isRunning(); }, EndLimitMs));
        QCOMPARE(savedPlace(), moved);
    }

    // A copy started while another ends the same profile waits for it and
    // only then opens the profile; what it changes is what stays.
    void secondCopyWaitsForTheEndingFirst()
    {
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("first"));
        QVERIFY(first->start());
        QVERIFY2(!first->waitWindow(m_user).isEmpty(), qPrintable(first->output()));
        m_relay->hold();
        terminateProcess(*first);
        QVERIFY(first->waitGone(m_user));

        const std::unique_ptr<TlmClient> second = copy(QStringLiteral("second"));
        QVERIFY(second->start());
        const QString wait = second->waitWindow(QStringLiteral("Please wait"));
        QVERIFY2(!wait.isEmpty(), qPrintable(second->output()));
        // For a person to look at; the window may be gone by then.
        (void)second->screenshot(wait, QStringLiteral("profile-wait.png"));
        const QString main = second->waitWindow(m_user);
        QVERIFY2(!main.isEmpty(), qPrintable(second->output()));
        // The first had saved and gone before the second read the profile.
        QVERIFY2(!first->isRunning() || first->waitForExit(0), "the profile opened in two copies at once");
        QVERIFY(first->waitForExit(0));

        const QPoint moved(207, 131);
        QVERIFY(moveWindow(main, moved.x(), moved.y()));
        terminateProcess(*second);
        QVERIFY2(second->waitForExit(EndLimitMs), qPrintable(second->output()));
        QCOMPARE(savedPlace(), moved);
    }

    // A copy started on a profile that another copy runs is refused with a
    // message naming it, and its logon screen stays usable; the first runs
    // on.
    void secondCopyOfARunningProfileIsRefused()
    {
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("running"));
        QVERIFY(first->start());
        const QString main = first->waitWindow(m_user);
        QVERIFY2(!main.isEmpty(), qPrintable(first->output()));

        const std::unique_ptr<TlmClient> second = copy(QStringLiteral("refused"));
        QVERIFY(second->start());
        const QString box = second->waitWindow(QStringLiteral("Warning"));
        QVERIFY2(!box.isEmpty(), qPrintable(second->output()));
        // Written before the box opens, yet read from the pipe after it may show.
        QVERIFY2(second->waitForOutput(
                     QStringLiteral("the profile \"%1\" is open in another running copy").arg(m_user), 10000),
            qPrintable(second->output()));
        QVERIFY(windows(m_user, second->pid()).isEmpty());
        (void)second->screenshot(box, QStringLiteral("profile-refused.png"));
        QVERIFY(pressKey(box, QStringLiteral("Return")));
        const QString logon = second->waitWindow(QStringLiteral("Tessaline Messenger"));
        QVERIFY2(!logon.isEmpty(), qPrintable(second->output()));
        QVERIFY(pressKey(logon, QStringLiteral("Escape")));
        QVERIFY2(second->waitForExit(Timeout), qPrintable(second->output()));

        QVERIFY(first->isRunning());
        terminateProcess(*first);
        QVERIFY2(first->waitForExit(EndLimitMs), qPrintable(first->output()));
    }

    // A second termination signal while the first one's sign-off waits ends
    // the program normally, the profile saved, never by the signal.
    void secondSignalDuringTheSignOff()
    {
        const std::unique_ptr<TlmClient> first = copy(QStringLiteral("twice"));
        QVERIFY(first->start());
        const QString main = first->waitWindow(m_user);
        QVERIFY2(!main.isEmpty(), qPrintable(first->output()));
        const QPoint moved(233, 149);
        QVERIFY(moveWindow(main, moved.x(), moved.y()));
        m_relay->hold();
        terminateProcess(*first);
        QVERIFY(first->waitGone(m_user));
        terminateProcess(*first);
        QVERIFY2(first->waitForExit(EndLimitMs), qPrintable(first->output()));
        QCOMPARE(savedPlace(), moved);
    }
};

QTEST_MAIN(TestTlmLifecycle)
#include "tst_tlmlifecycle.moc"
