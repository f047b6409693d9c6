/*
 * Answers questions about a contact from its resources, last search time and optional search
 * details, and finds contacts by address in a linear walk of the roster.
 */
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

// With lastSearch 1000 the limit is 87400: 87399 is fresh, 87400 isn't.
bool CJabRosterEntry::isFresh(quint32 now) const
{
    // Unsigned 32-bit arithmetic, as the stamp is stored.
    return now < static_cast<quint32>(lastSearch + FreshSeconds);
}

namespace
{

const QString &noText()
{
    // Static, because the getters return references that must outlive the call.
    static const QString empty;
    return empty;
}

} // namespace

const QString &CJabRosterEntry::firstName() const
{
    return m_searchDetails ? m_searchDetails->firstName : noText();
}

const QString &CJabRosterEntry::lastName() const
{
    return m_searchDetails ? m_searchDetails->lastName : noText();
}

const QString &CJabRosterEntry::email() const
{
    return m_searchDetails ? m_searchDetails->email : noText();
}

void CJabRosterEntry::setSearchDetails(
    const QString &firstName, const QString &lastName, const QString &email)
{
    // A new object each time, so entry copies sharing the old details keep them.
    m_searchDetails = std::make_shared<const SearchDetails>(SearchDetails { firstName, lastName, email });
}

CJabRosterEntry *CJabRoster::find(const QString &jid) const
{
    for (const auto &e : *this) {
        if (jidBareEqual(e->jid, jid))
            return e.get();
    }
    return nullptr;
}
