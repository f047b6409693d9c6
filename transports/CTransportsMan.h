#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <array>
#include <memory>

#include "Common/CMessage.h"
#include "jabber/types/CJabResource.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/JabberText.h"
#include "jabber/types/Jid.h"
#include "transports/CTransportContact.h"
#include "transports/TSERROR.h"
#include "transports/TransportSessionFactory.h"

class CTransportSession;

// Owns the native-network sessions of a running account and turns their
// events into the events the Jabber protocol object gives for its contacts,
// a native contact being addressed as "id@network".
//
// Pointers and references handed out with the signals live only while the
// signal is delivered; a receiver that keeps one copies it.
class CTransportsMan : public QObject
{
    Q_OBJECT
public:
    // The state of AgentStateChanged.
    enum AgentState {
        AgentConnected = 0,
        AgentConnecting = 1,
        AgentDisconnected = 2,
        AgentConfigured = 3,
        AgentNotConfigured = 4,
    };

    // An empty factory takes the one installed for the program.
    explicit CTransportsMan(TransportSessionFactory factory = {});
    // Deletes the sessions without a word on the wire: the hard stop, also
    // in the middle of a sign-off.
    ~CTransportsMan() override;

    // The session whose name equals the text exactly, or null.
    CTransportSession *FindAgent(const QString &name) const;
    // The sessions there are, in network order.
    QList<CTransportSession *> sessions() const;

public slots:
    // Makes, names and wires the sessions and signs on those configured for
    // it; runs once.
    void Init();
    // Takes each network's account from the live preferences again and
    // reports it configured or not; a network without login or password is
    // disconnected. Never connects.
    void UpdateAgentsState();
    // Signs every session off (CTransportSession::SignOff); signedOff
    // follows, from the event loop, once all of them are done, also when
    // none was signed on. Calls while one is under way change nothing.
    void SignOff();

signals:
    void AgentStateChanged(const QString &name, int state);
    // Declared for the account session's relays; never emitted.
    void statusUpdate(JabUpdate *update);
    // A server signed a session off and said why: the text tells the user
    // (kind ConnectFailed). Other transport errors are not reported.
    void error(JabError *error);
    void messageReceived(const CMessage &message);
    void resourceAvailable(const Jid &jid, const CJabResource &resource);
    void resourceUnavailable(const Jid &jid);
    // Followed by every authorization event; the entry has no name.
    void contactChanged(CJabRosterEntry *entry);
    void contactNew(CJabRosterEntry *entry);
    void contactRemove(CJabRosterEntry *entry);
    void authRequest(const Jid &jid);
    void authGrant(const Jid &jid);
    void authRemove(const Jid &jid);
    void aRosterReceived(const QString &name, CJabRoster &roster);
    // The end of SignOff.
    void signedOff();

private:
    // One handler per session signal, told which session sent it.
    void Error(CTransportSession *session, TSERROR code);
    void Connected(CTransportSession *session);
    void StartConnecting(CTransportSession *session);
    void Disconnected(CTransportSession *session);
    void MessageSent(CTransportSession *session, const CMessage &message);
    // Reaches the user as an error line of the recipient's conversation,
    // with the text that was not delivered.
    void MessageFailed(CTransportSession *session, const CMessage &message);
    void IncomingMessage(CTransportSession *session, const CMessage &message);
    void StatusUpdated(
        CTransportSession *session, const QString &id, const QString &status, const QString &text);
    void AuthRemoved(CTransportSession *session, const CTransportContact &contact);
    void AuthGranted(CTransportSession *session, const CTransportContact &contact);
    void AuthRequested(CTransportSession *session, const CTransportContact &contact);
    void ContactReceived(CTransportSession *session, const CTransportContact &contact);
    void RosterReceived(CTransportSession *session, const QList<CTransportContact> &contacts);

    void wire(CTransportSession *session);
    void reportAuthChange(CTransportSession *session, const CTransportContact &contact);
    // A session is done with the sign-off; the last one ends it.
    void sessionSignedOff(CTransportSession *session);
    void endSignOffWhenDone();

    TransportSessionFactory m_factory;
    bool m_initialized = false;
    // Indexed by network; a network the factory made nothing for stays null.
    std::array<std::unique_ptr<CTransportSession>, NativeNetworkCount> m_sessions;
    bool m_signingOff = false;
    // The sessions SignOff still waits for.
    QSet<CTransportSession *> m_signingOffSessions;
};
