/*
 * Runs the group chat side of the controller: room lists, creating, joining and leaving rooms,
 * invitations and room messages. Most user actions check the login, start a task on the session's
 * protocol and end in slotJTDone, which starts the next step or shows the error. Creating a room
 * thus leads to joining it, and only a successful join adds it to the joined list. Windows are
 * reached only through the view. The join dialogs are kept by room name, which holds them to one
 * per room and limits how many invitations can open.
 */
#include "core/CChatRooms.h"

#include "Common/SafeRichText.h"
#include "Common/CMessage.h"
#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "core/CControllerCore.h"
#include "core/CMessageRouter.h"
#include "core/CSession.h"
#include "core/ChatRoomsView.h"
#include "core/ControllerView.h"
#include "core/RequestEnd.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/types/Jid.h"

CChatRooms::CChatRooms(CControllerCore *core)
    : m_core(core)
{
}

// Room names are compared in lower case. An unknown room and a dialog that has since closed both
// give null.
QObject *CChatRooms::joinDialog(const QString &room) const
{
    return m_joinDialogs.value(room.toLower());
}

void CChatRooms::addJoinDialog(const QString &room, QObject *dialog)
{
    dropClosedDialogs();
    m_joinDialogs.insert(room.toLower(), dialog);
}

// Closed dialogs are dropped first, or they would still count towards the limit. A room that
// already has a dialog is admitted even at the limit, since openJoinDialog will not open another
// for it.
bool CChatRooms::admitsInvitation(const QString &room)
{
    dropClosedDialogs();
    return m_joinDialogs.contains(room.toLower()) || m_joinDialogs.size() < MaxInviteDialogs;
}

// Skips closed dialogs instead of removing them, so the count is right even before the next
// clean-up.
int CChatRooms::openJoinDialogs() const
{
    int open = 0;
    for (const auto &dialog : m_joinDialogs)
        open += dialog ? 1 : 0;
    return open;
}

// Adds the room once and returns false if it was already there, so the list given to the view has
// no duplicates.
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

void CChatRooms::showTaskError(CJTask *task)
{
    // The server's words as they stand, never read as markup.
    m_core->view().tell(ControllerView::Box::Warning, makeCaption(tr("Error")),
        SafeRichText::asRichText(task->errorText()));
}

void CChatRooms::hand_OnEnumChat()
{
    if (m_core->loggedIn())
        m_view->openRoomList();
}

void CChatRooms::hand_OnEnumChatRefresh(QObject *dialog)
{
    if (!dialog)
        return;
    if (!m_core->loggedIn()) {
        // The dialog is answered even when nothing can be asked; otherwise it would go on waiting
        // for a list.
        m_view->roomListFailed(dialog, tr("You are offline: sign on to read the room list."));
        return;
    }
    auto *task = new CJTaskGCEnum(m_core->session()->protocol.containerTask(), QString());
    connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
    // The dialog is the context object of this connection. If it closes before the list arrives,
    // Qt drops the connection and the lambda never uses a dead pointer.
    connect(task, &CJTaskGCEnum::aEnumFinished, dialog,
        [this, dialog](const QList<GROUP_PROP> &rooms) { m_view->showRoomList(dialog, rooms); });
    // Covers the ends that bring no list: an error or the time limit. Success needs nothing here,
    // because aEnumFinished delivers the rooms.
    whenRequestEnds(
        task, dialog, m_core->requestTimeLimit(), [this, dialog](bool ok, const QString &failure) {
            if (!ok)
                m_view->roomListFailed(dialog, failure);
        });
    task->go();
}

void CChatRooms::hand_OnJoinChat(const GROUP_PROP &room)
{
    openJoinDialog(room, true);
}

void CChatRooms::openJoinDialog(const GROUP_PROP &room, bool userAsked)
{
    // One dialog per room, however often it is asked for.
    if (QObject *open = joinDialog(room.name)) {
        // Only a request by the user raises the open dialog. A repeated invitation leaves the
        // windows as they are and cannot take the focus.
        if (userAsked)
            m_view->raiseWindow(open);
        return;
    }
    // The view may return no dialog. Then nothing is recorded and the room stays free for another
    // try.
    if (QObject *dialog = m_view->openJoinDialog(room, userAsked))
        addJoinDialog(room.name, dialog);
}

void CChatRooms::hand_OnNewChatDialog(bool join)
{
    m_view->openNewRoomDialog(join);
}

// The nickname from the user's own profile replaces whatever the room data held. A new room is
// only created here; the join follows in slotJTDone once the server has accepted it.
void CChatRooms::hand_OnNewChat(const GROUP_PROP &room, bool join)
{
    GROUP_PROP own = room;
    own.nickname = m_core->profile().ownUserInfo().NickName;
    if (join) {
        joinRoom(own);
        return;
    }
    if (!m_core->loggedIn())
        return;
    auto *task = new CJTaskGCCreate(m_core->session()->protocol.containerTask(), own);
    connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
    task->go();
}

// Only asks to enter. The window and the list entry wait for roomJoined, which runs after the
// server agrees.
void CChatRooms::joinRoom(const GROUP_PROP &room)
{
    if (!m_core->loggedIn())
        return;
    auto *task = new CJTaskGCSubscribe(
        m_core->session()->protocol.containerTask(), room, QStringLiteral("subscribe"));
    connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
    task->go();
}

void CChatRooms::roomJoined(const GROUP_PROP &room)
{
    // The user asked for the room: its window comes to the front.
    m_view->showRoomWindow(room);
    // The result is ignored on purpose of the list: entering a room again leaves its single entry
    // in place.
    join(room.name);
    showJoinedRooms();
}

