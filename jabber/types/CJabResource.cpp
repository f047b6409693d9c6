#include "jabber/types/CJabResource.h"

CJabResource *CJabResourceList::find(const QString &name) const
{
    for (const auto &r : *this) {
        if (r->name == name)
            return r.get();
    }
    return nullptr;
}

CJabResource *CJabResourceList::highest() const
{
    CJabResource *best = nullptr;
    for (const auto &r : *this) {
        if (!best || r->priority > best->priority)
            best = r.get();
    }
    return best;
}
