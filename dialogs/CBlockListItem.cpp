/*
 * Hands the row to the view at once and keeps the address.
 */
#include "dialogs/CBlockListItem.h"

CBlockListItem::CBlockListItem(QTreeWidget *view, const QString &address)
    : QTreeWidgetItem(view)
    , m_address(address)
{
}
