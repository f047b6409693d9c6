#pragma once

#include <QDateTime>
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

// The resources of one contact in the order they came online.
class CJabResourceList : public OwnedList<CJabResource>
{
public:
    // Exact, case-sensitive name match.
    CJabResource *find(const QString &name) const;
    // Highest priority; the earlier one among equals; null when empty.
    CJabResource *highest() const;
};
