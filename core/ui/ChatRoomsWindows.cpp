/*
 * Puts the chat rooms on screen. The dialogs opened here send the user's choices to the slots of
 * CChatRooms, while room lists, presence and messages come the other way and are passed to the
 * matching window. Room windows are looked up anew for each event instead of being remembered, so
 * an event for a room without a window is dropped.
 */
#include "core/ui/ChatRoomsWindows.h"

#include "Common/SystemServices.h"
#include "chat/CDlgEnumChatGroups.h"
#include "chat/CDlgNewChat.h"
#include "chat/ChatDlg.h"
#include "core/CChatRooms.h"
#include "core/ui/CBLayer.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "platform/ui/WindowSystem.h"

#include <QCheckBox>

void ChatRoomsWindows::openRoomList()
{
    auto *dialog = new CDlgEnumChatGroups(nullptr);
    QObject::connect(dialog, &CDlgEnumChatGroups::aRefresh, &m_rooms, &CChatRooms::hand_OnEnumChatRefresh);
    QObject::connect(dialog, &CDlgEnumChatGroups::aJoinGroup, &m_rooms, &CChatRooms::hand_OnJoinChat);
    ::raiseWindow(dialog);
}

void ChatRoomsWindows::showRoomList(QObject *list, const QList<GROUP_PROP> &rooms)
{
    // Null or an object of another class fails the cast and the result is dropped. The pointer
    // must still be valid, since the cast reads the object.
    if (auto *dialog = qobject_cast<CDlgEnumChatGroups *>(list))
        dialog->OnFinished(rooms);
}

void ChatRoomsWindows::roomListFailed(QObject *list, const QString &reason)
{
    if (auto *dialog = qobject_cast<CDlgEnumChatGroups *>(list))
        dialog->OnFailed(reason);
}

// The dialog is returned as a plain QObject, the type raiseWindow takes to bring it forward later.
QObject *ChatRoomsWindows::openJoinDialog(const GROUP_PROP &room, bool userAsked)
{
    auto *dialog = new CDlgNewChat(nullptr);
    dialog->setJoinMode(room);
    QObject::connect(dialog, &CDlgNewChat::aNewChat, &m_rooms, &CChatRooms::hand_OnNewChat);
    if (userAsked) {
        ::raiseWindow(dialog);
        return dialog;
    }
    // Someone else's invitation: it waits behind what the user types in.
    Platform::showWithoutActivating(dialog);
    Platform::flashWindow(dialog, true);
    return dialog;
}

void ChatRoomsWindows::openNewRoomDialog(bool join)
{
    auto *dialog = new CDlgNewChat(m_controller.mainWindow());
    if (join) {
        // An empty room selects join mode with nothing given. The password box is enabled after
        // this call, so that nothing set here can override it.
        dialog->setJoinMode(GROUP_PROP());
        // The user names the room here, so only the user knows whether it
        // needs a password.
        dialog->passwordCheck()->setEnabled(true);
    }
    QObject::connect(dialog, &CDlgNewChat::aNewChat, &m_rooms, &CChatRooms::hand_OnNewChat);
    ::raiseWindow(dialog);
}

// Shares its name with the global function, so the leading colons matter: without them the call
// would find this method again and recurse without end.
void ChatRoomsWindows::raiseWindow(QObject *window)
{
    if (auto *widget = qobject_cast<QWidget *>(window))
        ::raiseWindow(widget);
}

void ChatRoomsWindows::showRoomWindow(const GROUP_PROP &room)
{
    // The controller may return no window, and then nothing is raised.
    if (ChatDlg *window = m_controller.openChatWindow(QString(), &room))
        ::raiseWindow(window);
}

// Hands out the room by value, so the result outlives the window; no value means that no window is
// open for the room.
std::optional<GROUP_PROP> ChatRoomsWindows::roomWindow(const QString &room) const
{
    if (const ChatDlg *window = ChatDlg::find(room))
        return window->room();
    return std::nullopt;
}

void ChatRoomsWindows::roomPresence(const CGCPresence &presence)
{
    if (ChatDlg *window = ChatDlg::find(presence.room))
        window->incomingGCPresence(presence);
}

void ChatRoomsWindows::roomMessage(const CGCMessage &message)
{
    if (ChatDlg *window = ChatDlg::find(message.room))
        window->incomingGCMessage(message);
}

void ChatRoomsWindows::listJoinedRooms(const QStringList &rooms)
{
    // Replaces the whole list, so callers must pass every joined room and not just the new one.
    if (ContactProfile *model = m_controller.contactProfile())
        model->chatRooms = rooms;
}
