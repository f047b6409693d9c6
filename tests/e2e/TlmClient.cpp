/*
 * Runs a copy of the program and works its logon and new-profile windows with clicks and keys at
 * fixed points. Settings made with setEnv() or useHomeServer() must come before start(), which
 * hands the environment over at launch. registerProfile(), chooseLastProfile() and signIn() share
 * the logon window's id in m_logon, and start() clears it. Steps that can fail return false with a
 * reason in why, often with the program's own output added to it.
 */
#include "tests/e2e/TlmClient.h"

#include "tests/e2e/XDriver.h"

#include <QProcessEnvironment>

using namespace XDriver;

namespace
{

// Where the logon screen and the new-profile screen of the default skin
// have their controls (window coordinates).
constexpr QPoint Profiles(170, 70);
constexpr QPoint Password(172, 112);
constexpr QPoint RememberPassword(82, 137);
constexpr QPoint SignIn(202, 176);
// From here on the points belong to the new-profile window, those above to the logon window. If
// the skin moves a control, its point must follow.
constexpr QPoint NewLogin(150, 70);
constexpr QPoint NewPassword(150, 112);
constexpr QPoint NewConfirm(150, 154);
constexpr QPoint NewEmail(150, 196);
constexpr QPoint NewOk(124, 256);

// TwoUsers.cpp holds the same title in a constant of its own; the two must change together.
const QString LogonTitle = QStringLiteral("Tessaline Messenger");

// Returns false in every case, so a caller can give the reason and leave in one statement. A null
// why is accepted and the text dropped.
bool failWith(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

TlmClient::TlmClient(const QString &name, const QString &dataDir)
    : m_name(name)
    , m_dataDir(dataDir)
{
    // output() reads the standard output channel, so errors are merged into it to be seen at all.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

TlmClient::~TlmClient()
{
    // Keeps a copy from outliving a test that returned early; it does nothing when the program has
    // already ended.
    kill();
}

bool TlmClient::start()
{
    // Starts from the test's own environment, which carries the display. Later inserts win, so an
    // entry in m_env can replace even the data folder set here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TLM_DATA_DIR"), m_dataDir);
    for (auto it = m_env.cbegin(); it != m_env.cend(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    // A second start() must not find text or a window id left from the run before.
    m_output.clear();
    m_logon.clear();
    m_process.start(qEnvironmentVariable("TLM_BINARY"), QStringList());
    return m_process.waitForStarted(Timeout);
}

bool TlmClient::waitForExit(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so it is asked only
    // while the program runs.
    if (isRunning() && !m_process.waitForFinished(timeoutMs))
        return false;
    output();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void TlmClient::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(Timeout);
}

QString TlmClient::output()
{
    // readAll() takes the text out of the process, so it has to be kept here for later searches.
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}

bool TlmClient::waitForOutput(const QString &text, int timeoutMs)
{
    // Each try reads what is new and searches everything since start(), so text printed before
    // this call counts too.
    return XDriver::waitFor([&] { return output().contains(text); }, timeoutMs);
}

QString TlmClient::waitWindow(const QString &title, const QStringList &others) const
{
    return XDriver::waitWindow(title, pid(), others);
}

bool TlmClient::waitGone(const QString &title) const
{
    return XDriver::waitGone(title, pid());
}

QImage TlmClient::screenshot(const QString &window, const QString &file) const
{
    return XDriver::screenshot(window, m_name + QLatin1Char('-') + file);
}

bool TlmClient::registerProfile(
    const QString &user, const QString &password, const QString &email, QString *why)
{
    // Looks the window up afresh instead of using findLogon(), so an id kept from before is
    // replaced.
    m_logon = waitWindow(LogonTitle);
    if (m_logon.isEmpty())
        return failWith(why, m_name + QStringLiteral(": no logon screen; ") + output());
    screenshot(m_logon, QStringLiteral("logon-screen.png"));

    // Remembered, so the password goes to the keyring; "Sign in" on the
    // first start's "Create A New Account" opens the new-profile screen.
    if (!clickAt(m_logon, RememberPassword.x(), RememberPassword.y())
        || !clickAt(m_logon, SignIn.x(), SignIn.y()))
        return failWith(why, m_name + QStringLiteral(": the logon screen took no clicks"));
    const QString create = waitWindow(QStringLiteral("New profile"));
    if (create.isEmpty())
        return failWith(why, m_name + QStringLiteral(": no new-profile screen"));
    if (!typeInto(create, NewLogin.x(), NewLogin.y(), user)
        || !typeInto(create, NewPassword.x(), NewPassword.y(), password)
        || !typeInto(create, NewConfirm.x(), NewConfirm.y(), password)
        || !typeInto(create, NewEmail.x(), NewEmail.y(), email))
        return failWith(why, m_name + QStringLiteral(": the new-profile screen took no typing"));
    screenshot(create, QStringLiteral("new-profile.png"));
    if (!clickAt(create, NewOk.x(), NewOk.y()))
        return failWith(why, m_name + QStringLiteral(": no click on OK"));

    // Closing this message comes before waiting for the new-profile screen to go, because that
    // screen stays until the message is dismissed.
    const QString success = waitWindow(QStringLiteral("Success"));
    if (success.isEmpty())
        return failWith(why, m_name + QStringLiteral(": the account was not registered; ") + output());
    if (!pressKey(success, QStringLiteral("Return")) || !waitGone(QStringLiteral("Success")))
        return failWith(why, m_name + QStringLiteral(": the success message stayed"));
    // The profile is made once the message is read; its screen closes then.
    if (!waitGone(QStringLiteral("New profile")))
        return failWith(why, m_name + QStringLiteral(": the new-profile screen stayed"));
    return true;
}

bool TlmClient::findLogon(QString *why)
{
    // An id left by registerProfile() is used again, as that screen stays open. After a restart
    // the id is empty and the window is waited for.
    if (m_logon.isEmpty())
        m_logon = waitWindow(LogonTitle);
    return !m_logon.isEmpty() || failWith(why, m_name + QStringLiteral(": no logon screen; ") + output());
}

bool TlmClient::chooseLastProfile(const QString &password, QString *why)
{
    if (!findLogon(why))
        return false;
    // The list opens on a click; End goes to its last line, Return takes it.
    if (openPopup(pid(), m_logon, Profiles.x(), Profiles.y()).isEmpty())
        return failWith(why, m_name + QStringLiteral(": the profile list did not open"));
    // The key calls name no window, so they go to whichever has the keyboard focus, which has to
    // be the list just opened.
    bool ok = false;
    xdotool({ "key", "End" }, &ok);
    // Return is sent only when End went through; otherwise it could take a different profile from
    // the last one.
    if (ok)
        xdotool({ "key", "Return" }, &ok);
    if (!ok)
        return failWith(why, m_name + QStringLiteral(": the profile list took no keys"));
    if (!typeInto(m_logon, Password.x(), Password.y(), password))
        return failWith(why, m_name + QStringLiteral(": the password took no typing"));
    screenshot(m_logon, QStringLiteral("logon-profile.png"));
    return true;
}

bool TlmClient::signIn(QString *why)
{
    if (!findLogon(why))
        return false;
    // True means the click was sent, not that the sign-in worked. Callers have to wait for the
    // main window themselves, as TwoUsers::signInBoth() does.
    if (!clickAt(m_logon, SignIn.x(), SignIn.y()))
        return failWith(why, m_name + QStringLiteral(": no click on Sign in"));
    return true;
}

void TlmClient::useHomeServer(const QString &domain, quint16 port)
{
    // These calls only fill m_env, so made after start() they count from the next start on.
    setEnv(QStringLiteral("TLM_SERVER_HOST"), domain);
    setEnv(QStringLiteral("TLM_SERVER_PORT"), QString::number(port));
    setEnv(QStringLiteral("TLM_HOME_DOMAIN"), domain);
    setEnv(QStringLiteral("TLM_WEB_BASE"), QStringLiteral("http://127.0.0.1:9"));
}
