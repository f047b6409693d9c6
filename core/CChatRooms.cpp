#include "core/CChatRooms.h"

QObject *CChatRooms::joinDialog(const QString &room) const
{
    return m_joinDialogs.value(room.toLower());
}

void CChatRooms::addJoinDialog(const QString &room, QObject *dialog)
{
    dropClosedDialogs();
    m_joinDialogs.insert(room.toLower(), dialog);
}

bool CChatRooms::admitsInvitation(const QString &room)
{
    dropClosedDialogs();
    return m_joinDialogs.contains(room.toLower()) || m_joinDialogs.size() < MaxInviteDialogs;
}

int CChatRooms::openJoinDialogs() const
{
    int open = 0;
    for (const auto &dialog : m_joinDialogs)
        open += dialog ? 1 : 0;
    return open;
}

bool CChatRooms::join(const QString &room)
{
    if (m_joined.contains(room))
        return false;
    m_joined.append(room);
    return true;
}

bool CChatRooms::leave(const QString &room)
{
    return m_joined.removeAll(room) > 0;
}

void CChatRooms::dropClosedDialogs()
{
    m_joinDialogs.removeIf([](const auto &dialog) { return !dialog.value(); });
}
