// Group chat on the home server's conference service: the room list and the
// new-room dialog, creating, joining and leaving rooms, the room windows'
// lines and role changes, and the room events the protocol reports.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEnumChatGroups.h"
#include "chat/CDlgNewChat.h"
#include "chat/ChatDlg.h"
#include "core/CSession.h"
#include "core/RequestEnd.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "platform/WindowSystem.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QCheckBox>

// Turns room requests from dialogs and windows into protocol tasks, and room events back into
// window updates. A request becomes a task whose finished signal is connected to the service
// requests before it is started. Joining is split in two: joinRoom only sends the subscription,
// while roomJoined opens the window and records the room. Events find their window by room name.
// The set of joined rooms is kept by the rooms collaborator and handed to the contact list after
// each change made here.
void CBLayer::showTaskError(CJTask *task)
{
    // The server's words as they stand, never read as markup.
    Dialogs::warning(m_mainWindow, makeCaption(tr("Error")), SafeRichText::asRichText(task->errorText()));
}

void CBLayer::hand_OnEnumChat()
{
    if (!m_core.loggedIn())
        return;
    auto *dialog = new CDlgEnumChatGroups(nullptr);
    connect(dialog, &CDlgEnumChatGroups::aRefresh, this, &CBLayer::hand_OnEnumChatRefresh);
    connect(dialog, &CDlgEnumChatGroups::aJoinGroup, this, &CBLayer::hand_OnJoinChat);
    dialog->show();
}

void CBLayer::hand_OnEnumChatRefresh(CDlgEnumChatGroups *dialog)
{
    if (!dialog)
        return;
    if (!m_core.loggedIn()) {
        // The dialog is told at once, since no task will start that could report back to it.
        dialog->OnFailed(tr("You are offline: sign on to read the room list."));
        return;
    }
    auto *task = new CJTaskGCEnum(m_core.session()->protocol.containerTask(), QString());
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    // With the dialog as receiver, Qt drops this connection if the dialog is destroyed before the
    // list arrives.
    connect(task, &CJTaskGCEnum::aEnumFinished, dialog, &CDlgEnumChatGroups::OnFinished);
    // Success is left to aEnumFinished; this handler passes on failures only. The limit bounds how
    // long the dialog waits for an answer.
    whenRequestEnds(task, dialog, m_core.requestTimeLimit(), [dialog](bool ok, const QString &failure) {
        if (!ok)
            dialog->OnFailed(failure);
    });
    task->go();
}

void CBLayer::hand_OnJoinChat(const GROUP_PROP &room)
{
    // A room picked from the list counts as the user's own wish, so its dialog may take the front.
    openJoinDialog(room, true);
}

void CBLayer::openJoinDialog(const GROUP_PROP &room, bool userAsked)
{
    // One dialog per room, however often it is asked for.
    if (QWidget *open = m_core.rooms().joinDialog(room.name)) {
        // A repeated invitation leaves the open dialog where it is; only the user's own request
        // raises it.
        if (userAsked)
            raiseWindow(open);
        return;
    }
    auto *dialog = new CDlgNewChat(nullptr);
    // Registered under the room's name before it is shown, so the next request for that room finds
    // this dialog.
    m_core.rooms().addJoinDialog(room.name, dialog);
    dialog->setJoinMode(room);
    connect(dialog, &CDlgNewChat::aNewChat, this, &CBLayer::hand_OnNewChat);
    if (userAsked) {
        dialog->show();
        return;
    }
    // Someone else's invitation: it waits behind what the user types in.
    Platform::showWithoutActivating(dialog);
    Platform::flashWindow(dialog, true);
}

void CBLayer::hand_OnNewChatDialog(bool join)
{
    auto *dialog = new CDlgNewChat(m_mainWindow);
    if (join) {
        dialog->setJoinMode(GROUP_PROP());
        // The user names the room here, so only the user knows whether it
        // needs a password.
        dialog->passwordCheck()->setEnabled(true);
    }
    connect(dialog, &CDlgNewChat::aNewChat, this, &CBLayer::hand_OnNewChat);
    dialog->show();
}

