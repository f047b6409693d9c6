#pragma once

#include "skin/CSkinedObject.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

class CChatUserItem;

// The participant list of a room window: CChatUserItem rows at the top
// level, one column, on the skin's background_color of its section. Rows are
// found by key and placed at their sorted position as they change, so a room
// of thousands costs no whole re-sort per presence; the toolkit's own sorting
// stays off.
class CLBChatUsers : public QTreeWidget, public CSkinedObject
{
    Q_OBJECT
public:
    CLBChatUsers(const char *section, QWidget *parent = nullptr, const char *name = nullptr);

    void ParentResize(QRect &r) override;
    void OnSkinChanged() override;

    // The row whose key equals the text exactly, or null.
    CChatUserItem *findItem(const QString &key) const;
    CChatUserItem *row(int index) const;

    // The row of the key, made when there is none, with the nickname, role
    // and icon given, at its place in the order.
    CChatUserItem *updateMember(
        const QString &key, const QString &nickname, const QString &role, const QIcon &icon);
    void removeMember(const QString &key);
    // Drops every row.
    void clear();
    // The skin's icon of a role ("gc_" and the role), made once per skin and
    // shared by the rows; null when the skin has none.
    QIcon roleIcon(const QString &role);

private:
    friend class CChatUserItem;
    void forget(const CChatUserItem *row);
    // Where the row belongs among the others, it left out.
    int sortedIndex(const CChatUserItem *row) const;

    QHash<QString, CChatUserItem *> m_rows;
    QHash<QString, QIcon> m_roleIcons;
};
