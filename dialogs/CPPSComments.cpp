/*
 * Edits the profile's named status texts as rows of a two-column list. The constructor builds the
 * widgets, ties the dialog's aApply signal to OnOk and fills the list from the table. From then on
 * OnAdd and OnRemove work on the rows, which are the working copy; the table changes only when
 * OnOk rebuilds it from them.
 */
#include "dialogs/CPPSComments.h"

#include "Common/CProfile.h"
#include "dialogs/CDlgSettings.h"
#include "dialogs/SelectAfterRemoval.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

CPPSComments::CPPSComments(CDlgSettings *parent)
    : QWidget(parent)
    , m_dialog(parent)
{
    auto *frame = new QGroupBox(tr("Status Comments"), this);
    frame->setGeometry(0, 0, 420, 340);

    m_list = new QTreeWidget(frame);
    m_list->setGeometry(10, 20, 400, 230);
    m_list->setHeaderLabels({ tr("Name"), tr("Comment") });
    m_list->setRootIsDecorated(false);
    // Saving walks the rows from top to bottom, so sorting the view would also reorder the stored
    // table.
    m_list->setSortingEnabled(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The selection can become empty, for instance when the list is cleared; first() must not
        // be called then, and the edits keep their text.
        const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
        if (!selected.isEmpty())
            OnLVCChanged(selected.first());
    });

    m_add = new QPushButton(tr("&Add/Modify"), frame);
    m_add->setGeometry(10, 260, 100, 24);
    connect(m_add, &QPushButton::clicked, this, &CPPSComments::OnAdd);
    m_remove = new QPushButton(tr("&Remove"), frame);
    m_remove->setGeometry(10, 290, 100, 24);
    connect(m_remove, &QPushButton::clicked, this, &CPPSComments::OnRemove);

    (new QLabel(tr("Name"), frame))->setGeometry(130, 260, 70, 24);
    m_name = new QLineEdit(frame);
    m_name->setGeometry(200, 260, 210, 24);
    (new QLabel(tr("Comment"), frame))->setGeometry(130, 290, 70, 24);
    m_comment = new QPlainTextEdit(frame);
    m_comment->setGeometry(200, 290, 210, 40);

    connect(parent, &CDlgSettings::aApply, this, &CPPSComments::OnOk);
    UpdateData(false);
}

void CPPSComments::UpdateData(bool save)
{
    CProfile *profile = m_dialog->profile();
    // Without a profile neither direction does anything, and the list stays empty.
    if (!profile)
        return;
    NamedTextTable &comments = profile->options.statuscomments;
    if (save) {
        // Emptied first, so that names whose rows were removed vanish from the table too.
        comments.clear();
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = m_list->topLevelItem(i);
            comments.set(row->text(0), row->text(1));
        }
        return;
    }
    m_list->clear();
    for (const NamedTextTable::Entry &entry : comments.entries())
        new QTreeWidgetItem(m_list, { entry.first, entry.second });
}

void CPPSComments::OnOk()
{
    UpdateData(true);
}

void CPPSComments::OnAdd()
{
    const QString name = m_name->text();
    if (name.isEmpty())
        return;
    QTreeWidgetItem *row = nullptr;
    // Stops at the first match. The comparison is case-sensitive: with a row "Away", adding "away"
    // makes a second row.
    for (int i = 0; i < m_list->topLevelItemCount() && !row; ++i) {
        if (m_list->topLevelItem(i)->text(0) == name)
            row = m_list->topLevelItem(i);
    }
    if (!row)
        row = new QTreeWidgetItem(m_list);
    row->setText(0, name);
    row->setText(1, m_comment->toPlainText());
}

void CPPSComments::OnRemove()
{
    // Takes the entry out of the view only; the profile's table still holds it until OnOk.
    removeCurrentRow(m_list);
}

void CPPSComments::OnLVCChanged(QTreeWidgetItem *item)
{
    if (!item)
        return;
    m_name->setText(item->text(0));
    m_comment->setPlainText(item->text(1));
}
