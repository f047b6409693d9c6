#pragma once

#include "core/ProfileController.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CWndDebug;
class ProfileLock;
class QEventLoop;

// The program's start-up controller: opens the last profile at once or
// shows the logon screen until a profile is chosen, runs the chosen
// profile's controller and switches profiles when that controller asks.
// The last profile and the auto-open switch are kept in the settings store
// of the data folder ("/tlm/lastProfile", "/tlm/autoOpen"); they are read at
// construction and written by the destructor. A profile runs in one copy of
// the program at a time (ProfileLock).
class TLMMain : public QObject
{
    Q_OBJECT
public:
    explicit TLMMain(QObject *parent = nullptr);
    ~TLMMain() override;

    // Hands the profile and password to a new controller; false when there
    // is none, when another running copy of the program holds the profile
    // (the logon screen follows), or when its start-up fails.
    [[nodiscard]] bool startSession(const QString &profile, const QString &logonPassword);

    // The settings store: a file in the data folder.
    static QString settingsFilePath();
    // The program's one debug window, hidden; null before the first TLMMain.
    // It is made once the logon screen has been drawn (at once when the
    // profile opens by itself), or here when asked for earlier.
    static CWndDebug *debugWindow();
    // Deletes the debug window if it was made.
    static void deleteDebugWindow();

    // The program is asked from outside to end: the start-up controller
    // ends it (terminate), and before there is one, open dialogs are
    // cancelled and the start does not go on. From then on no box holds the
    // way out: each is reported on standard error and in the debug log.
    static void requestEnd();
    // A save at the program's end failed once no window was left: told on
    // standard error and in the debug log, and kept in the settings store
    // to be told in a box at the next start.
    static void endingFailure(const QString &text);
    // True once the program has been asked to end that way.
    static bool endRequested();

    // How long a profile that another copy of the program is ending is
    // waited for before it counts as open there, and after how long the
    // wait shows.
    static constexpr int ProfileWaitMs = ProfileController::LeaveLimitMs + 2000;
    static constexpr int ProfileWaitShownMs = 1000;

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
    // Takes the profile for this copy, waiting for another copy that is
    // ending it; false, with the user told, when another copy runs it.
    [[nodiscard]] bool takeProfile(ProfileLock &lock, const QString &profile);
    void endRunning();
    // The program ends: from here on no box waits for a click.
    void quitQuietly();

    QString lastProfile;
    QString password;
    QString pendingProfile;
    ProfileController *controller = nullptr;
    bool terminating = false;
    // The constructor has not returned: the end runs after it.
    bool starting = true;
    QPointer<QEventLoop> profileWait;
};
