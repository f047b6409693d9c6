#pragma once

#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"

#include <QObject>
#include <QString>
#include <QTimer>

class CControllerCore;
class CJabRosterEntry;
class CSession;
class SessionStateView;
struct Options;

// What a running profile remembers of its sign-ons beside the session: a
// password the server refused, the away text last used, and whether the
// box that refuses a contact while offline is up in this pass of the event
// loop. It follows the session's connection, its status reports and
// errors, takes the user's status choices and settings, and keeps the
// profile saved.
class CSessionState : public QObject
{
    Q_OBJECT
public:
    // The most of a server's reason that the lost-connection box shows.
    static constexpr int DisconnectReasonLength = 200;

    explicit CSessionState(CControllerCore *core = nullptr);
    ~CSessionState() override;
    CSessionState(const CSessionState &) = delete;
    CSessionState &operator=(const CSessionState &) = delete;

    // Signing on again with a refused password would only be refused again:
    // from the refusal until a password is typed, every sign-on asks first.
    void passwordRefused() { m_passwordRefused = true; }
    void passwordTyped() { m_passwordRefused = false; }
    // A sign-on must ask for the password first (no stream is up yet).
    bool mustAskPassword(bool streamActive) const { return m_passwordRefused && !streamActive; }

    const QString &lastStatusText() const { return m_lastStatusText; }
    void setLastStatusText(const QString &text) { m_lastStatusText = text; }
    // The presence a choice of the status menu asks for: an away status
    // without a typed text takes the last text used, else the stock one.
    JabStatus statusFor(MSTATUS status, const QString &typed) const;

    // True for the first refusal of one pass of the event loop, false for
    // the rest of it: an import hands over all its contacts in one pass and
    // gets one box for them.
    bool mayShowRefusal();

    // The windows it shows its state in; set before anything runs.
    void setView(SessionStateView *view) { m_view = view; }

    // Saves the profile to its user.dat; the first failure after a save went
    // through is told, since a full disk fails every save until there is
    // room again.
    void saveProfile();
    // Why the last save of the profile failed, as told; empty when it went
    // through.
    const QString &profileSaveFailure() const { return m_profileSaveFailure; }
    void showAvatar();
    // The search star shows for a day after the last search.
    void updateBannerFlag();
    void setOwnPresence(MSTATUS status, const QString &text);
    // Asks for the account's password after the server refused it; false
    // when the user cancelled.
    bool askPassword();
    // A certificate stopped the sign-on: the user decides, and a trusted one
    // signs on again.
    void askAboutCertificate(const CertificateInfo &certificate);

public slots:
    void statusMenuChanged(MSTATUS status, const QString &text);
    void slotApplyOptions(const Options &options);
    void slotApplyAccounts();
    void enableOnEventOnline();
    void hand_connected(CSession *session);
    void hand_disconnected(CSession *session);
    void hand_statusUpdate(CSession *session, JabUpdate *update);
    void hand_error(CSession *session, JabError *error);
    void hand_OnAgentStateChanged(const QString &name, int state);

signals:
    void emitLocalUpdate(const CJabRosterEntry &own);
    void emitOptionsUpdate();
    void BroadcastStatusUpdate(const JabUpdate *update);

private:
    CControllerCore *m_core = nullptr;
    SessionStateView *m_view = nullptr;
    // The last save of the profile failed and the user has been told.
    bool m_profileSaveFailed = false;
    QString m_profileSaveFailure;
    bool m_passwordRefused = false;
    QString m_lastStatusText;
    bool m_refusalShown = false;
    // Ends the pass in which a refusal was shown.
    QTimer m_passEnd;
};
