/*
 * Removes a view's current row and moves the selection to a neighbouring row.
 */
#include "dialogs/SelectAfterRemoval.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

void removeCurrentRow(QAbstractItemView *view)
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return;
    QAbstractItemModel *model = view->model();
    // Taken before the removal, after which the index no longer refers to the removed row.
    const int row = current.row();
    model->removeRow(row);
    const int left = model->rowCount();
    if (left == 0)
        return;
    // Of five rows, removing row 4 selects row 3; removing row 1 selects the new row 1.
    const QModelIndex next = model->index(row < left ? row : left - 1, 0);
    view->selectionModel()->setCurrentIndex(
        next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
