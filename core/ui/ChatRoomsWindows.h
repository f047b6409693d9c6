#pragma once

#include "core/ChatRoomsView.h"

class CBLayer;
class CChatRooms;

// The rooms' windows: the room list and the join dialogs, wired to the
// rooms, and the room windows the controller makes.
class ChatRoomsWindows : public ChatRoomsView
{
public:
    ChatRoomsWindows(CBLayer &controller, CChatRooms &rooms)
        : m_controller(controller)
        , m_rooms(rooms)
    {
    }

    void openRoomList() override;
    void showRoomList(QObject *list, const QList<GROUP_PROP> &rooms) override;
    void roomListFailed(QObject *list, const QString &reason) override;
    QObject *openJoinDialog(const GROUP_PROP &room, bool userAsked) override;
    void openNewRoomDialog(bool join) override;
    void raiseWindow(QObject *window) override;
    void showRoomWindow(const GROUP_PROP &room) override;
    std::optional<GROUP_PROP> roomWindow(const QString &room) const override;
    void roomPresence(const CGCPresence &presence) override;
    void roomMessage(const CGCMessage &message) override;
    void listJoinedRooms(const QStringList &rooms) override;

private:
    CBLayer &m_controller;
    CChatRooms &m_rooms;
};
