#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "jabber/types/CJabResource.h"
#include "jabber/types/MStatus.h"
#include "jabber/types/OwnedList.h"

// The controller's record of one contact of an account: who it is, where the
// contact list files it and what presence it shows. A plain value; copying
// it duplicates the resources.
class CUserListItem
{
public:
    // Bare address, the key of every look-up; set before the record joins a
    // CUserList and not changed there.
    QString jid;
    // May be empty: the list then shows the user part of jid.
    QString nick;
    // Empty means no group.
    QString group;
    // "none", "to", "from" or "both".
    QString subscription;
    MSTATUS status = MSTATUS::Offline;
    QString statusMessage;
    // False for a sender who is not in the server contact list.
    bool inList = true;
    // A service, gateway or transport (an address without an at sign).
    bool isAgent = false;
    // The roster entry is less than a day old: its row shows a star.
    bool isNew = false;
    CJabResourceList resources;
};

// The records of one account's contacts, in the order they were added. The
// list owns them. It has one built-in cursor, so a walk started while
// another walk over the same list is open ends the outer one.
class CUserList
{
public:
    enum Kind {
        Contacts = 1,
        Agents = 2,
        All = Contacts | Agents,
    };

    CUserList() = default;
    CUserList(const CUserList &) = delete;
    CUserList &operator=(const CUserList &) = delete;

    // The caller looks the address up first: the list keeps duplicates.
    CUserListItem *append(std::unique_ptr<CUserListItem> item);
    // Deletes the record found as find() finds it; an unknown address does nothing.
    void remove(const QString &jid);
    // First record whose jid matches without case and without resource.
    CUserListItem *find(const QString &jid) const;

    // Starts a new walk (dropping any open one) over the records whose kind
    // shares a bit with mask, and returns the first of them.
    CUserListItem *first(int mask);
    CUserListItem *next();
    void endIteration();

    int count() const { return m_items.count(); }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    int indexOf(const CUserListItem *item) const;
    CUserListItem *advance();
    // The first record of the key among the records, or null.
    CUserListItem *firstOfKey(const QString &key) const;

    OwnedList<CUserListItem> m_items;
    // The first record of each address, by its case-mapped bare form: a
    // roster of thousands is looked up once per contact while it loads.
    QHash<QString, CUserListItem *> m_first;
    static constexpr int NoCursor = -2;
    int m_cursor = NoCursor;
    int m_mask = 0;
};
