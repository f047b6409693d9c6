#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "jabber/CProtocol.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/peers/ProsodyPeer.h"

#include <QImage>
#include <QProcess>
#include <QSettings>

// The real program on a private X display, driven like a user would drive
// it: it starts with an empty data folder, shows the logon screen, makes a
// profile whose account it registers on the test tree's Prosody, and quits.
// The display, xdotool and a private keyring come from the command that
// runs this test (tlm-binary-session.sh).
namespace
{

constexpr int Timeout = 30000;

// Runs a tool to its end; its standard output, trimmed.
QString run(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done
        = p.waitForFinished(Timeout) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &args, bool *ok = nullptr)
{
    return run(QStringLiteral("xdotool"), args, ok);
}

// The visible window of that exact title, waited for; empty when none came.
QString waitWindow(const QString &title, const QString &other = QString())
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Timeout) {
        const QStringList ids = xdotool({ "search", "--onlyvisible", "--name", "^" + title + "$" })
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (id != other)
                return id;
        }
        QTest::qWait(50);
    }
    return QString();
}

bool clickAt(const QString &window, int x, int y)
{
    bool ok = false;
    xdotool(
        { "mousemove", "--sync", "--window", window, QString::number(x), QString::number(y), "click", "1" },
        &ok);
    return ok;
}

bool typeInto(const QString &window, int x, int y, const QString &text)
{
    bool ok = false;
    if (!clickAt(window, x, y))
        return false;
    xdotool({ "type", "--delay", "10", text }, &ok);
    return ok;
}

bool pressKey(const QString &window, const QString &key)
{
    bool ok = false;
    xdotool({ "windowfocus", "--sync", window }, &ok);
    if (ok)
        xdotool({ "key", key }, &ok);
    return ok;
}

// A picture of one window, saved for a person to look at.
QImage screenshot(const QString &window, const QString &file)
{
    const QString dir = qEnvironmentVariable("TLM_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + file;
    QFile::remove(path);
    run(QStringLiteral("import"), { "-window", window, path });
    return QImage(path);
}

// Not one flat colour: the window painted something.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

class TestTlmBinary : public QObject
{
    Q_OBJECT
private slots:
    void createsAProfileOnTheLocalServer()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
        const QString binary = qEnvironmentVariable("TLM_BINARY");
        QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable(binary));
        const ProsodyPeer peer = ProsodyPeer::fromState();
        QVERIFY2(peer.isValid(), "the prosody fixture is not running");
        FakeWebService web;
        QVERIFY(web.listen());

        QTemporaryDir scratch;
        const QString data = scratch.path() + QStringLiteral("/data");
        const QString user = ProsodyPeer::uniqueUser(QStringLiteral("first")).toLower();
        const QString password = QStringLiteral("pass") + user.right(6);

        QProcess tlm;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TLM_DATA_DIR"), data);
        env.insert(QStringLiteral("TLM_SERVER_HOST"), peer.domain);
        env.insert(QStringLiteral("TLM_SERVER_PORT"), QString::number(peer.port));
        env.insert(QStringLiteral("TLM_HOME_DOMAIN"), peer.domain);
        env.insert(QStringLiteral("TLM_WEB_BASE"), web.baseUrl());
        tlm.setProcessEnvironment(env);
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

        // The new profile is chosen with its password: signing in starts the
        // profile's controller, which stops while the program has no main
        // window; the start-up says so and the program ends.
        QVERIFY(clickAt(logon, 162 + 40, 164 + 12));
        QTRY_VERIFY_WITH_TIMEOUT((log += output()).contains(QStringLiteral("no main window")), Timeout);
        const QString failed = waitWindow(QStringLiteral("Error"));
        QVERIFY2(!failed.isEmpty(), "no message that the profile was not opened");
        screenshot(failed, QStringLiteral("profile-not-opened.png"));
        QVERIFY(pressKey(failed, QStringLiteral("Return")));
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
};

QTEST_MAIN(TestTlmBinary)
#include "tst_tlmbinary.moc"
