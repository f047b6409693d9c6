#include "jabber/tasks/CJTaskLogin.h"

#include "jabber/tasks/CJTaskAuth.h"
#include "jabber/tasks/CJTaskPresence.h"
#include "jabber/tasks/CJTaskRoster.h"

CJTaskLogin::CJTaskLogin(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskLogin::set(const QString &user, const QString &password, const QString &streamId,
    const QString &resource, MSTATUS status, const QString &statusText, int priority, bool plain)
{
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
    m_auth = new CJTaskAuth(this, m_user, m_password, m_streamId, m_resource, m_plain);
    // The password has done its work; it need not stay in memory with the task.
    m_password.clear();
    emit stepChanged();
    m_auth->go();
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
            setError(m_auth->errorText());
            finish(false);
            return;
        }
        emit receiveAuth();
        dropStep(m_auth);
        m_auth = nullptr;
        m_roster = new CJTaskRoster(this);
        m_roster->get();
        emit stepChanged();
        m_roster->go();
    } else if (m_roster && child == m_roster) {
        // A refused fetch is no failure of the login: the roster is empty
        // and the presence still goes out.
        CJTaskRoster *roster = m_roster;
        m_roster = nullptr;
        dropStep(roster);
        rosterDone(roster->roster());
    } else if (m_presence && child == m_presence) {
        CJTaskPresence *presence = m_presence;
        m_presence = nullptr;
        emit receivePresence(presence->status(), presence->statusText());
        dropStep(presence);
        finish(true);
    }
}
