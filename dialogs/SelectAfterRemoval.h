#pragma once

class QAbstractItemView;

// Removes the current row of a flat list and selects the row that takes its
// place, or the new last row when the removed one was last. Does nothing
// without a current row.
void removeCurrentRow(QAbstractItemView *view);
