#pragma once

#include "core/MessageRouterView.h"

class CBLayer;

// The message router's view over the windows of the controller: its chat
// windows and event readers (found through the window registry), the
// contact list, the main window and the popup station.
class MessageRouterWindows : public MessageRouterView
{
public:
    // What the multiple-send dialog sends goes to the router.
    MessageRouterWindows(CBLayer &controller, CMessageRouter &router)
        : m_controller(controller)
        , m_router(router)
    {
    }

    CMessageRouter::Window chatWindowState(const QString &jid) const override;
    bool isRoomWindow(const QString &jid) const override;
    int chatWindowsOnScreen() const override;
    bool openChatWindow(const QString &jid) override;
    void raiseChatWindow(const QString &jid) override;
    void showChatWindowUnasked(const QString &jid) override;
    void showInChatWindow(const QString &jid, const CMessage &message) override;
    void showChatState(const QString &jid, const QString &state, int seconds) override;

    bool hasEventWindow(const QString &jid) const override;
    void openEventWindow(CUserListItem *contact, MSTATUS ownStatus) override;
    void raiseEventWindow(const QString &jid) override;
    void showInEventWindow(const QString &jid, const CMessage &event) override;
    void showEventsWaiting(const QString &jid, int nextType, int count) override;
    void closeEventWindowAfterReply(const QString &jid) override;

    void updateReadNext(int nextType, int count) override;

    void updateRow(const CUserListItem &contact) override;
    void removeRow(const QString &jid) override;
    void alertRow(const QString &jid, int type) override;
    void clearAlert(const QString &jid, int position) override;

    void showMessagePopup(const CUserListItem *contact, const QString &text) override;
    void closePopup(const QString &jid) override;

    void openMultiSendDialog(const CJabRoster &roster) override;

private:
    CBLayer &m_controller;
    CMessageRouter &m_router;
};
