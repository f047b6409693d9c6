#include "core/CEventList.h"

#include <algorithm>

namespace
{

qsizetype textSizeOf(const CMessage &message)
{
    return message.text.size() + message.subject.size() + message.url.size() + message.urlDesc.size();
}

} // namespace

int CEventList::countOfType(CMessage::Type type) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
        [type](const std::unique_ptr<CEventEntry> &e) { return e->msg.type == type; }));
}

QList<CMessage> CEventList::messagesOfTypes(std::initializer_list<CMessage::Type> types) const
{
    QList<CMessage> messages;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (std::find(types.begin(), types.end(), (*it)->msg.type) != types.end())
            messages.append((*it)->msg);
    }
    return messages;
}

void CEventList::prepend(std::unique_ptr<CEventEntry> entry)
{
    if (!entry)
        return;
    ++m_counts[entry->jid];
    m_textSize += textSizeOf(entry->msg);
    m_entries.push_front(std::move(entry));
}

void CEventList::forget(const CEventEntry &entry)
{
    m_textSize -= textSizeOf(entry.msg);
    const auto count = m_counts.find(entry.jid);
    if (count != m_counts.end() && --count.value() <= 0)
        m_counts.erase(count);
}

CEventList::Entries::iterator CEventList::erase(Entries::iterator at)
{
    forget(**at);
    return m_entries.erase(at);
}

std::unique_ptr<CEventEntry> CEventList::takeLast()
{
    if (m_entries.empty())
        return nullptr;
    std::unique_ptr<CEventEntry> taken = std::move(m_entries.back());
    m_entries.pop_back();
    forget(*taken);
    return taken;
}

std::unique_ptr<CEventEntry> CEventList::takeLastFor(const QString &jid)
{
    if (!m_counts.contains(jid))
        return nullptr;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->jid == jid) {
            std::unique_ptr<CEventEntry> taken = std::move(*it);
            forget(*taken);
            m_entries.erase(std::next(it).base());
            return taken;
        }
    }
    return nullptr;
}

const CEventEntry *CEventList::findLastFor(const QString &jid) const
{
    if (!m_counts.contains(jid))
        return nullptr;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->jid == jid)
            return it->get();
    }
    return nullptr;
}

bool CEventList::hasChatFor(const QString &jid) const
{
    if (!m_counts.contains(jid))
        return false;
    return std::any_of(m_entries.begin(), m_entries.end(), [&jid](const std::unique_ptr<CEventEntry> &e) {
        return e->jid == jid && e->msg.type == CMessage::Chat;
    });
}

void CEventList::moveChatsFor(const QString &jid, QList<CMessage> &messages, QList<int> &positions)
{
    if (!m_counts.contains(jid))
        return;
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
            it = erase(it);
        }
        ++position;
    }
}

void CEventList::removeAllFor(const QString &jid)
{
    if (!m_counts.contains(jid))
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if ((*it)->jid == jid)
            it = erase(it);
        else
            ++it;
    }
}

void CEventList::clear()
{
    m_entries.clear();
    m_counts.clear();
    m_textSize = 0;
}
