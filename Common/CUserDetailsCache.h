#pragma once

#include "Common/base/CUserInfo.h"

#include <QMap>
#include <QString>

class CProfile;

// The published details a profile has learned, keyed by bare address in
// lower case (an address with capitals and a resource shares the entry of
// its plain form). Kept in users.dat beside user.dat.
class CUserDetailsCache
{
public:
    static QString keyOf(const QString &address);

    // A copy of the entry; an empty one when there is none.
    CUserInfo get(const QString &address) const;
    // Stores a copy stamped with the current time; a null address does nothing.
    void set(const QString &address, const CUserInfo &info);
    // Marks the entry for a refetch; its fields stay.
    void invalidate(const QString &address);

    static QString filePath(const QString &userDatPath);
    // Reads users.dat beside the given user.dat; a missing or malformed file
    // leaves the cache as it was. Keys are taken as the file writes them.
    void load(const QString &userDatPath);
    // Writes the entries of the profile's roster contacts and of its own
    // address, in that order; others are not kept. False when the file could
    // not be written (the old one then stays whole).
    [[nodiscard]] bool save(const QString &userDatPath, const CProfile &profile, QString *reason = nullptr);

    int count() const { return m_entries.size(); }
    bool contains(const QString &key) const { return m_entries.contains(key); }
    void clear() { m_entries.clear(); }
    bool operator==(const CUserDetailsCache &o) const { return m_entries == o.m_entries; }

private:
    CUserInfo &entry(const QString &key) { return m_entries[key]; }
    QMap<QString, CUserInfo> m_entries;
};
