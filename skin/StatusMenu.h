#pragma once

#include "jabber/types/MStatus.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class NamedTextTable;
class QWidget;

// The status menus of the main window and of a chat window number their
// items status * 1000 + the row of a canned comment in its stored order;
// + StatusMenuCustom is "Custom...", where the user types the comment.
constexpr int StatusMenuCustom = 999;

constexpr int statusMenuId(int status, int row)
{
    return status * 1000 + row;
}

// The submenu of an away status: the names of the canned comments, then
// "Custom...", each with its item id.
QList<QPair<QString, int>> statusSubmenuItems(int status, const NamedTextTable *comments);

// What a status-menu item stands for. Only the away statuses (2 to 4) carry a
// canned comment; it is empty for the others, for a row the table does not
// have (the table changed since the menu was built) and without a table.
struct StatusMenuChoice {
    MSTATUS status = MSTATUS::Offline;
    bool typedComment = false; // "Custom...": the user is to type the comment
    QString comment;
};

StatusMenuChoice statusMenuChoice(int id, const NamedTextTable *comments);

// The status and comment the item asks to send. For "Custom..." the user is
// asked over parent; nothing is to be sent when they cancel or type nothing.
[[nodiscard]] std::optional<StatusMenuChoice> askStatusMenuChoice(
    QWidget *parent, int id, const NamedTextTable *comments);
