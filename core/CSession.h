#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "Common/CMessage.h"
#include "Common/CProfile.h"
#include "Common/CUserListItem.h"
#include "jabber/CProtocol.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"
#include "transports/CTransportsMan.h"

// The live connection of a profile's account: the Jabber protocol object,
// the native transports, a working copy of the account and the contact
// records. It relays every event of the protocol and of the transports as a
// signal of its own; its parent, the session manager, adds the session to
// each one.
//
// The controller reads and writes the public fields directly.
class CSession : public QObject
{
    Q_OBJECT
public:
    // Keep-alive interval of the stream when the account asks for one.
    static constexpr int KeepAliveMsecs = 180000;

    // parent is the session manager the session is added to.
    explicit CSession(QObject *parent = nullptr);
    ~CSession() override;

    std::unique_ptr<CTransportsMan> transports;
    CUserList userList;
    // The user's presence as the server last reported it.
    MSTATUS ownStatus = MSTATUS::Offline;
    QString ownStatusText;
    // Set when the connection ended or the user logged out, before the
    // contacts are reported unavailable; cleared by every login.
    bool userDisconnected = false;
    // Contacts coming online may raise a popup and a sound.
    bool onlineEventsEnabled = false;
    // What the user chose; survives disconnects and is used by the next login.
    JabStatus requestedStatus;
    CProtocol protocol;
    CAccountInfo account;

    // The contact-list model showing this session; it may die first. Its
    // list is emptied through its removeAllEntries() slot.
    void setOwner(QObject *owner);
    QObject *owner() const { return m_owner; }

    // Copies the account whole (a password typed only for this logon stays
    // marked so), announces its roster and restores its offline queue in the
    // protocol, then applies it.
    void setAccount(const CAccountInfo &info);

    void login();
    // The next sign-on accepts this certificate although the system does
    // not trust it; later ones ask again.
    void acceptCertificateOnce(const QString &fingerprint) { m_acceptOnce = fingerprint; }
    // keep: contacts keep their resources and are not reported unavailable.
    void logout(bool keep);
    // The end of the profile: the account and every native network sign
    // off, each reading what its server still sends; signedOff() follows
    // once all of them are over (from the event loop, also when none was
    // signed on).
    void signOff();
    bool isSigningOff() const { return m_signingOff; }
    // Signs on with the status when offline, changes the presence when
    // logged in; while the login runs it is only kept for the next one.
    void setStatus(const JabStatus &status);

public slots:
    // Applies the account settings; reloadRoster first empties the roster
    // and the owner's list.
    void update(bool reloadRoster);
    void slotDisconnected();

signals:
    void connected();
    void disconnected();
    void statusUpdate(JabUpdate *update);
    void error(JabError *error);
    void messageReceived(const CJabMessage &message);
    void messageReceived(const CMessage &message);
    void resourceAvailable(const Jid &jid, const CJabResource &resource);
    void resourceUnavailable(const Jid &jid);
    void contactChanged(CJabRosterEntry *entry);
    void contactNew(CJabRosterEntry *entry);
    void contactRemove(CJabRosterEntry *entry);
    void authRequest(const Jid &jid);
    void authGrant(const Jid &jid);
    void authRemove(const Jid &jid);
    void AgentStateChanged(const QString &name, int state);
    void signedOff();

private:
    void relayProtocol();
    void relayTransports();
    void signOffStepDone();

    QPointer<QObject> m_owner;
    QString m_acceptOnce;
    bool m_signingOff = false;
    // The sign-offs of signOff() not over yet.
    int m_signOffsRunning = 0;
};
