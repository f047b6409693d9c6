/*
 * Runs the login as a chain of child tasks, where onChildFinished() recognises the step that ended
 * and starts the next one. The legacy path goes from authentication straight to the roster; the
 * SASL path first waits for the owner to restart the stream and then binds a resource. Both meet
 * in authenticated(), and the presence step ends the login. set() must come before go(), and a
 * step's pointer is set before the step is started, because a step may finish inside its own go().
 */
#include "jabber/tasks/CJTaskLogin.h"

#include "jabber/tasks/CJTaskAuth.h"
#include "jabber/tasks/CJTaskPresence.h"
#include "jabber/tasks/CJTaskRoster.h"
#include "jabber/tasks/CJTaskSasl.h"

CJTaskLogin::CJTaskLogin(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskLogin::set(const QString &user, const QString &password, const QString &streamId,
    const QString &resource, MSTATUS status, const QString &statusText, int priority, bool plain,
    const QDomElement &features, bool encrypted)
{
    m_features = features;
    m_encrypted = encrypted;
    m_user = user;
    m_password = password;
    m_streamId = streamId;
    m_resource = resource;
    m_plain = plain;
    setInitialPresence(status, statusText, priority);
    m_prepared = true;
}

void CJTaskLogin::setInitialPresence(MSTATUS status, const QString &statusText, int priority)
{
    m_status = status;
    m_statusText = statusText;
    m_priority = priority;
}

void CJTaskLogin::go()
{
    if (!m_prepared)
        return;
    const QDomElement mechanisms = saslMechanisms(m_features);
    // Null features mean a pre-1.0 server. If the server offers neither SASL nor the legacy login,
    // the SASL step is still run and its result decides the login.
    if (m_features.isNull() || (mechanisms.isNull() && offersLegacyAuth(m_features))) {
        startLegacyAuth();
        return;
    }
    m_sasl = new CJTaskSasl(this, mechanisms, m_encrypted, m_user, m_password);
    // The SASL step has its mechanism before go(), so an empty one shows in time that none of the
    // offers can be used. It has sent nothing yet and can be dropped for the legacy login.
    if (m_sasl->mechanism().isEmpty() && offersLegacyAuth(m_features)) {
        dropStep(m_sasl);
        m_sasl = nullptr;
        startLegacyAuth();
        return;
    }
    // Not cleared earlier, because the fallback above still needs the password.
    m_password.clear();
    emit stepChanged();
    m_sasl->go();
}

void CJTaskLogin::stop()
{
    if (m_sasl)
        m_sasl->stop();
}

void CJTaskLogin::startLegacyAuth()
{
    // Over an encrypted stream the password itself goes to the server: a
    // server that keeps passwords hashed cannot check a digest.
    m_auth = new CJTaskAuth(this, m_user, m_password, m_streamId, m_resource, m_plain || m_encrypted);
    // The password has done its work; it need not stay in memory with the task.
    m_password.clear();
    emit stepChanged();
    m_auth->go();
}

void CJTaskLogin::streamRestarted(const QDomElement &features)
{
    // A call that no restart was asked for, a second one for the same restart, or one after the
    // login has ended is ignored, so a second bind is not started.
    if (isDone() || !m_awaitingRestart)
        return;
    m_awaitingRestart = false;
    // Whether a session is needed is read from the new stream's features; m_features still holds
    // those from before the restart.
    m_bind = new CJTaskBind(this, m_resource, needsSession(features));
    emit stepChanged();
    m_bind->go();
}

void CJTaskLogin::failLogin(const QString &text, bool refused)
{
    // Set before finish(), so that wasRefused() already answers correctly when the failure is
    // reported.
    m_refused = refused;
    setError(text);
    finish(false);
}

void CJTaskLogin::authenticated()
{
    emit receiveAuth();
    m_roster = new CJTaskRoster(this);
    m_roster->get();
    emit stepChanged();
    m_roster->go();
}

void CJTaskLogin::dropStep(CJTask *step)
{
    step->deleteLater();
}

void CJTaskLogin::skipRoster()
{
    if (!m_roster)
        return;
    CJTaskRoster *roster = m_roster;
    // Cleared before going on: should the dropped step still report, it matches no branch in
    // onChildFinished(), and the roster is not delivered twice.
    m_roster = nullptr;
    dropStep(roster);
    CJabRoster nothing;
    rosterDone(nothing);
}

void CJTaskLogin::rosterDone(CJabRoster &roster)
{
    emit receiveRoster(roster);
    m_presence = new CJTaskPresence(this);
    m_presence->set(m_status, m_statusText, m_priority);
    m_presence->go();
}

void CJTaskLogin::onChildFinished(CJTask *child)
{
    if (m_auth && child == m_auth) {
        if (!m_auth->success()) {
            // The failed step stays and goes with this task.
            failLogin(m_auth->errorText(), true);
            return;
        }
        dropStep(m_auth);
        m_auth = nullptr;
        authenticated();
    } else if (m_sasl && child == m_sasl) {
        if (!m_sasl->success()) {
            failLogin(m_sasl->errorText(), m_sasl->failure() == CJTaskSasl::Refused);
            return;
        }
        dropStep(m_sasl);
        m_sasl = nullptr;
        // The bind waits for the new stream's features.
        m_awaitingRestart = true;
        emit restartStream();
    } else if (m_bind && child == m_bind) {
        if (!m_bind->success()) {
            // The account has already been accepted at this point, so a failed bind does not count
            // as a refusal.
            failLogin(m_bind->errorText(), false);
            return;
        }
        const QString jid = m_bind->jid();
        dropStep(m_bind);
        m_bind = nullptr;
        if (!jid.isEmpty())
            emit bound(jid);
        authenticated();
    } else if (m_roster && child == m_roster) {
        // A refused fetch is no failure of the login: the roster is empty
        // and the presence still goes out.
        CJTaskRoster *roster = m_roster;
        m_roster = nullptr;
        dropStep(roster);
        // The step is only marked for deletion, so its roster can still be read during this call.
        rosterDone(roster->roster());
    } else if (m_presence && child == m_presence) {
        CJTaskPresence *presence = m_presence;
        m_presence = nullptr;
        // Reported for any status, Offline included, unlike the step's own signal. The values are
        // those the step sent, even if setInitialPresence() was called after it started.
        emit receivePresence(presence->status(), presence->statusText());
        dropStep(presence);
        finish(true);
    }
}
