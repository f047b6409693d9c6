/*
 * Owns the sessions of a profile and turns each signal of a session into a signal of the manager
 * that names the session. A session comes in through addSession(), which also connects it; after
 * that, control arrives through the session's signals or through CSession::update(), which calls
 * accountUpdated(). clearSessions() cuts the connections before it deletes anything, and the
 * destructor goes the same way.
 */
#include "core/CSessionManager.h"

#include "core/CSession.h"

CSessionManager::CSessionManager() = default;

CSessionManager::~CSessionManager()
{
    // Done while the manager is still whole: the QObject base, which deletes children that are
    // left, is destroyed later.
    clearSessions();
}

void CSessionManager::addSession(CSession *session)
{
    // The unique_ptr owns the session although the manager is also its QObject parent. A deleted
    // QObject takes itself off its parent, so the two do not delete it twice; adding the same
    // session twice would.
    m_sessions.emplace_back(session);
    relay(session);
}

void CSessionManager::clearSessions()
{
    // Taken out of the list first, so that nothing a dying session sets off
    // finds it here.
    std::vector<std::unique_ptr<CSession>> dying;
    dying.swap(m_sessions);
    // All sessions are cut off before the first is deleted, so signals sent during their
    // destruction are not relayed.
    for (const auto &session : dying)
        session->disconnect(this);
    dying.clear();
}

void CSessionManager::accountUpdated(CSession *session)
{
    emit accountSettingsChanged();
    emit sessionUpdate(session);
}

void CSessionManager::relay(CSession *session)
{
    // Each relay carries the session it was made for.
    connect(session, &CSession::connected, this, [this, session] { emit hand_connected(session); });
    connect(session, &CSession::disconnected, this, [this, session] { emit hand_disconnected(session); });
    // sessionUpdate comes second, so its listeners run after the status handlers.
    connect(session, &CSession::statusUpdate, this, [this, session](JabUpdate *update) {
        emit hand_statusUpdate(session, update);
        emit sessionUpdate(session);
    });
    connect(session, &CSession::error, this,
        [this, session](JabError *error) { emit hand_error(session, error); });
    connect(session, qOverload<const CJabMessage &>(&CSession::messageReceived), this,
        [this, session](const CJabMessage &message) { emit hand_messageReceived(session, message); });
    connect(session, qOverload<const CMessage &>(&CSession::messageReceived), this,
        [this, session](const CMessage &message) { emit hand_messageReceived(session, message); });
    connect(session, &CSession::resourceAvailable, this,
        [this, session](const Jid &jid, const CJabResource &resource) {
            emit hand_resourceAvailable(session, jid, resource);
        });
    connect(session, &CSession::resourceUnavailable, this,
        [this, session](const Jid &jid) { emit hand_resourceUnavailable(session, jid); });
    connect(session, &CSession::contactChanged, this,
        [this, session](CJabRosterEntry *entry) { emit hand_contactChanged(session, entry); });
    connect(session, &CSession::contactNew, this,
        [this, session](CJabRosterEntry *entry) { emit hand_contactNew(session, entry); });
    connect(session, &CSession::contactRemove, this,
        [this, session](CJabRosterEntry *entry) { emit hand_contactRemove(session, entry); });
    connect(session, &CSession::authRequest, this,
        [this, session](const Jid &jid) { emit hand_authRequest(session, jid); });
    connect(session, &CSession::authGrant, this,
        [this, session](const Jid &jid) { emit hand_authGrant(session, jid); });
    connect(session, &CSession::authRemove, this,
        [this, session](const Jid &jid) { emit hand_authRemove(session, jid); });
}
