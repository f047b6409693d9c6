#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include "jabber/types/MStatus.h"
#include "jabber/types/OwnedList.h"

// One connected client of a contact, as its last presence described it.
class CJabResource
{
public:
    QString name;
    int priority = 0;
    MSTATUS status = MSTATUS::Offline;
    QString statusText;
    // Arrival time, or the sender's delayed-delivery stamp, in local time.
    QDateTime time;
    // "Listening to" title the contact announced; empty when none.
    QString musicTitle;
};

// The resources of one contact in the order they came online; found by name
// in constant time, however many a peer announces.
class CJabResourceList : public OwnedList<CJabResource>
{
public:
    CJabResourceList() = default;
    CJabResourceList(const CJabResourceList &other);
    CJabResourceList &operator=(const CJabResourceList &other);

    // The list's own append, remove and clear keep the index by name; the
    // name of a listed resource must not change.
    CJabResource *append(std::unique_ptr<CJabResource> item);
    bool remove(const CJabResource *item);
    void clear();

    // Exact, case-sensitive name match; the first of that name.
    CJabResource *find(const QString &name) const;
    // Highest priority; the earlier one among equals; null when empty.
    CJabResource *highest() const;

private:
    void rebuildIndex();

    QHash<QString, CJabResource *> m_byName;
};