// Works on a copy, because the nickname always comes from the own profile, whatever the dialog
// filled in. The join branch needs no sign-on check here, as joinRoom makes its own.
void CBLayer::hand_OnNewChat(const GROUP_PROP &room, bool join)
{
    GROUP_PROP own = room;
    own.nickname = m_core.profile().ownUserInfo().NickName;
    if (join) {
        joinRoom(own);
        return;
    }
    if (!m_core.loggedIn())
        return;
    auto *task = new CJTaskGCCreate(m_core.session()->protocol.containerTask(), own);
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    task->go();
}

// Sends the subscription and nothing more: no window opens and the room is not yet counted as
// joined.
void CBLayer::joinRoom(const GROUP_PROP &room)
{
    if (!m_core.loggedIn())
        return;
    auto *task
        = new CJTaskGCSubscribe(m_core.session()->protocol.containerTask(), room, QStringLiteral("subscribe"));
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    task->go();
}

void CBLayer::roomJoined(const GROUP_PROP &room)
{
    // The user asked for the room: its window comes to the front.
    if (ChatDlg *window = openChatWindow(QString(), &room))
        raiseWindow(window);
    // The room is recorded even when no window could be had, which openChatWindow signals with
    // null when there is no session.
    m_core.rooms().join(room.name);
    showJoinedRooms();
}

void CBLayer::roomLeft(const QString &room)
{
    m_core.rooms().leave(room);
    showJoinedRooms();
}

// The contact list reads its own chatRooms member, so a change to the joined set stays unseen
// there until this runs. Without a contact profile there is nothing to update.
void CBLayer::showJoinedRooms()
{
    if (ContactProfile *model = contactProfile())
        model->chatRooms = m_core.rooms().joined();
}

void CBLayer::hand_OnGCPresence(const CJTaskGCPushEvents::Info &info)
{
    // Presence does not open a window: for a room that has none it is dropped.
    if (ChatDlg *window = ChatDlg::find(info.room))
        window->incomingGCPresence(info);
}

void CBLayer::hand_OnGCMessage(const CGCMessage &message)
{
    // The same goes for messages, which are not queued for a window opened later.
    if (ChatDlg *window = ChatDlg::find(message.room))
        window->incomingGCMessage(message);
}

void CBLayer::hand_OnGCInvite(const GROUP_PROP &room)
{
    // Asked before any other work, so an invitation over the limit costs one log line and no
    // dialog.
    if (!m_core.rooms().admitsInvitation(room.name)) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: too many join dialogs open: dropped an invitation to %1]\n")
                .arg(room.name));
        return;
    }
    // The inviter by the name the user gave them, with the address.
    GROUP_PROP invitation = room;
    // A contact with the nick "Ann" shows as "Ann" followed by the address in brackets. An unknown
    // inviter, or a contact without a nick, keeps the address as it came.
    if (const CUserListItem *contact = findContact(room.inviter); contact && !contact->nick.isEmpty())
        invitation.inviter = QStringLiteral("%1 (%2)").arg(contact->nick, stripResource(room.inviter));
    openJoinDialog(invitation, false);
}

void CBLayer::sendGCMessage(const CGCMessage &message)
{
    if (m_core.loggedIn()) {
        auto *task = new CJTaskGCMessage(m_core.session()->protocol.containerTask(), message);
        connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
        task->go();
    }
    if (Options::global().bPlaySoundInGroupChat)
        m_core.playSound(Options::global().send);
}

// Only asks the server for the change; no window is altered here. Offline the request is dropped
// without a message.
void CBLayer::hand_GroupChatSetRole(const CJTaskGCSetRole::ROLE &role)
{
    if (!m_core.loggedIn())
        return;
    auto *task = new CJTaskGCSetRole(m_core.session()->protocol.containerTask(), role);
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    task->go();
}
