#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

class CDlgSettings;
class QButtonGroup;
class QPushButton;
class QTreeWidget;

// "Privacy Settings": who may send messages, and the block list.
class CPPPrivacy : public QWidget
{
    Q_OBJECT
public:
    explicit CPPPrivacy(CDlgSettings *parent);
    ~CPPPrivacy() override;

    void UpdateData(bool save);
    // One row per address: the user part with the network's icon, and the
    // display name of the saved roster's entry (empty when it has none).
    void fillList(QTreeWidget *view, const QStringList &addresses) const;

    QButtonGroup *privacyGroup() const { return m_privacy.get(); }
    QTreeWidget *blockList() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    // The full addresses of the rows, in list order.
    QStringList blockedAddresses() const;

public slots:
    void OnOk();
    void OnAdd();
    void OnRemove();

private:
    CDlgSettings *m_dialog;
    std::unique_ptr<QButtonGroup> m_privacy;
    QTreeWidget *m_list;
    QPushButton *m_add;
    QPushButton *m_remove;
};
