/*
 * Builds the items of a status submenu and decodes a chosen id back into a status and comment.
 * Both directions depend on the same numbering and on the order of the table's entries.
 * askStatusMenuChoice adds the dialog for a typed comment.
 */
#include "skin/StatusMenu.h"

#include "Common/TextUtils.h"
#include "Common/base/NamedTextTable.h"
#include "skin/Dialogs.h"

#include <QCoreApplication>

QList<QPair<QString, int>> statusSubmenuItems(int status, const NamedTextTable *comments)
{
    QList<QPair<QString, int>> items;
    if (comments) {
        int row = 0;
        // For status 2 the rows get 2000, 2001 and so on, and "Custom..." below gets 2999, with or
        // without a table.
        for (const NamedTextTable::Entry &entry : comments->entries())
            items.append({ menuItemText(entry.first), statusMenuId(status, row++) });
    }
    items.append(
        { QCoreApplication::translate("StatusMenu", "Custom..."), statusMenuId(status, StatusMenuCustom) });
    return items;
}

StatusMenuChoice statusMenuChoice(int id, const NamedTextTable *comments)
{
    StatusMenuChoice choice;
    // An id of 3005 splits into status 3 and row 5.
    choice.status = MSTATUS(id / 1000);
    const int row = id % 1000;
    if (row == StatusMenuCustom) {
        choice.typedComment = true;
        return choice;
    }
    const int status = int(choice.status);
    const bool away = status >= int(MSTATUS::Away) && status <= int(MSTATUS::DoNotDisturb);
    if (away && comments && row >= 0 && row < comments->size())
        choice.comment = comments->entries().at(row).second;
    return choice;
}

std::optional<StatusMenuChoice> askStatusMenuChoice(QWidget *parent, int id, const NamedTextTable *comments)
{
    StatusMenuChoice choice = statusMenuChoice(id, comments);
    // A canned comment, or a status without one, is complete already and opens no dialog.
    if (!choice.typedComment)
        return choice;
    bool ok = false;
    choice.comment = Dialogs::getText(parent, QCoreApplication::translate("StatusMenu", "Custom Commment"),
        QCoreApplication::translate("StatusMenu", "Enter comment"), QLineEdit::Normal, QString(), &ok);
    if (!ok || choice.comment.isEmpty())
        return std::nullopt;
    return choice;
}
