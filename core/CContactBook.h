#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class CJTask;
class CJabRosterEntry;
class CUserList;
class CUserListItem;

// The controller's contact records and what happens to them: records made,
// changed and freed as the roster reports its entries, the user's renames
// and regroupings, the block list and the details request in flight per
// contact. The records themselves live in the account session's list; the
// controller sends what a decision means to the server and the windows.
class CContactBook
{
public:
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

private:
    struct DetailsRequest {
        QPointer<CJTask> task;
        QDateTime deadline;
    };
    static bool inTime(const DetailsRequest &request, const QDateTime &now);

    CUserList *m_list = nullptr;
    // By bare address in lower case.
    QHash<QString, DetailsRequest> m_detailsRequests;
};