void CChatRooms::roomLeft(const QString &room)
{
    leave(room);
    showJoinedRooms();
}

void CChatRooms::showJoinedRooms()
{
    m_view->listJoinedRooms(m_joined);
}

void CChatRooms::hand_OnGCPresence(const CJTaskGCPushEvents::Info &info)
{
    m_view->roomPresence(info);
}

void CChatRooms::hand_OnGCMessage(const CGCMessage &message)
{
    m_view->roomMessage(message);
}

void CChatRooms::hand_OnGCInvite(const GROUP_PROP &room)
{
    // No dialog opens while the profile ends: the invitation waits with the
    // unread lines for the next start.
    if (m_core->isLeaving()) {
        keepInvitation(room);
        return;
    }
    if (!admitsInvitation(room.name)) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: too many join dialogs open: dropped an invitation to %1]\n")
                .arg(room.name));
        return;
    }
    // The inviter by the name the user gave them, with the address.
    GROUP_PROP invitation = room;
    // Changes a copy, because the inviter field turns from an address into a label, the nickname
    // with the bare address in brackets. Unknown inviters and contacts without a nickname keep the
    // address as it came.
    if (const CUserListItem *contact = m_core->findContact(room.inviter); contact && !contact->nick.isEmpty())
        invitation.inviter = QStringLiteral("%1 (%2)").arg(contact->nick, stripResource(room.inviter));
    openJoinDialog(invitation, false);
}

// Turns an invitation into an unread message for the router to keep. An inviter without both a
// user and a host part cannot be a sender, so the system sender and "Somebody" stand in.
void CChatRooms::keepInvitation(const GROUP_PROP &room)
{
    const Jid inviter(room.inviter);
    const bool addressed = !inviter.user().isEmpty() && !inviter.host().isEmpty();
    CMessage invitation;
    invitation.type = CMessage::Invitation;
    invitation.from = addressed ? inviter.full() : CJTaskPushMessage::systemSender();
    invitation.plainText = true;
    invitation.outgoing = false;
    invitation.delayed = false;
    invitation.time = Clock::currentDateTime();
    const QString who = addressed ? inviter.bare() : tr("Somebody");
    // Both values go into one arg call, which fills them in a single pass. A "%2" inside the
    // inviter's address is therefore not replaced by the room name.
    invitation.text = tr("%1 invites you to the chat room %2").arg(who, room.name);
    // The password is not kept in the clear: the inviter tells it again.
    if (room.needPassword)
        invitation.text += QLatin1Char('\n') + tr("The room asks for a password.");
    invitation.text += QLatin1Char('\n') + tr("Join it with Group Chat > Join Chat Room in the main window's menu.");
    m_core->router().keepUnread(invitation);
}

void CChatRooms::sendGCMessage(const CGCMessage &message)
{
    if (m_core->loggedIn()) {
        auto *task = new CJTaskGCMessage(m_core->session()->protocol.containerTask(), message);
        // slotJTDone has no case for this task and shows no error for it; the connection is there
        // so that the finished task is deleted.
        connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
        task->go();
    }
    if (Options::global().bPlaySoundInGroupChat)
        m_core->playSound(Options::global().send);
}

void CChatRooms::hand_GroupChatSetRole(const CJTaskGCSetRole::ROLE &role)
{
    if (!m_core->loggedIn())
        return;
    auto *task = new CJTaskGCSetRole(m_core->session()->protocol.containerTask(), role);
    connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
    task->go();
}

void CChatRooms::actionInviteUser(const QString &jid, const QString &room)
{
    if (!m_core->loggedIn())
        return;
    // The room's data come from its open window. Without that window there is nothing to invite
    // to, and the call ends silently.
    const std::optional<GROUP_PROP> open = m_view->roomWindow(room);
    if (!open)
        return;
    auto *task = new CJTaskGCInvite(m_core->session()->protocol.containerTask(), *open, jid);
    connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
    task->go();
}

void CChatRooms::actionQuitChatRoom(const QString &room)
{
    if (!m_core->loggedIn())
        return;
    GROUP_PROP left;
    left.name = room;
    auto *task = new CJTaskGCSubscribe(
        m_core->session()->protocol.containerTask(), left, QStringLiteral("unsubscribe"));
    connect(task, &CJTask::finished, this, &CChatRooms::slotJTDone);
    task->go();
    // The room leaves the list at once, without waiting for the server. slotJTDone ignores the
    // result of an unsubscribe, so a refusal does not bring it back.
    roomLeft(room);
}

// Sorts finished tasks by class: a created room is joined next, a joined one is shown, and
// failures of these, of role changes and of invitations are reported. A failed room list is not
// reported here, since whenRequestEnds already tells its dialog.
void CChatRooms::slotJTDone(CJTask *task)
{
    if (!task)
        return;
    if (auto *create = qobject_cast<CJTaskGCCreate *>(task)) {
        if (create->success())
            joinRoom(create->room());
        else
            showTaskError(task);
    } else if (auto *join = qobject_cast<CJTaskGCSubscribe *>(task)) {
        // Leaving a room needs nothing more.
        if (join->action() == QLatin1String("subscribe")) {
            if (join->success())
                roomJoined(join->room());
            else
                showTaskError(task);
        }
    } else if ((qobject_cast<CJTaskGCSetRole *>(task) || qobject_cast<CJTaskGCInvite *>(task))
        && !task->success()) {
        showTaskError(task);
    }
    // Reached on every path, with or without success. Deletion is deferred because the task is
    // still inside its own finished signal.
    task->deleteLater();
}
