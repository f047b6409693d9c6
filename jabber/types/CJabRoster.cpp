#include "jabber/types/CJabRoster.h"

#include "Common/base/Clock.h"
#include "jabber/types/Jid.h"

MSTATUS CJabRosterEntry::status() const
{
    const CJabResource *r = resources.first();
    return r ? r->status : MSTATUS::Offline;
}

bool CJabRosterEntry::isFresh() const
{
    return isFresh(Clock::currentTime());
}

bool CJabRosterEntry::isFresh(quint32 now) const
{
    // Unsigned 32-bit arithmetic, as the stamp is stored.
    return now < static_cast<quint32>(lastSearch + FreshSeconds);
}

CJabRosterEntry *CJabRoster::find(const QString &jid) const
{
    for (const auto &e : *this) {
        if (jidBareEqual(e->jid, jid))
            return e.get();
    }
    return nullptr;
}
