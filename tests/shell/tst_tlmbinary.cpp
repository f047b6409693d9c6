#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "jabber/CProtocol.h"
#include "tests/e2e/XDriver.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/peers/ProsodyPeer.h"

#include <QImage>
#include <QProcess>
#include <QSettings>

#include <csignal>
#include <sys/types.h>

// The real program on a private X display, driven like a user would drive
// it: it starts with an empty data folder, shows the logon screen, makes a
// profile whose account it registers on the test tree's Prosody, and quits.
// The display, xdotool and a private keyring come from the command that
// runs this test (tlm-binary-session.sh).
using namespace XDriver;

class TestTlmBinary : public QObject
{
    Q_OBJECT
    // The first case's data folder and profile, which later cases open.
    QTemporaryDir m_scratch;
    QString m_data;
    QString m_user;
    ProsodyPeer m_peer;
    QString m_webBase;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TLM_DATA_DIR"), m_data);
        env.insert(QStringLiteral("TLM_SERVER_HOST"), m_peer.domain);
        env.insert(QStringLiteral("TLM_SERVER_PORT"), QString::number(m_peer.port));
        env.insert(QStringLiteral("TLM_HOME_DOMAIN"), m_peer.domain);
        env.insert(QStringLiteral("TLM_WEB_BASE"), m_webBase);
        return env;
    }

