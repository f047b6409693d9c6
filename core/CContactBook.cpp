#include "core/CContactBook.h"

#include "Common/CUserListItem.h"
#include "Common/base/Clock.h"
#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"
#include "jabber/types/Jid.h"

#include <memory>

CUserListItem *CContactBook::find(const QString &jid) const
{
    return m_list ? m_list->find(jid) : nullptr;
}

CContactBook::Added CContactBook::addFromRoster(const CJabRosterEntry &entry)
{
    if (!m_list)
        return {};
    const QString jid = stripResource(entry.jid);
    if (CUserListItem *contact = m_list->find(jid)) {
        contact->inList = true;
        return { contact, false };
    }
    auto record = std::make_unique<CUserListItem>();
    record->jid = jid;
    record->nick = entry.name;
    record->isNew = entry.isFresh();
    record->group = entry.groups.value(0);
    record->subscription = entry.subscription;
    record->status = MSTATUS::Offline;
    record->isAgent = isServerJid(jid);
    return { m_list->append(std::move(record)), true };
}

CUserListItem *CContactBook::changeFromRoster(const CJabRosterEntry &entry, bool rosterEntry)
{
    CUserListItem *contact = find(stripResource(entry.jid));
    if (!contact)
        return nullptr;
    const bool authorizationOnly = !rosterEntry && Jid(entry.jid).isNativeTransport();
    if (!authorizationOnly) {
        contact->nick = entry.name;
        contact->isNew = entry.isFresh();
        contact->group = entry.groups.value(0);
    }
    contact->subscription = entry.subscription;
    return contact;
}

bool CContactBook::remove(const QString &jid)
{
    if (!find(jid))
        return false;
    m_list->remove(jid);
    return true;
}

bool CContactBook::rename(CUserListItem &contact, const QString &name)
{
    if (contact.nick == name)
        return false;
    contact.nick = (name == contact.jid) ? QString() : name;
    return true;
}

QList<CUserListItem *> CContactBook::membersOf(const QString &group) const
{
    QList<CUserListItem *> members;
    if (!m_list)
        return members;
    for (CUserListItem *contact = m_list->first(CUserList::Contacts); contact; contact = m_list->next()) {
        if (contact->group == group)
            members << contact;
    }
    m_list->endIteration();
    return members;
}

QStringList CContactBook::groups() const
{
    QStringList groups;
    if (!m_list)
        return groups;
    for (CUserListItem *contact = m_list->first(CUserList::Contacts); contact; contact = m_list->next()) {
        if (!contact->group.isEmpty() && !groups.contains(contact->group))
            groups << contact->group;
    }
    m_list->endIteration();
    return groups;
}

QStringList CContactBook::agents(QStringList *texts) const
{
    QStringList agents;
    if (!m_list)
        return agents;
    for (CUserListItem *agent = m_list->first(CUserList::Agents); agent; agent = m_list->next()) {
        agents << agent->jid;
        if (texts) {
            *texts << (agent->nick.isEmpty() ? agent->jid
                                             : QStringLiteral("%1 (%2)").arg(agent->nick, agent->jid));
        }
    }
    m_list->endIteration();
    return agents;
}

bool CContactBook::addsWithAuthorization(const CUserListItem &contact)
{
    return !contact.isAgent;
}

bool CContactBook::addToBlockList(QStringList &list, const QString &jid)
{
    if (onBlockList(list, jid))
        return false;
    list.append(jid);
    return true;
}

bool CContactBook::onBlockList(const QStringList &list, const QString &address)
{
    const Jid sender(address);
    for (const QString &blocked : list) {
        if (jidEqual(Jid(blocked), sender))
            return true;
    }
    return false;
}

bool CContactBook::inTime(const DetailsRequest &request, const QDateTime &now)
{
    return request.task && !request.task->isDone() && now < request.deadline;
}

CJTask *CContactBook::pendingDetails(const QString &address) const
{
    const auto it = m_detailsRequests.constFind(Jid(address).bareLower());
    if (it == m_detailsRequests.constEnd() || !inTime(*it, Clock::currentDateTimeUtc()))
        return nullptr;
    return it->task;
}

void CContactBook::detailsRequested(const QString &address, CJTask *task, int limitMs)
{
    const QDateTime now = Clock::currentDateTimeUtc();
    // Requests that ended, or whose answer no one waits for any more, make
    // way: the next request for their contact is sent anew.
    m_detailsRequests.removeIf([&now](const auto &request) { return !inTime(request.value(), now); });
    m_detailsRequests.insert(Jid(address).bareLower(), { task, now.addMSecs(limitMs) });
}
