#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class CWndDebug;
class ProfileController;

// The program's start-up controller: opens the last profile at once or
// shows the logon screen until a profile is chosen, runs the chosen
// profile's controller and switches profiles when that controller asks.
// The last profile and the auto-open switch are kept in the settings store
// of the data folder ("/tlm/lastProfile", "/tlm/autoOpen"); they are read at
// construction and written by the destructor.
class TLMMain : public QObject
{
    Q_OBJECT
public:
    explicit TLMMain(QObject *parent = nullptr);
    ~TLMMain() override;

    // Hands the profile and password to a new controller; false when there
    // is none or its start-up fails.
    [[nodiscard]] bool startSession(const QString &profile, const QString &logonPassword);

    // The settings store: a file in the data folder.
    static QString settingsFilePath();
    // The program's one debug window, hidden; null before the first TLMMain.
    // It is made once the logon screen has been drawn (at once when the
    // profile opens by itself), or here when asked for earlier.
    static CWndDebug *debugWindow();
    // Deletes the debug window if it was made.
    static void deleteDebugWindow();

    QString lastProfileName() const { return lastProfile; }
    ProfileController *currentController() const { return controller; }

signals:
    // The program ends.
    void quit();

public slots:
    void chooseProfile();
    // Asked from outside to end: open dialogs are cancelled, and the
    // running profile ends as File > Exit ends it, without its question.
    void terminate();
    // From the controller: 0 ends the program, 1 switches to the profile
    // (the logon screen when it is empty). Both act on the next pass of the
    // event loop, never inside the controller's signal.
    void sessionQuit(int code, const QString &profile);
    void bail();

private:
    void deleteController();

    QString lastProfile;
    QString password;
    QString pendingProfile;
    ProfileController *controller = nullptr;
    bool terminating = false;
};
