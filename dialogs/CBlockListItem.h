#pragma once

#include <QString>
#include <QTreeWidgetItem>

// One row of the block list or of the contact picker: the full address it
// was made for, whatever its columns show.
class CBlockListItem : public QTreeWidgetItem
{
public:
    CBlockListItem(QTreeWidget *view, const QString &address);

    QString address() const { return m_address; }

private:
    QString m_address;
};
