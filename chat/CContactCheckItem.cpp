/*
 * Adds an unchecked row that the user can tick to a list.
 */
#include "chat/CContactCheckItem.h"

CContactCheckItem::CContactCheckItem(QTreeWidget *list, const QString &jid)
    : QTreeWidgetItem(list)
    , m_jid(jid)
{
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(0, Qt::Unchecked);
}
