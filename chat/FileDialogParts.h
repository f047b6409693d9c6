#pragma once

#include <QString>

class QLabel;
class QWidget;

// Pieces the send and receive file dialogs share.
namespace FileDialogParts
{

// Both choosers list every file: on this system a "*.*" filter would hide
// names without a dot.
QString allFilesFilter();
// A caption label at a fixed place, on the skin's edit_control colour.
QLabel *caption(QWidget *parent, const QString &text, int x, int y, int width, int height);
// "Sent 3 from 10 kbytes": whole kbytes, rounded down.
QString kbytesText(const QString &verb, qint64 done, qint64 total);

} // namespace FileDialogParts
