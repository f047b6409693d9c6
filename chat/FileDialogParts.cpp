/*
 * Builds the caption labels, file filter and progress text of the file dialogs, keeping no state
 * between calls.
 */
#include "chat/FileDialogParts.h"

#include "skin/CSkinBase.h"
#include "skin/CurrentSkin.h"
#include "skin/SkinColor.h"

#include <QCoreApplication>
#include <QLabel>

namespace FileDialogParts
{

QString allFilesFilter()
{
    return QCoreApplication::translate("FileDialogParts", "All files (*)");
}

QLabel *caption(QWidget *parent, const QString &text, int x, int y, int width, int height)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(x, y, width, height);
    // Without a current skin the colour value falls back to 0.
    const int colour = currentSkin() ? currentSkin()->GetLong("edit_control", "background_color") : 0;
    setSkinBackground(label, skinColor(colour));
    return label;
}

QString kbytesText(const QString &verb, qint64 done, qint64 total)
{
    // Integer division drops the remainder: 3500 of 10240 bytes shows as 3 from 10, and 1023 bytes
    // as 0.
    return QCoreApplication::translate("FileDialogParts", "%1 %2 from %3 kbytes")
        .arg(verb)
        .arg(done / 1024)
        .arg(total / 1024);
}

} // namespace FileDialogParts
