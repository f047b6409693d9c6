/*
 * Orders the rows of a room's participant list and tells the list when a row is destroyed. Sorting
 * calls operator<, which relies on compare() to weigh the role first and the nickname second.
 */
#include "chat/CChatUserItem.h"

#include "chat/CLBChatUsers.h"

CChatUserItem::CChatUserItem(const QString &key)
    : m_key(key)
{
}

CChatUserItem::~CChatUserItem()
{
    // The cast gives null for a row that is in no CLBChatUsers list, and then nothing needs to be
    // forgotten.
    if (auto *list = qobject_cast<CLBChatUsers *>(treeWidget()))
        list->forget(this);
}

int CChatUserItem::roleRank(const QString &role)
{
    if (role == QLatin1String("owner"))
        return 2;
    if (role == QLatin1String("moderator"))
        return 1;
    return 0;
}

int CChatUserItem::compare(const CChatUserItem &other) const
{
    const int rank = roleRank(m_role) - roleRank(other.m_role);
    if (rank != 0)
        return rank;
    // Negated for the descending sort: "anna" against "bob" compares below 0, so anna counts as
    // greater and comes first.
    return -QString::compare(text(0), other.text(0), Qt::CaseSensitive);
}

bool CChatUserItem::operator<(const QTreeWidgetItem &other) const
{
    if (const auto *row = dynamic_cast<const CChatUserItem *>(&other))
        return compare(*row) < 0;
    return QTreeWidgetItem::operator<(other);
}
