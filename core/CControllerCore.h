#pragma once

#include "Common/CProfile.h"
#include "core/CChatRooms.h"
#include "core/CContactBook.h"
#include "core/CExternalAddress.h"
#include "core/CFloodLimits.h"
#include "core/CMessageRouter.h"
#include "core/COfferQueue.h"
#include "core/CServiceRequests.h"
#include "core/CSessionManager.h"
#include "core/CSessionState.h"
#include "core/CTypingNotices.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CSession;
class CTransportSession;
class CUserListItem;
class ControllerView;
class FileServer;

// A running profile without its windows: the profile and its account
// session, the file server, and the collaborators that own the contacts,
// the messages and their queue, the rooms, the service requests, the file
// offers and the session's state. The collaborators reach each other and
// the shared state through it, and the windows through its view.
class CControllerCore : public QObject
{
    Q_OBJECT
public:
    explicit CControllerCore(QObject *parent = nullptr);
    ~CControllerCore() override;
    CControllerCore(const CControllerCore &) = delete;
    CControllerCore &operator=(const CControllerCore &) = delete;

    // The windows; set once by the controller before anything runs.
    void setView(ControllerView *view) { m_view = view; }
    ControllerView &view() const { return *m_view; }
    bool hasView() const { return m_view != nullptr; }

    const QString &profileName() const { return m_profileName; }
    void setProfileName(const QString &name) { m_profileName = name; }
    CProfile &profile() { return m_profile; }
    const CProfile &profile() const { return m_profile; }

    CSessionManager &sessionManager() { return m_sessionManager; }
    // The account session; null before the controller starts and after the
    // profile ended.
    CSession *session() const { return m_session; }
    void setSession(CSession *session) { m_session = session; }
    bool loggedIn() const;
    // The profile is ending: its windows have gone, and what still arrives
    // while the sessions sign off is kept without opening any.
    bool isLeaving() const { return m_leaving; }
    void setLeaving(bool on) { m_leaving = on; }

    FileServer *fileServer() const { return m_fileServer.get(); }
    void startFileServer();
    void stopFileServer();

    // How long a window waits on a request of its own before it is told
    // that no answer came.
    int requestTimeLimit() const { return m_requestTimeLimitMs; }
    void setRequestTimeLimit(int msecs) { m_requestTimeLimitMs = msecs; }

    // The native network session that serves the address; null for a
    // Jabber address or while no session runs.
    CTransportSession *transportFor(const QString &jid) const;
    // Whether the native network of a contact's address is signed on; no
    // answer when that network has no session.
    std::optional<bool> networkOnline(const QString &jid) const;
    // Plays a sound of the profile's scheme unless sounds are off, or the
    // user is away and wants no sounds then.
    void playSound(const QString &path) const;

    // The contact record of an address (bare, case ignored), or null.
    CUserListItem *findContact(const QString &jid) const { return m_contacts.find(jid); }

    CContactBook &contacts() { return m_contacts; }
    const CContactBook &contacts() const { return m_contacts; }
    CMessageRouter &router() { return m_router; }
    const CMessageRouter &router() const { return m_router; }
    CChatRooms &rooms() { return m_rooms; }
    const CChatRooms &rooms() const { return m_rooms; }
    CServiceRequests &services() { return m_services; }
    const CServiceRequests &services() const { return m_services; }
    COfferQueue &offers() { return m_offers; }
    const COfferQueue &offers() const { return m_offers; }
    CSessionState &sessionState() { return m_sessionState; }
    const CSessionState &sessionState() const { return m_sessionState; }
    CFloodLimits &limits() { return m_limits; }
    const CFloodLimits &limits() const { return m_limits; }
    CTypingNotices &typing() { return m_typing; }
    CExternalAddress &address() { return m_address; }
    const CExternalAddress &address() const { return m_address; }

private:
    ControllerView *m_view = nullptr;
    QString m_profileName;
    CProfile m_profile;
    CSessionManager m_sessionManager;
    CSession *m_session = nullptr;
    std::unique_ptr<FileServer> m_fileServer;
    int m_requestTimeLimitMs = 60000;
    bool m_leaving = false;

    CContactBook m_contacts;
    CMessageRouter m_router;
    CChatRooms m_rooms;
    CServiceRequests m_services;
    COfferQueue m_offers;
    CSessionState m_sessionState;
    // Stranger records and the event queue's bounds.
    CFloodLimits m_limits;
    // The standard chat states the user's typing has told.
    CTypingNotices m_typing;
    // The client's address as the web service sees it.
    CExternalAddress m_address;
};
