/*
 * Both storing and reading go through indexOf, which keeps keys unique.
 */
#include "Common/base/NamedTextTable.h"

int NamedTextTable::indexOf(const QString &key) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).first == key)
            return i;
    }
    return -1;
}

void NamedTextTable::set(const QString &key, const QString &value)
{
    const int i = indexOf(key);
    if (i >= 0)
        m_entries[i].second = value;
    else
        m_entries.append({ key, value });
}

QString NamedTextTable::value(const QString &key) const
{
    const int i = indexOf(key);
    // A missing key and a stored empty value look alike here; contains() tells them apart.
    return i >= 0 ? m_entries.at(i).second : QString();
}
