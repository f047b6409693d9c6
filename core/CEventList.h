#pragma once

#include "Common/CMessage.h"

#include <QList>
#include <QString>

#include <QHash>

#include <deque>
#include <initializer_list>
#include <memory>

// One unread incoming event: the contact it belongs to (the address exactly
// as its contact record holds it, the bare address) and the message.
struct CEventEntry {
    QString jid;
    CMessage msg;
};

// The queue of unread events of all contacts, newest first. Every operation
// on one contact scans from the back, so a contact's events come out in the
// order they arrived. A contact's entries are matched by exact string
// equality with its record's address.
class CEventList
{
public:
    CEventList() = default;
    CEventList(const CEventList &) = delete;
    CEventList &operator=(const CEventList &) = delete;

    int count() const { return int(m_entries.size()); }
    // The characters of the queued messages' texts, subjects and links.
    qsizetype textSize() const { return m_textSize; }
    bool isEmpty() const { return m_entries.empty(); }
    // The oldest event of all, or null.
    const CEventEntry *last() const { return m_entries.empty() ? nullptr : m_entries.back().get(); }

    int countFor(const QString &jid) const { return m_counts.value(jid); }
    // The entries of that type, whoever they belong to.
    int countOfType(CMessage::Type type) const;
    // The messages of that type, oldest first.
    QList<CMessage> messagesOfType(CMessage::Type type) const { return messagesOfTypes({ type }); }
    // The messages of any of those types, oldest first.
    QList<CMessage> messagesOfTypes(std::initializer_list<CMessage::Type> types) const;
    void prepend(std::unique_ptr<CEventEntry> entry);
    // The oldest entry of all, taken out of the queue; null when empty.
    std::unique_ptr<CEventEntry> takeLast();
    // The contact's oldest entry, taken out of the queue; null when none.
    std::unique_ptr<CEventEntry> takeLastFor(const QString &jid);
    // The contact's oldest entry, left in the queue; null when none.
    const CEventEntry *findLastFor(const QString &jid) const;
    // A chat (type 1) of the contact is queued; group-chat lines do not count.
    bool hasChatFor(const QString &jid) const;
    // Takes the contact's chat and group-chat entries out. messages gets them
    // newest first; positions gets, oldest first, where each stood among the
    // contact's entries counted from the oldest before anything was removed.
    void moveChatsFor(const QString &jid, QList<CMessage> &messages, QList<int> &positions);
    void removeAllFor(const QString &jid);
    void clear();

private:
    using Entries = std::deque<std::unique_ptr<CEventEntry>>;
    // Forgets the entry's share of the counts; the caller takes it out.
    void forget(const CEventEntry &entry);
    Entries::iterator erase(Entries::iterator at);

    // The front is the newest entry.
    Entries m_entries;
    // Entries per contact and the size of their texts, so that a flood costs
    // the same for every message however long the queue has grown.
    QHash<QString, int> m_counts;
    qsizetype m_textSize = 0;
};
