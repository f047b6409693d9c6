#pragma once

#include <QDomElement>
#include <QPointer>

#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/MStatus.h"

class CJTaskAuth;
class CJTaskBind;
class CJTaskRoster;
class CJTaskPresence;
class CJTaskSasl;

// Brings a fresh stream online: authentication, then the roster, then the
// initial presence, each as a child step, one at a time. A 1.0 stream logs
// in with SASL, asks its owner to restart the stream (restartStream, then
// streamRestarted) and binds its resource; a server that offers nothing
// but the legacy login, or a pre-1.0 server, gets the legacy login.
class CJTaskLogin : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskLogin(CJTask *parent);

    // features: the stream's (null for a pre-1.0 server); encrypted: the
    // stream is, so a password may be shown to the server itself.
    void set(const QString &user, const QString &password, const QString &streamId, const QString &resource,
        MSTATUS status, const QString &statusText, int priority, bool plain,
        const QDomElement &features = QDomElement(), bool encrypted = false);
    // The restarted stream's features, after restartStream.
    void streamRestarted(const QDomElement &features);
    // A failed login: whether the server refused the account (true) or the
    // login could not be carried out safely or at all (false).
    bool wasRefused() const { return m_refused; }
    // The presence to announce at the end; a change made while the login
    // runs replaces it, and the values present when the last step starts
    // are the ones sent.
    void setInitialPresence(MSTATUS status, const QString &statusText, int priority);

    bool hasRosterStep() const { return m_roster != nullptr; }
    // Gives up waiting for the roster: the login goes on as after a refused
    // fetch, with an empty roster.
    void skipRoster();

    void go() override;
    // The connection is over: a step still working (the SCRAM key
    // derivation) sends nothing more.
    void stop() override;
    void onChildFinished(CJTask *child) override;

signals:
    void stepChanged();
    void receiveAuth();
    void restartStream();
    // The full address the server bound the stream to.
    void bound(const QString &jid);
    void receiveRoster(CJabRoster &roster);
    void receivePresence(MSTATUS status, const QString &statusText);

private:
    // Each step object is dropped with deleteLater once it has reported, so
    // it never dies inside the call that reported it.
    void dropStep(CJTask *step);
    void rosterDone(CJabRoster &roster);
    void startLegacyAuth();
    void authenticated();
    void failLogin(const QString &text, bool refused);

    QPointer<CJTaskAuth> m_auth;
    QPointer<CJTaskSasl> m_sasl;
    QPointer<CJTaskBind> m_bind;
    QDomElement m_features;
    bool m_encrypted = false;
    bool m_refused = false;
    bool m_awaitingRestart = false;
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
