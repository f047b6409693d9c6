#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <memory>

#include "jabber/types/CJabResource.h"
#include "jabber/types/MStatus.h"
#include "jabber/types/OwnedList.h"

// One contact of the server-side contact list with its live resources.
class CJabRosterEntry
{
public:
    // How long after a contact's directory search it counts as fresh.
    static constexpr quint32 FreshSeconds = 86400;

    QString jid;
    QString name;
    // As received: "none", "to", "from", "both", or "remove" in a push.
    QString subscription;
    QStringList groups;
    CJabResourceList resources;
    // Status text of the last presence that took a resource offline.
    QString offlineStatusText;
    // Seconds since 1970 of the contact's last directory search; 0 = never.
    quint32 lastSearch = 0;
    // 1 while the user's subscription request to the contact is pending.
    int askPending = 0;
    // Set on every entry before a fetched roster is merged; entries still
    // marked afterwards are gone from the server.
    bool stale = false;
    bool fromPush = false;
    // Spare marks: copied with the entry, given no meaning by the client.
    std::array<bool, 5> spareFlags {};
    // Filled only in directory-search results: empty texts for the many
    // entries of a contact list.
    const QString &firstName() const;
    const QString &lastName() const;
    const QString &email() const;
    void setSearchDetails(const QString &firstName, const QString &lastName, const QString &email);

    bool isAvailable() const { return !resources.isEmpty(); }
    CJabResource *firstResource() const { return resources.first(); }
    // Status of the first resource (not the highest-priority one).
    MSTATUS status() const;
    bool isFresh() const;
    bool isFresh(quint32 now) const;

private:
    struct SearchDetails {
        QString firstName;
        QString lastName;
        QString email;
    };
    // Never changed once made, so copies of the entry may share it.
    std::shared_ptr<const SearchDetails> m_searchDetails;
};

// The server-side contact list in insertion order. It owns its entries;
// copies are deep.
class CJabRoster : public OwnedList<CJabRosterEntry>
{
public:
    // The first entry whose jid equals the text, resources stripped and
    // case ignored.
    CJabRosterEntry *find(const QString &jid) const;
};
