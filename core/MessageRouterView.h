#pragma once

#include "core/CMessageRouter.h"
#include "jabber/types/MStatus.h"

#include <QString>

class CJabRoster;
class CUserListItem;

// What the message router asks of the windows of a running profile: the
// chat window and the event reader of an address (found by its bare part,
// case ignored), the contact list's rows, the toast popups and the main
// window's indicator of unread events. The controller answers it over the
// windows it made; tests of the router put a recording one in its place.
class MessageRouterView
{
public:
    virtual ~MessageRouterView() = default;

    // The chat window of a contact or a room, and whether it is a room's.
    virtual CMessageRouter::Window chatWindowState(const QString &jid) const = 0;
    virtual bool isRoomWindow(const QString &jid) const = 0;
    // Chat windows visible on screen; closed ones wait hidden for their
    // deletion and do not count.
    virtual int chatWindowsOnScreen() const = 0;
    // Finds or makes (hidden) the chat window of a contact with a record;
    // false when there is none.
    virtual bool openChatWindow(const QString &jid) = 0;
    // Shows, raises and activates it: the user asked for it.
    virtual void raiseChatWindow(const QString &jid) = 0;
    // Shows it behind the window the user works in, flashing its caption
    // and taskbar entry: the user did not ask for it.
    virtual void showChatWindowUnasked(const QString &jid) = 0;
    virtual void showInChatWindow(const QString &jid, const CMessage &message) = 0;
    // The typing state a peer told, shown for that many seconds.
    virtual void showChatState(const QString &jid, const QString &state, int seconds) = 0;

    virtual bool hasEventWindow(const QString &jid) const = 0;
    // Makes the event reader of a contact, wired and not yet shown.
    virtual void openEventWindow(CUserListItem *contact, MSTATUS ownStatus) = 0;
    virtual void raiseEventWindow(const QString &jid) = 0;
    virtual void showInEventWindow(const QString &jid, const CMessage &event) = 0;
    // The kind of the contact's next unread event (0: none) and how many wait.
    virtual void showEventsWaiting(const QString &jid, int nextType, int count) = 0;
    // A reply went out: the reader closes if it waits for one.
    virtual void closeEventWindowAfterReply(const QString &jid) = 0;

    // The same for all contacts, on the main window.
    virtual void updateReadNext(int nextType, int count) = 0;

    virtual void updateRow(const CUserListItem &contact) = 0;
    virtual void removeRow(const QString &jid) = 0;
    // One alert per queued event of that type, oldest first.
    virtual void alertRow(const QString &jid, int type) = 0;
    virtual void clearAlert(const QString &jid, int position) = 0;

    virtual void showMessagePopup(const CUserListItem *contact, const QString &text) = 0;
    virtual void closePopup(const QString &jid) = 0;

    // The dialog that sends one message to several contacts of the roster;
    // what it sends comes back to the router's hand_OnMultiSend.
    virtual void openMultiSendDialog(const CJabRoster &roster) = 0;
};
