#pragma once

#include "Common/CAddUserInfo.h"
#include "jabber/types/CJabRoster.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class CControllerCore;
class CJTask;
class CJabResource;
class CMessage;
class CSession;
class CUserInfo;
class CUserList;
class CUserListItem;
class ContactBookView;
class Jid;

// The contact records of a running profile and what happens to them:
// records made, changed and freed as the roster and the native networks
// report their entries, presences and subscriptions; the user's requests
// from the contact list and the add-contact dialog (adding, authorizing,
// removing, renaming, regrouping, blocking, mailing); and the published
// details of contacts. The records themselves live in the account session's
// list; what a decision means goes to the server, the native networks and,
// through the view, the windows.
class CContactBook : public QObject
{
    Q_OBJECT
public:
    // The quiet period after the own presence comes up, during which
    // contacts coming online raise nothing.
    static constexpr int OnlineEventsDelayMsecs = 15000;

    explicit CContactBook(CControllerCore *core = nullptr);
    ~CContactBook() override;

    // The windows; set once by the controller before anything runs.
    void setView(ContactBookView *view) { m_view = view; }

    // The list the records live in; null while no session runs.
    void setList(CUserList *list) { m_list = list; }
    CUserListItem *find(const QString &jid) const;

    // A roster entry appeared. A contact already on record (a stranger who
    // wrote before) is only marked as listed; otherwise a record is made.
    struct Added {
        CUserListItem *record = nullptr;
        bool created = false;
    };
    Added addFromRoster(const CJabRosterEntry &entry);
    // A roster entry changed; null when the contact has no record. A native
    // network's authorization event brings an entry of its own (not the
    // roster's) with the address and the subscription alone: it leaves
    // nickname, group and new flag be.
    CUserListItem *changeFromRoster(const CJabRosterEntry &entry, bool rosterEntry);
    // Frees the record of the address; false when there was none.
    bool remove(const QString &jid);

    // The name the user typed for the contact; typing the address itself
    // clears the nickname. False when nothing changed.
    static bool rename(CUserListItem &contact, const QString &name);
    // The records filed under the group, in list order.
    QList<CUserListItem *> membersOf(const QString &group) const;
    // The distinct non-empty groups of the contacts, in list order.
    QStringList groups() const;
    // The services and gateways on record, and how the add-contact dialog
    // shows each.
    QStringList agents(QStringList *texts) const;
    // Authorizing a contact also adds it, unless it is a service.
    static bool addsWithAuthorization(const CUserListItem &contact);

    // The block list holds each address once (bare, case ignored); false
    // when it already held this one.
    static bool addToBlockList(QStringList &list, const QString &jid);
    static bool onBlockList(const QStringList &list, const QString &address);

    // A contact's details are asked once at a time, however often its client
    // says they changed: the request in flight for the address's contact,
    // while it has neither finished nor passed its time limit; else null.
    CJTask *pendingDetails(const QString &address) const;
    // Notes the request just sent for the address, answered in time within
    // limitMs.
    void detailsRequested(const QString &address, CJTask *task, int limitMs);
    int detailsRequests() const { return int(m_detailsRequests.size()); }

    // The address is on the profile's block list.
    bool onBlockList(const QString &address) const;
    // One "@", no blank, control character or "?", "&", "#".
    static bool isPlainMailAddress(const QString &address);
    // The subscription lets the user see the contact's presence.
    static bool authorizesUser(const QString &subscription);

    void removeContact(CUserListItem *contact);
    void renameContact(CUserListItem *contact, const QString &name);
    void setContactGroup(CUserListItem *contact, const QString &group);
    // False when nothing was asked: not a user of the service, or offline.
    bool requestUserInfo(QString address);

public slots:
    // The contact list's and the main window's requests.
    void actionAuthorize(const QString &jid);
    void actionAdd(const QString &jid);
    void actionRemove(const QString &jid);
    void actionRename(const QString &jid, const QString &name);
    void actionGroupChange(const QString &jid, const QString &group);
    void actionGroupRename(const QString &oldName, const QString &newName);
    void actionHistory(const QString &jid);
    void actionHistoryBox(const CMessage &message);
    void actionStatusShow(const QString &jid);
    void actionInfo(const QString &jid);
    void agentSetStatus(const QString &jid, int status);
    void actionBlockUser(const QString &jid);
    void actionSendEmail(const QString &jid);
    void userAdd(const QString &jid);
    void userAuthorize(const QString &jid);
    void userAddAuth(const QString &jid);
    void actionAdd(const QString &jid, const QString &nick, const QString &group);
    void askAddUser();
    void slotAddUser(const CAddUserInfo &info);
    void OnUserDetailsUpdate(const QString &address);

    // What the session reports.
    void hand_resourceAvailable(CSession *session, const Jid &jid, const CJabResource &resource);
    void hand_resourceUnavailable(CSession *session, const Jid &jid);
    void hand_contactChanged(CSession *session, CJabRosterEntry *entry);
    void hand_contactNew(CSession *session, CJabRosterEntry *entry);
    void hand_contactRemove(CSession *session, CJabRosterEntry *entry);
    void hand_authRequest(CSession *session, const Jid &jid);
    void hand_authGrant(CSession *session, const Jid &jid);
    void hand_authRemove(CSession *session, const Jid &jid);
    void hand_contactReceived(CJabRosterEntry *entry);
    void hand_OnAgentRosterReceived(const QString &name, CJabRoster &roster);
    void hand_GetUI(const QString &address, CUserInfo *details);

signals:
    void emitContact(CUserListItem *contact);

private:
    // Starts a details request; null when none can be sent.
    CJTask *fetchUserInfo(const QString &address);
    // Remembers a subscription request of the user's that the server shows
    // as pending, so that its refusal reads as one.
    void noteSubscription(const CJabRosterEntry &entry);

    struct DetailsRequest {
        QPointer<CJTask> task;
        QDateTime deadline;
    };
    static bool inTime(const DetailsRequest &request, const QDateTime &now);

    CControllerCore *m_core = nullptr;
    ContactBookView *m_view = nullptr;
    CUserList *m_list = nullptr;
    // By bare address in lower case.
    QHash<QString, DetailsRequest> m_detailsRequests;
    // Contacts (bare, lower case) that the user asked to see, and those whose
    // authorization a roster push took away, until the notice comes.
    QSet<QString> m_subscriptionAsked;
    QSet<QString> m_authorizationLost;
};
