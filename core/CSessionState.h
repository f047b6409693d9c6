#pragma once

#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"

#include <QString>
#include <QTimer>

// What a running profile remembers of its sign-ons beside the session: a
// password the server refused, the away text last used, and whether the
// box that refuses a contact while offline is up in this pass of the event
// loop.
class CSessionState
{
public:
    CSessionState();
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

private:
    bool m_passwordRefused = false;
    QString m_lastStatusText;
    bool m_refusalShown = false;
    // Ends the pass in which a refusal was shown.
    QTimer m_passEnd;
};
