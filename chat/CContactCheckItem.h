#pragma once

#include <QString>
#include <QTreeWidgetItem>

// One roster contact with a check box in the multiple send dialog.
class CContactCheckItem : public QTreeWidgetItem
{
public:
    CContactCheckItem(QTreeWidget *list, const QString &jid);

    const QString &jid() const { return m_jid; }
    bool isOn() const { return checkState(0) == Qt::Checked; }
    void setOn(bool on) { setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

private:
    QString m_jid;
};
