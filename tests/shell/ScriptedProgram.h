#pragma once

// The real program (TLM_BINARY) against the scripted Jabber server, on the
// test's X display: one copy started with the environment of a local set-up,
// a profile that opens by itself and signs on, and the server's side of that
// sign-on.

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "jabber/types/CJabRoster.h"
#include "tests/e2e/XDriver.h"
#include "tests/fakes/FakeJabberServer.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

// The program under test, started with the environment given; what it
// printed is kept for failure messages, and it is killed when a check fails
// before it ended.
class RunningProgram
{
public:
    explicit RunningProgram(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(qEnvironmentVariable("TLM_BINARY"), QStringList());
    }
    ~RunningProgram() { kill(); }
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    bool started() { return m_process.waitForStarted(XDriver::Timeout); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    const QString &output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }
    // As the desktop ends a program at a logout or a shutdown.
    bool terminate() { return ::kill(pid_t(m_process.processId()), SIGTERM) == 0; }
    // Waits with the event loop running, so that a scripted server in the
    // test's process answers meanwhile.
    bool waitEnded(int timeoutMs)
    {
        return XDriver::waitFor([this] { return !running(); }, timeoutMs);
    }
    // SIGKILL, as a crash, an OOM kill or a power cut ends it: nothing of
    // the program's own end runs.
    bool kill()
    {
        if (!running())
            return true;
        m_process.kill();
        return m_process.waitForFinished(XDriver::Timeout) && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    QString m_output;
};

namespace ScriptedProgram
{

// A test's own data folder, below a scratch folder made for it; a check
// that fails here fails the test before it starts the program.
inline void prepareRun(std::unique_ptr<QTemporaryDir> &scratch, QString &dataDir)
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through tlm-binary-session.sh (no display)");
    QVERIFY2(QFileInfo(qEnvironmentVariable("TLM_BINARY")).isExecutable(), "TLM_BINARY");
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    dataDir = scratch->path() + QStringLiteral("/data");
}

// The account's domain on the scripted server.
inline QString homeDomain()
{
    return QStringLiteral("home.test");
}

// The program's environment: its data folder, the server on 127.0.0.1 at
// that port, and the web services at a port where they fail at once.
inline QProcessEnvironment environment(const QString &dataDir, quint16 port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TLM_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("TLM_SERVER_HOST"), FakeJabberServer::host());
    env.insert(QStringLiteral("TLM_SERVER_PORT"), QString::number(port));
    env.insert(QStringLiteral("TLM_HOME_DOMAIN"), homeDomain());
    env.insert(QStringLiteral("TLM_WEB_BASE"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

// A profile in that data folder that opens by itself at the start and
// signs on to the server at that port, with bob@home.test in its roster;
// a profile already there keeps what adjust does not change.
inline bool makeAutoOpenProfile(const QString &dataDir, const QString &user, quint16 port,
    const std::function<void(CProfile &)> &adjust = {})
{
    CAppConfig &config = CAppConfig::instance();
    config.strDataDir = dataDir;
    config.strProfilesDir = dataDir + QStringLiteral("/profiles");
    if (!QDir().mkpath(config.strProfilesDir) || !createProfile(user))
        return false;
    Endpoints::setOverride(Endpoints::Key::ServerHost, FakeJabberServer::host());
    Endpoints::setOverride(Endpoints::Key::ServerPort, QString::number(port));
    Endpoints::setOverride(Endpoints::Key::HomeDomain, homeDomain());
    const QString userDat = profileFilePath(user);
    CProfile profile;
    if (QFile::exists(userDat) && !profile.load(userDat))
        return false;
    profile.account.username = user;
    profile.account.resource = QStringLiteral("Home");
    profile.account.host = FakeJabberServer::host();
    profile.account.port = port;
    profile.account.password = QStringLiteral("pw");
    // The scripted server is pre-1.0 and unencrypted.
    profile.account.plain = true;
    profile.options.bPopupMsgs = false;
    if (profile.account.roster.isEmpty()) {
        auto bob = std::make_unique<CJabRosterEntry>();
        bob->jid = QStringLiteral("bob@home.test");
        bob->name = QStringLiteral("Bob");
        bob->subscription = QStringLiteral("both");
        profile.account.roster.append(std::move(bob));
    }
    if (adjust)
        adjust(profile);
    if (!profile.save(userDat))
        return false;
    QSettings settings(dataDir + QStringLiteral("/tlm.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/tlm/lastProfile"), user);
    settings.setValue(QStringLiteral("/tlm/autoOpen"), true);
    settings.sync();
    return settings.status() == QSettings::NoError && canAutoOpen(user);
}

// The server's side of the program's sign-on: the login, the roster with
// Bob, the own presence and Bob's.
inline void scriptSignOn(FakeJabberServer &server, const QString &user)
{
    const QByteArray own = user.toUtf8() + "@home.test/Home";
    server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
    server.expect(QStringLiteral("iq"))
        .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'><item jid='bob@home.test' "
              "name='Bob' subscription='both'/></query></iq>");
    server.expect(QStringLiteral("presence"))
        .send("<presence from='" + own + "' to='" + own + "'/><presence from='bob@home.test/Home'/>");
}

// Chat lines from Bob, numbered from 0: "PREFIX 0", "PREFIX 1", ...
inline QByteArray chatLines(const char *prefix, int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "<message from='bob@home.test/Home' type='chat'><body>" + QByteArray(prefix) + ' '
            + QByteArray::number(i) + "</body></message>";
    return lines;
}

} // namespace ScriptedProgram