private slots:
    void createsAProfileOnTheLocalServer()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
        const QString binary = qEnvironmentVariable("TLM_BINARY");
        QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable(binary));
        m_peer = ProsodyPeer::fromState();
        const ProsodyPeer &peer = m_peer;
        QVERIFY2(peer.isValid(), "the prosody fixture is not running");
        FakeWebService web;
        QVERIFY(web.listen());
        m_webBase = web.baseUrl();

        QVERIFY(m_scratch.isValid());
        m_data = m_scratch.path() + QStringLiteral("/data");
        const QString &data = m_data;
        m_user = ProsodyPeer::uniqueUser(QStringLiteral("first")).toLower();
        const QString &user = m_user;
        const QString password = QStringLiteral("pass") + user.right(6);

        QProcess tlm;
        tlm.setProcessEnvironment(environment());
        tlm.setProcessChannelMode(QProcess::MergedChannels);
        tlm.start(binary, QStringList());
        QVERIFY(tlm.waitForStarted(Timeout));
        const auto output = [&tlm] { return QString::fromLocal8Bit(tlm.readAll()); };
        QString log;
        const auto stopOnFailure = qScopeGuard([&tlm] {
            if (tlm.state() != QProcess::NotRunning) {
                tlm.kill();
                tlm.waitForFinished(Timeout);
            }
        });

        // The logon screen of a first start: only the two fixed entries.
        const QString logon = waitWindow(QStringLiteral("Tessaline Messenger"));
        QVERIFY2(!logon.isEmpty(), "no logon screen");
        const QImage logonShot = screenshot(logon, QStringLiteral("logon-screen.png"));
        QCOMPARE(logonShot.size(), QSize(292, 200));
        QVERIFY(colourCount(logonShot) > 20);

        // The proxy settings and the password reminder open from here and
        // close with Escape.
        QVERIFY(clickAt(logon, 254 + 14, 164 + 12));
        const QString proxy = waitWindow(QStringLiteral("Fire Wall"));
        QVERIFY2(!proxy.isEmpty(), "no proxy dialog");
        QCOMPARE(screenshot(proxy, QStringLiteral("proxy-dialog.png")).size(), QSize(600, 400));
        QVERIFY(pressKey(proxy, QStringLiteral("Escape")));
        QVERIFY(clickAt(logon, 199 + 40, 130 + 8));
        const QString reminder = waitWindow(QStringLiteral("Retrieve Password"));
        QVERIFY2(!reminder.isEmpty(), "no password reminder");
        screenshot(reminder, QStringLiteral("password-reminder.png"));
        QVERIFY(pressKey(reminder, QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(
            xdotool({ "search", "--onlyvisible", "--name", "^Retrieve Password$" }).isEmpty(), Timeout);

        // Remembered, so the password goes to the keyring; then "Sign in" on
        // "Create A New Account" opens the new-profile screen in register mode.
        QVERIFY(clickAt(logon, 74 + 8, 127 + 10));
        QVERIFY(clickAt(logon, 162 + 40, 164 + 12));
        const QString create = waitWindow(QStringLiteral("New profile"));
        QVERIFY2(!create.isEmpty(), "no new-profile screen");
        const QImage createShot = screenshot(create, QStringLiteral("new-profile-screen.png"));
        QCOMPARE(createShot.size(), QSize(272, 280));
        QVERIFY(colourCount(createShot) > 20);

        QVERIFY(typeInto(create, 150, 70, user));
        QVERIFY(typeInto(create, 150, 112, password));
        QVERIFY(typeInto(create, 150, 154, password));
        QVERIFY(typeInto(create, 150, 196, QStringLiteral("first@example.org")));
        screenshot(create, QStringLiteral("new-profile-filled.png"));
        QVERIFY(clickAt(create, 84 + 40, 244 + 12));

        const QString success = waitWindow(QStringLiteral("Success"));
        QVERIFY2(!success.isEmpty(), qPrintable(log += output()));
        QVERIFY(pressKey(success, QStringLiteral("Return")));
        // The notice of the registration reaches the web service meanwhile.
        const auto registered = [&web] {
            const QList<FakeWebService::Request> requests = web.requests();
            return std::any_of(requests.begin(), requests.end(),
                [](const FakeWebService::Request &r) { return r.script == "registration.php"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(registered(), Timeout);

        // The new profile is chosen with its password: signing in opens the
        // main window, whose caption becomes the user's name once the
        // account is online.
        QVERIFY(clickAt(logon, 162 + 40, 164 + 12));
        const QString main = waitWindow(user);
        QVERIFY2(!main.isEmpty(), qPrintable(log += output()));
        const QImage mainShot = screenshot(main, QStringLiteral("main-window.png"));
        QVERIFY(mainShot.width() >= 150 && mainShot.height() >= 300);
        QVERIFY(colourCount(mainShot) > 20);

        // Without a notification area, its close button ends the program.
        QVERIFY(clickAt(main, 228 + 8, 5 + 8));
        QVERIFY(tlm.waitForFinished(Timeout));
        QCOMPARE(tlm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tlm.exitCode(), 0);

        // Files.
        const QString folder = data + QStringLiteral("/profiles/") + user;
        QVERIFY(QFileInfo(folder + QStringLiteral("/user.dat")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/history")).isDir());
        QVERIFY(QFileInfo(data + QStringLiteral("/config.dat")).isFile());
        QFile userDat(folder + QStringLiteral("/user.dat"));
        QVERIFY(userDat.open(QIODevice::ReadOnly));
        QVERIFY(!userDat.readAll().contains(password.toUtf8()));

        // Settings keys.
        const QSettings settings(data + QStringLiteral("/tlm.ini"), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("/tlm/lastProfile")).toString(), user);
        QCOMPARE(settings.value(QStringLiteral("/tlm/autoOpen")).toBool(), true);

        // The profile's account and its password in the keyring.
        CAppConfig::instance().strProfilesDir = data + QStringLiteral("/profiles");
        Endpoints::setOverride(Endpoints::Key::HomeDomain, peer.domain);
        QString stored;
        QCOMPARE(CCredentialStore::instance().read(
                     CCredentialStore::entryKey(
                         CProfile::credentialScope(profileDir(user)), QStringLiteral("jabber")),
                     stored),
            CCredentialStore::Result::Ok);
        QCOMPARE(stored, password);
        CProfile profile;
        QVERIFY(profile.load(profileFilePath(user)));
        QCOMPARE(profile.account.name, QStringLiteral("Default"));
        QCOMPARE(profile.account.username, user);
        QCOMPARE(profile.account.host, peer.domain);
        QCOMPARE(profile.account.port, int(peer.port));
        QCOMPARE(profile.account.password, password);
        // The next start opens it without the logon screen.
        Endpoints::setOverride(Endpoints::Key::ServerHost, peer.domain);
        Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(peer.port));
        QVERIFY(canAutoOpen(user));

        // The web service heard of the registration once, without the password.
        int registrations = 0;
        for (const FakeWebService::Request &r : web.requests()) {
            if (r.script != "registration.php")
                continue;
            ++registrations;
            QCOMPARE(r.value("login"), user.toUtf8());
            QCOMPARE(r.value("email"), QByteArray("first@example.org"));
            QVERIFY(!r.raw.contains(password.toUtf8()));
        }
        QCOMPARE(registrations, 1);

        // The account exists on the server.
        CProtocol protocol;
        protocol.setServer(peer.domain, peer.port);
        protocol.setUser(user, password, QStringLiteral("check"));
        protocol.login(MSTATUS::Online, QString(), 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(protocol.isLoggedIn(), Timeout);
        protocol.close(false);
    }

    // Asked from outside to end (shutdown, logout, the terminal's keys), the
    // program ends as File > Exit ends it: the profile saved, the account
    // signed off, a normal exit.
    void endsAsExitWhenAskedFromOutside_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void endsAsExitWhenAskedFromOutside()
    {
        QFETCH(int, signalNumber);
        QVERIFY2(!m_user.isEmpty(), "the profile of the first case is missing");
        const QString userDat = m_data + QStringLiteral("/profiles/") + m_user + QStringLiteral("/user.dat");
        const QDateTime savedBefore = QFileInfo(userDat).lastModified();
        QVERIFY(savedBefore.isValid());

        QProcess tlm;
        tlm.setProcessEnvironment(environment());
        tlm.setProcessChannelMode(QProcess::MergedChannels);
        tlm.start(qEnvironmentVariable("TLM_BINARY"), QStringList());
        QVERIFY(tlm.waitForStarted(Timeout));
        const auto stopOnFailure = qScopeGuard([&tlm] {
            if (tlm.state() != QProcess::NotRunning) {
                tlm.kill();
                tlm.waitForFinished(Timeout);
            }
        });
        // The profile opens by itself; the caption is the user's name once
        // the account is online.
        QVERIFY2(!waitWindow(m_user).isEmpty(), qPrintable(QString::fromLocal8Bit(tlm.readAll())));
        QVERIFY(::kill(pid_t(tlm.processId()), signalNumber) == 0);
        QVERIFY(tlm.waitForFinished(Timeout));
        QCOMPARE(tlm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tlm.exitCode(), 0);
        QVERIFY(QFileInfo(userDat).lastModified() > savedBefore);
        CProfile profile;
        QVERIFY(profile.load(userDat));
        QCOMPARE(profile.account.username, m_user);
    }
};

QTEST_MAIN(TestTlmBinary)
#include "tst_tlmbinary.moc"
