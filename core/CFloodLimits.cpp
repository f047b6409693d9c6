#include "core/CFloodLimits.h"

bool CFloodLimits::admit(bool hasRecord, const InspectStranger &inspect, const DropStranger &drop)
{
    return hasRecord || makeRoomForStranger(inspect, drop);
}

bool CFloodLimits::makeRoomForStranger(const InspectStranger &inspect, const DropStranger &drop)
{
    for (int i = 0; i < m_strangers.size() && m_strangers.size() >= MaxStrangers;) {
        const QString jid = m_strangers.at(i);
        switch (inspect(jid)) {
        case Stranger::Forgotten:
            m_strangers.removeAt(i);
            continue;
        case Stranger::Idle:
            m_strangers.removeAt(i);
            drop(jid);
            continue;
        case Stranger::Busy:
            ++i;
            continue;
        }
    }
    return m_strangers.size() < MaxStrangers;
}

void CFloodLimits::trimEvents(CEventList &events, const QString &jid, const DropEvent &dropped)
{
    while (events.countFor(jid) > MaxEventsPerContact)
        dropped(events.takeLastFor(jid));
    while (events.count() > 1 && (events.count() > MaxEvents || events.textSize() > MaxEventText))
        dropped(events.takeLast());
}
