#include "core/CEventList.h"

#include <algorithm>

int CEventList::countFor(const QString &jid) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
        [&jid](const std::unique_ptr<CEventEntry> &e) { return e->jid == jid; }));
}

int CEventList::countOfType(CMessage::Type type) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
        [type](const std::unique_ptr<CEventEntry> &e) { return e->msg.type == type; }));
}

void CEventList::prepend(std::unique_ptr<CEventEntry> entry)
{
    if (entry)
        m_entries.insert(m_entries.begin(), std::move(entry));
}

std::unique_ptr<CEventEntry> CEventList::takeLastFor(const QString &jid)
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->jid == jid) {
            std::unique_ptr<CEventEntry> taken = std::move(*it);
            m_entries.erase(std::next(it).base());
            return taken;
        }
    }
    return nullptr;
}

const CEventEntry *CEventList::findLastFor(const QString &jid) const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->jid == jid)
            return it->get();
    }
    return nullptr;
}

bool CEventList::hasChatFor(const QString &jid) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&jid](const std::unique_ptr<CEventEntry> &e) {
        return e->jid == jid && e->msg.type == CMessage::Chat;
    });
}

void CEventList::moveChatsFor(const QString &jid, QList<CMessage> &messages, QList<int> &positions)
{
    int position = 0;
    // Walk from the oldest (the back) towards the newest.
    for (auto it = m_entries.end(); it != m_entries.begin();) {
        --it;
        if ((*it)->jid != jid)
            continue;
        const int type = (*it)->msg.type;
        if (type == CMessage::Chat || type == CMessage::GroupChat) {
            messages.prepend((*it)->msg);
            positions.append(position);
            it = m_entries.erase(it);
        }
        ++position;
    }
}

void CEventList::removeAllFor(const QString &jid)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [&jid](const std::unique_ptr<CEventEntry> &e) { return e->jid == jid; }),
        m_entries.end());
}
