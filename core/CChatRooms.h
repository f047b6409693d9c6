#pragma once

#include "jabber/tasks/CJTaskGCPushEvents.h"
#include "jabber/tasks/CJTaskGroupChat.h"
#include "jabber/types/GroupChatRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class CControllerCore;
class CJTask;
class ChatRoomsView;

// The group-chat rooms of a running profile on the home server's conference
// service: the rooms joined, in the order they were joined, and the join
// dialog open per room. It takes the windows' requests (the room list,
// creating, joining and leaving rooms, lines, role changes and invitations)
// and the room events the protocol reports, and decides what they do; the
// windows are reached through its view.
class CChatRooms : public QObject
{
    Q_OBJECT
public:
    // Join dialogs that invitations may keep open at once.
    static constexpr int MaxInviteDialogs = 8;

    explicit CChatRooms(CControllerCore *core = nullptr);

    // The windows; set once by the controller before anything runs.
    void setView(ChatRoomsView *view) { m_view = view; }

    // The join dialog still open for a room, whatever the case of its name;
    // null when there is none.
    QObject *joinDialog(const QString &room) const;
    // Keeps the join dialog just made for a room. It counts until it is
    // deleted.
    void addJoinDialog(const QString &room, QObject *dialog);
    // An invitation opens its room's join dialog, or raises the one open;
    // false when the room has none open and the limit is reached, so that a
    // flood of invitations to many rooms cannot fill the screen.
    bool admitsInvitation(const QString &room);
    int openJoinDialogs() const;

    // The room as the server named it in its answer; a name joined twice is
    // listed once. False when it was listed already.
    bool join(const QString &room);
    // False when the room was not listed.
    bool leave(const QString &room);
    bool isJoined(const QString &room) const { return m_joined.contains(room); }
    // What the Invite menus offer.
    const QStringList &joined() const { return m_joined; }

    void joinRoom(const GROUP_PROP &room);
    // Shows the window of a joined room and lists its name.
    void roomJoined(const GROUP_PROP &room);

public slots:
    void hand_OnEnumChat();
    void hand_OnEnumChatRefresh(QObject *dialog);
    void hand_OnJoinChat(const GROUP_PROP &room);
    void hand_OnNewChat(const GROUP_PROP &room, bool join);
    // The main window's Create Chat Room (false) and Join Chat Room (true).
    void hand_OnNewChatDialog(bool join);
    void hand_OnGCPresence(const CJTaskGCPushEvents::Info &info);
    void hand_OnGCMessage(const CGCMessage &message);
    void hand_OnGCInvite(const GROUP_PROP &room);
    void sendGCMessage(const CGCMessage &message);
    void hand_GroupChatSetRole(const CJTaskGCSetRole::ROLE &role);
    void actionInviteUser(const QString &jid, const QString &room);
    void actionQuitChatRoom(const QString &room);
    // The end of every request the rooms sent.
    void slotJTDone(CJTask *task);

private:
    void showTaskError(CJTask *task);
    // An invitation that came while the profile ends, left unread under its
    // inviter: the next start shows it as a waiting event.
    void keepInvitation(const GROUP_PROP &room);
    // The join dialog of a room; one the user did not ask for (an
    // invitation) does not take the keyboard.
    void openJoinDialog(const GROUP_PROP &room, bool userAsked);
    // A room was left; the Invite menus offer the rooms joined.
    void roomLeft(const QString &room);
    void showJoinedRooms();
    // Forgets the dialogs that were closed.
    void dropClosedDialogs();

    CControllerCore *m_core = nullptr;
    ChatRoomsView *m_view = nullptr;
    // Keyed by the room's name in lower case.
    QHash<QString, QPointer<QObject>> m_joinDialogs;
    QStringList m_joined;
};
