#pragma once

#include "jabber/types/GroupChatRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QObject;

// What the rooms of a running profile need of the windows: the room list,
// the join and new-room dialogs, the room windows and the Invite menus. The
// controller implements it over the windows it makes; tests put a recording
// one in its place.
class ChatRoomsView
{
public:
    virtual ~ChatRoomsView() = default;

    // The list of the server's rooms, whose Refresh and Join come back to
    // the rooms.
    virtual void openRoomList() = 0;
    virtual void showRoomList(QObject *list, const QList<GROUP_PROP> &rooms) = 0;
    // The list stops waiting and shows why nothing came.
    virtual void roomListFailed(QObject *list, const QString &reason) = 0;

    // The join dialog of a room, whose answer comes back to the rooms. One
    // the user did not ask for (an invitation) comes up without taking the
    // keyboard, and flashes.
    virtual QObject *openJoinDialog(const GROUP_PROP &room, bool userAsked) = 0;
    // The main window's dialog that creates a room (join false) or joins
    // one the user names.
    virtual void openNewRoomDialog(bool join) = 0;
    virtual void raiseWindow(QObject *window) = 0;

    // The window of a joined room, made if need be, in front.
    virtual void showRoomWindow(const GROUP_PROP &room) = 0;
    // The room as its open window knows it; none without a window.
    virtual std::optional<GROUP_PROP> roomWindow(const QString &room) const = 0;
    virtual void roomPresence(const CGCPresence &presence) = 0;
    virtual void roomMessage(const CGCMessage &message) = 0;
    // What the Invite menus offer.
    virtual void listJoinedRooms(const QStringList &rooms) = 0;
};
