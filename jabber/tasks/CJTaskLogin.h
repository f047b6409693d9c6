#pragma once

#include <QPointer>

#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/MStatus.h"

class CJTaskAuth;
class CJTaskRoster;
class CJTaskPresence;

// Brings a fresh stream online: authentication, then the roster, then the
// initial presence, each as a child step, one at a time.
class CJTaskLogin : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskLogin(CJTask *parent);

    void set(const QString &user, const QString &password, const QString &streamId, const QString &resource,
        MSTATUS status, const QString &statusText, int priority, bool plain);
    // The presence to announce at the end; a change made while the login
    // runs replaces it, and the values present when the last step starts
    // are the ones sent.
    void setInitialPresence(MSTATUS status, const QString &statusText, int priority);

    bool hasRosterStep() const { return m_roster != nullptr; }
    // Gives up waiting for the roster: the login goes on as after a refused
    // fetch, with an empty roster.
    void skipRoster();

    void go() override;
    void onChildFinished(CJTask *child) override;

signals:
    void stepChanged();
    void receiveAuth();
    void receiveRoster(CJabRoster &roster);
    void receivePresence(MSTATUS status, const QString &statusText);

private:
    // Each step object is dropped with deleteLater once it has reported, so
    // it never dies inside the call that reported it.
    void dropStep(CJTask *step);
    void rosterDone(CJabRoster &roster);

    QPointer<CJTaskAuth> m_auth;
    QPointer<CJTaskRoster> m_roster;
    QPointer<CJTaskPresence> m_presence;
    MSTATUS m_status = MSTATUS::Online;
    int m_priority = 0;
    QString m_statusText;
    QString m_user;
    QString m_password;
    QString m_streamId;
    QString m_resource;
    bool m_plain = false;
    bool m_prepared = false;
};
