#pragma once

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>

// One copy of the real program on the test's X display, with a data folder
// of its own, pointed at the local servers through the environment like a
// user's local set-up. It finds its windows by its process id, so two
// copies with the same window titles stay apart.
class TlmClient
{
public:
    // name tells the copies apart in failure messages and picture names.
    TlmClient(const QString &name, const QString &dataDir);
    ~TlmClient();

    const QString &name() const { return m_name; }
    const QString &dataDir() const { return m_dataDir; }
    // Set before start; they reach the program's environment.
    void setEnv(const QString &key, const QString &value) { m_env.insert(key, value); }
    // The home server at that domain and port, the web services nowhere
    // (they fail at once).
    void useHomeServer(const QString &domain, quint16 port);

    bool start();
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits for the program to end by itself; true when it ended cleanly.
    bool waitForExit(int timeoutMs);
    // Ends it at once (a test that failed half-way).
    void kill();

    // What the program printed so far (standard output and error).
    QString output();
    bool waitForOutput(const QString &text, int timeoutMs);

    // A visible window of this copy with that exact title, waited for.
    QString waitWindow(const QString &title, const QStringList &others = {}) const;
    bool waitGone(const QString &title) const;
    // A picture of the window as "<name>-<file>" under the screenshots folder.
    QImage screenshot(const QString &window, const QString &file) const;

    // On the logon screen of a first start: makes a profile whose account
    // is registered on the server, with the password remembered. False,
    // with why, when a step failed; the logon screen is left open.
    bool registerProfile(const QString &user, const QString &password, const QString &email, QString *why);
    // Picks the last profile of the logon screen's list and types its
    // password, as a user does with the pointer and the keyboard.
    bool chooseLastProfile(const QString &password, QString *why);
    // Signs in with the profile the logon screen shows.
    bool signIn(QString *why);
    QString logonWindow() const { return m_logon; }

private:
    // The logon screen, waited for once.
    bool findLogon(QString *why);

    QString m_name;
    QString m_dataDir;
    QMap<QString, QString> m_env;
    QProcess m_process;
    QString m_output;
    QString m_logon;
};
