#pragma once

#include <QString>
#include <QTreeWidgetItem>

// One participant of a room: keyed by the full address the room presence
// carries, showing the nickname and the icon of the participant's role.
// Rows order owners first, then moderators, then everyone else, each group
// by nickname.
class CChatUserItem : public QTreeWidgetItem
{
public:
    // A row not yet in a list: CLBChatUsers::updateMember places it.
    explicit CChatUserItem(const QString &key);
    ~CChatUserItem() override;

    const QString &key() const { return m_key; }
    const QString &role() const { return m_role; }
    void setRole(const QString &role) { m_role = role; }

    // Above 0 when this row is greater: a higher role rank, or between equal
    // ranks the smaller nickname. The list sorts descending on it.
    int compare(const CChatUserItem &other) const;
    bool operator<(const QTreeWidgetItem &other) const override;

    // "owner" 2, "moderator" 1, anything else 0.
    static int roleRank(const QString &role);

private:
    QString m_key;
    QString m_role;
};
