#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Picks one contact of the saved roster for the block list. The caller fills
// the list, runs the picker modally and reads the address (empty when the
// user chose nothing).
class CDlgSelectContact : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgSelectContact(QWidget *parent);

    QString address() const { return m_address; }
    QTreeWidget *list() const { return m_list; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void OnOk();
    // Takes the selected row, as OK does.
    void OnDoubleClick(QTreeWidgetItem *item);

private:
    QString m_address;
    QTreeWidget *m_list;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};
