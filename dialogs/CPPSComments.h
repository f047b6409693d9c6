#pragma once

#include <QWidget>

class CDlgSettings;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Status Comments": the named texts the status menus offer, in the order
// the menus show them.
class CPPSComments : public QWidget
{
    Q_OBJECT
public:
    explicit CPPSComments(CDlgSettings *parent);

    void UpdateData(bool save);

    QLineEdit *nameEdit() const { return m_name; }
    QPlainTextEdit *commentEdit() const { return m_comment; }
    QTreeWidget *list() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }

public slots:
    void OnOk();
    // "Add/Modify": the row of exactly that name takes the comment, or a new
    // last row is made.
    void OnAdd();
    void OnRemove();
    void OnLVCChanged(QTreeWidgetItem *item);

private:
    CDlgSettings *m_dialog;
    QLineEdit *m_name;
    QPlainTextEdit *m_comment;
    QTreeWidget *m_list;
    QPushButton *m_add;
    QPushButton *m_remove;
};
