#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "Common/CMessage.h"
#include "jabber/types/CJabMessage.h"
#include "jabber/types/CJabResource.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/JabReports.h"
#include "jabber/types/Jid.h"

class CSession;

// Holds the account sessions of a running profile and re-emits every event
// of a session as a hand_ signal with that session first, so the controller
// connects once, here, and learns from the first argument whose event it is.
// Pointer arguments stay owned by whoever first emitted them.
class CSessionManager : public QObject
{
    Q_OBJECT
public:
    CSessionManager();
    ~CSessionManager() override;

    // Takes the session, which has this manager as its parent.
    void addSession(CSession *session);
    // Deletes every session; none of them reports anything afterwards.
    void clearSessions();
    // A session applied its account settings.
    void accountUpdated(CSession *session);

    const std::vector<std::unique_ptr<CSession>> &sessions() const { return m_sessions; }

signals:
    void hand_connected(CSession *session);
    void hand_disconnected(CSession *session);
    void hand_statusUpdate(CSession *session, JabUpdate *update);
    void hand_error(CSession *session, JabError *error);
    void hand_messageReceived(CSession *session, const CJabMessage &message);
    void hand_messageReceived(CSession *session, const CMessage &message);
    void hand_resourceAvailable(CSession *session, const Jid &jid, const CJabResource &resource);
    void hand_resourceUnavailable(CSession *session, const Jid &jid);
    void hand_contactChanged(CSession *session, CJabRosterEntry *entry);
    void hand_contactNew(CSession *session, CJabRosterEntry *entry);
    void hand_contactRemove(CSession *session, CJabRosterEntry *entry);
    void hand_authRequest(CSession *session, const Jid &jid);
    void hand_authGrant(CSession *session, const Jid &jid);
    void hand_authRemove(CSession *session, const Jid &jid);
    void accountSettingsChanged();
    // A session's account was applied or its connection status changed.
    void sessionUpdate(CSession *session);

private:
    void relay(CSession *session);

    std::vector<std::unique_ptr<CSession>> m_sessions;
};
