/*
 * Appends a result row to the list, which then owns it.
 */
#include "dialogs/CSearchResultItem.h"

CSearchResultItem::CSearchResultItem(QTreeWidget *list, const QStringList &texts, const QString &jid)
    : QTreeWidgetItem(list, texts)
    , m_jid(jid)
{
}
