#include "Common/CUserListItem.h"

#include "jabber/types/Jid.h"

CUserListItem *CUserList::append(std::unique_ptr<CUserListItem> item)
{
    return m_items.append(std::move(item));
}

void CUserList::remove(const QString &jid)
{
    const int index = indexOf(jid);
    if (index < 0)
        return;
    m_items.remove(m_items.at(index));
    // Removing the record under the cursor, or one before it, must not make
    // the open walk skip the record that followed.
    if (m_cursor != NoCursor && index <= m_cursor)
        --m_cursor;
}

CUserListItem *CUserList::find(const QString &jid) const
{
    const int index = indexOf(jid);
    return index < 0 ? nullptr : m_items.at(index);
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

int CUserList::indexOf(const QString &jid) const
{
    for (int i = 0; i < m_items.count(); ++i) {
        if (jidBareEqual(m_items.at(i)->jid, jid))
            return i;
    }
    return -1;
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
