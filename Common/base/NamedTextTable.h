#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A string-to-string table with unique keys that keeps the order in which
// keys were first stored (the canned status comments are one). Tables are
// small, so lookups scan from the front.
class NamedTextTable
{
public:
    using Entry = QPair<QString, QString>;

    // Replaces the value of a present key in place, else appends.
    void set(const QString &key, const QString &value);
    QString value(const QString &key) const;
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return m_entries.size(); }
    const QList<Entry> &entries() const { return m_entries; }

    bool operator==(const NamedTextTable &other) const { return m_entries == other.m_entries; }
    bool operator!=(const NamedTextTable &other) const { return !(*this == other); }

private:
    int indexOf(const QString &key) const;
    QList<Entry> m_entries;
};
