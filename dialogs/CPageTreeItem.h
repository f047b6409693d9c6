#pragma once

#include <QTreeWidgetItem>

// One node of the settings dialog's page tree; it carries the page it opens.
class CPageTreeItem : public QTreeWidgetItem
{
public:
    CPageTreeItem(QTreeWidget *view, const QString &caption, int page);
    CPageTreeItem(QTreeWidgetItem *parent, const QString &caption, int page);
    ~CPageTreeItem() override;

    int page() const { return m_page; }

private:
    int m_page;
};
