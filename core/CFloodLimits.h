#pragma once

#include "core/CEventList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What a flood of peers can make the controller hold: the records made for
// senders who are not contacts, and the unread events. This decides what
// stays and what goes; the controller does what leaving means for its
// windows and rows.
class CFloodLimits
{
public:
    // Records made for strangers, while they have something unread or a
    // window open; beyond it a new stranger's message is dropped.
    static constexpr int MaxStrangers = 100;
    // Unread events of one contact and of all, and the characters of their
    // texts; beyond them the oldest leave the queue (their history stays).
    static constexpr int MaxEventsPerContact = 100;
    static constexpr int MaxEvents = 1000;
    static constexpr qsizetype MaxEventText = 4 * 1024 * 1024;

    // Where a stranger's record stands now, as the controller sees it.
    enum class Stranger {
        // Gone, or a contact now: no longer a stranger's record.
        Forgotten,
        // Something unread or a window open: it stays.
        Busy,
        // Nothing unread and no window: it may make way.
        Idle,
    };
    using InspectStranger = std::function<Stranger(const QString &jid)>;
    using DropStranger = std::function<void(const QString &jid)>;
    using DropEvent = std::function<void(std::unique_ptr<CEventEntry>)>;

    // A sender with a record is always let in; a stranger while there is
    // room for one more record.
    bool admit(bool hasRecord, const InspectStranger &inspect, const DropStranger &drop);
    // Frees room for one more stranger: forgets the records that are no
    // longer strangers' and drops idle ones, oldest first, until there is
    // room. False when every record is still busy.
    bool makeRoomForStranger(const InspectStranger &inspect, const DropStranger &drop);
    // A record was made for a stranger (its bare address).
    void addStranger(const QString &jid) { m_strangers.append(jid); }
    int strangers() const { return int(m_strangers.size()); }

    // Takes the oldest events out while the contact or the whole queue holds
    // too many; the last event of all always stays.
    static void trimEvents(CEventList &events, const QString &jid, const DropEvent &dropped);

private:
    // Oldest first.
    QStringList m_strangers;
};
