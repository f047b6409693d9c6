/*
 * Keeps a hash from name to resource beside the owned list, so find needn't walk it. Each
 * operation changes the list through the base class and then brings the hash into line; where
 * several resources share a name, the hash points to the first in list order.
 */
#include "jabber/types/CJabResource.h"

CJabResourceList::CJabResourceList(const CJabResourceList &other)
    : OwnedList<CJabResource>(other)
{
    // The other list's hash points to its own objects, so it can't be copied.
    rebuildIndex();
}

CJabResourceList &CJabResourceList::operator=(const CJabResourceList &other)
{
    OwnedList<CJabResource>::operator=(other);
    rebuildIndex();
    return *this;
}

CJabResource *CJabResourceList::append(std::unique_ptr<CJabResource> item)
{
    CJabResource *added = OwnedList<CJabResource>::append(std::move(item));
    if (added && !m_byName.contains(added->name))
        m_byName.insert(added->name, added);
    return added;
}

bool CJabResourceList::remove(const CJabResource *item)
{
    if (!item)
        return false;
    // Read before the removal, after which item may no longer exist.
    const QString name = item->name;
    const bool indexed = m_byName.value(name) == item;
    if (!OwnedList<CJabResource>::remove(item))
        return false;
    if (indexed) {
        // Another of the same name, if any, takes its place.
        m_byName.remove(name);
        for (const auto &r : *this) {
            if (r->name == name) {
                m_byName.insert(name, r.get());
                break;
            }
        }
    }
    return true;
}

void CJabResourceList::clear()
{
    OwnedList<CJabResource>::clear();
    m_byName.clear();
}

void CJabResourceList::rebuildIndex()
{
    m_byName.clear();
    for (const auto &r : *this) {
        if (!m_byName.contains(r->name))
            m_byName.insert(r->name, r.get());
    }
}

CJabResource *CJabResourceList::find(const QString &name) const
{
    return m_byName.value(name);
}

CJabResource *CJabResourceList::highest() const
{
    CJabResource *best = nullptr;
    for (const auto &r : *this) {
        // Strictly greater: with priorities 5, 8, 8 the second is returned.
        if (!best || r->priority > best->priority)
            best = r.get();
    }
    return best;
}
