#include "Common/CUserListItem.h"

#include "jabber/types/Jid.h"

#include <algorithm>

namespace
{

// The bare address with each character mapped to lower case on its own, as
// jidBareEqual compares.
QString lookupKey(const QString &jid)
{
    QString key = stripResource(jid);
    // Most addresses are in lower case already: their key shares their text.
    if (std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.toLower() == c; }))
        return key;
    for (QChar &c : key)
        c = c.toLower();
    return key;
}

} // namespace

CUserListItem *CUserList::append(std::unique_ptr<CUserListItem> item)
{
    CUserListItem *added = m_items.append(std::move(item));
    if (added) {
        const QString key = lookupKey(added->jid);
        if (!m_first.contains(key))
            m_first.insert(key, added);
    }
    return added;
}

void CUserList::remove(const QString &jid)
{
    CUserListItem *item = find(jid);
    if (!item)
        return;
    const QString key = lookupKey(item->jid);
    const int index = indexOf(item);
    m_items.remove(item);
    if (CUserListItem *next = firstOfKey(key))
        m_first.insert(key, next);
    else
        m_first.remove(key);
    // Removing the record under the cursor, or one before it, must not make
    // the open walk skip the record that followed.
    if (m_cursor != NoCursor && index <= m_cursor)
        --m_cursor;
}

CUserListItem *CUserList::find(const QString &jid) const
{
    return m_first.value(lookupKey(jid));
}

CUserListItem *CUserList::first(int mask)
{
    m_mask = mask;
    m_cursor = -1;
    return advance();
}

CUserListItem *CUserList::next()
{
    return m_cursor == NoCursor ? nullptr : advance();
}

void CUserList::endIteration()
{
    m_cursor = NoCursor;
}

int CUserList::indexOf(const CUserListItem *item) const
{
    for (int i = 0; i < m_items.count(); ++i) {
        if (m_items.at(i) == item)
            return i;
    }
    return -1;
}

CUserListItem *CUserList::firstOfKey(const QString &key) const
{
    for (const auto &item : m_items) {
        if (lookupKey(item->jid) == key)
            return item.get();
    }
    return nullptr;
}

CUserListItem *CUserList::advance()
{
    while (++m_cursor < m_items.count()) {
        CUserListItem *item = m_items.at(m_cursor);
        const int kind = item->isAgent ? Agents : Contacts;
        if (kind & m_mask)
            return item;
    }
    // Stays at the end: further next() calls keep returning null.
    m_cursor = m_items.count();
    return nullptr;
}
