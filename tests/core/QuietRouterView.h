/*
 * Answers the router as a profile with no window open would: each query returns None, false or
 * zero, and each request to show, raise or update something does nothing. The class adds no state
 * of its own, so a call leaves no trace and the answers stay the same throughout a test.
 */
#pragma once

#include "Common/CMessage.h"
#include "Common/CUserListItem.h"
#include "core/MessageRouterView.h"
#include "jabber/types/CJabRoster.h"

// The router's windows, where the events it queues would show: nothing of
// them is read, the queue itself is.
class QuietRouterView : public MessageRouterView
{
public:
    CMessageRouter::Window chatWindowState(const QString &) const override { return CMessageRouter::Window::None; }
    bool isRoomWindow(const QString &) const override { return false; }
    int chatWindowsOnScreen() const override { return 0; }
    // False reports that no window was opened, in step with chatWindowState, which goes on
    // returning None for the address after this call.
    bool openChatWindow(const QString &) override { return false; }
    void raiseChatWindow(const QString &) override { }
    void showChatWindowUnasked(const QString &) override { }
    void showInChatWindow(const QString &, const CMessage &) override { }
    void showChatState(const QString &, const QString &, int) override { }
    bool hasEventWindow(const QString &) const override { return false; }
    void openEventWindow(CUserListItem *, MSTATUS) override { }
    void raiseEventWindow(const QString &) override { }
    void showInEventWindow(const QString &, const CMessage &) override { }
    void showEventsWaiting(const QString &, int, int) override { }
    void closeEventWindowAfterReply(const QString &) override { }
    void updateReadNext(int, int) override { }
    void updateRow(const CUserListItem &) override { }
    void removeRow(const QString &) override { }
    void alertRow(const QString &, int) override { }
    void clearAlert(const QString &, int) override { }
    void showMessagePopup(const CUserListItem *, const QString &) override { }
    void closePopup(const QString &) override { }
    void openMultiSendDialog(const CJabRoster &) override { }
};
