/*
 * Appends a one-column node to the given tree or parent node, which then owns it, and stores its
 * page number.
 */
#include "dialogs/CPageTreeItem.h"

CPageTreeItem::CPageTreeItem(QTreeWidget *view, const QString &caption, int page)
    : QTreeWidgetItem(view, QStringList(caption))
    , m_page(page)
{
}

CPageTreeItem::CPageTreeItem(QTreeWidgetItem *parent, const QString &caption, int page)
    : QTreeWidgetItem(parent, QStringList(caption))
    , m_page(page)
{
}

CPageTreeItem::~CPageTreeItem() = default;
