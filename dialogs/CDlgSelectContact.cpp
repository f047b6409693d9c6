/*
 * Shows a list the caller has filled and hands back the address of the row picked. A double click
 * and the OK button both end in OnOk, which copies the address from the selected CBlockListItem
 * and accepts. Cancel rejects and leaves the address empty.
 */
#include "dialogs/CDlgSelectContact.h"

#include "dialogs/CBlockListItem.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CDlgSelectContact::CDlgSelectContact(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Select Contact"));
    resize(300, 300);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    m_list = new QTreeWidget(this);
    m_list->setHeaderLabels({ tr("User ID"), tr("Display Name") });
    m_list->setRootIsDecorated(false);
    // Rows stay in the order in which the caller adds them.
    m_list->setSortingEnabled(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CDlgSelectContact::OnDoubleClick);
    column->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(tr("&Ok"), this);
    m_ok->setFixedSize(70, 24);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CDlgSelectContact::OnOk);
    buttons->addWidget(m_ok);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->setFixedSize(70, 24);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
}

void CDlgSelectContact::OnOk()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (!selected.isEmpty()) {
        if (auto *row = dynamic_cast<CBlockListItem *>(selected.first()))
            m_address = row->address();
    }
    // Accepts even without a selection, so the caller must test the address and not only the
    // result code.
    accept();
}

void CDlgSelectContact::OnDoubleClick(QTreeWidgetItem *)
{
    // The clicked row is already selected by then, so the argument isn't needed.
    OnOk();
}
