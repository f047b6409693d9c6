/*
 * Gives the message router its access to chat windows, event readers, contact rows and popups. No
 * window pointers are kept here: each call finds its window again by address or through the
 * controller, so a window closed between two calls is simply not found. Chat windows are looked up
 * by the address as given, event readers by the address after stripResource. The router queries
 * the state first and then picks the call that opens, fills, raises or flashes.
 */
#include "core/ui/MessageRouterWindows.h"

#include "Common/SystemServices.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgMultipleSendMsg.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayer.h"
#include "core/ui/CBLayerWindows.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "platform/ui/WindowSystem.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QApplication>

namespace
{

// The one lookup shared by the event reader methods, so that they all apply stripResource and
// agree on which reader belongs to an address. Returns null when none is open.
CDlgEvent *eventWindow(const QString &jid)
{
    return CDlgEvent::find(stripResource(jid));
}

} // namespace

CMessageRouter::Window MessageRouterWindows::chatWindowState(const QString &jid) const
{
    const ChatDlg *window = ChatDlg::find(jid);
    if (!window)
        return CMessageRouter::Window::None;
    // isHidden is false for a minimised window, so that one counts as Shown.
    return window->isHidden() ? CMessageRouter::Window::Hidden : CMessageRouter::Window::Shown;
}

bool MessageRouterWindows::isRoomWindow(const QString &jid) const
{
    const ChatDlg *window = ChatDlg::find(jid);
    return window && window->isGroupMode();
}

// Counts by walking the application's top-level widgets. With two visible chats, one hidden chat
// and the main window, the result is 2. A minimised chat still counts, because Qt regards it as
// visible.
int MessageRouterWindows::chatWindowsOnScreen() const
{
    int open = 0;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<const ChatDlg *>(window) && window->isVisible())
            ++open;
    }
    return open;
}

// The router learns only whether the controller came up with a window; it reaches the window
// afterwards by address.
bool MessageRouterWindows::openChatWindow(const QString &jid)
{
    return m_controller.openChatWindow(jid, nullptr) != nullptr;
}

void MessageRouterWindows::raiseChatWindow(const QString &jid)
{
    if (ChatDlg *window = ChatDlg::find(jid))
        raiseWindow(window);
}

void MessageRouterWindows::showChatWindowUnasked(const QString &jid)
{
    ChatDlg *window = ChatDlg::find(jid);
    if (!window)
        return;
    // Shown without taking the focus, so the user's typing stays in the window in use; the
    // flashing then draws attention to the new one.
    Platform::showWithoutActivating(window);
    Platform::flashWindow(window, true);
}

void MessageRouterWindows::showInChatWindow(const QString &jid, const CMessage &message)
{
    if (ChatDlg *window = ChatDlg::find(jid))
        window->incomingMessage(message);
}

void MessageRouterWindows::showChatState(const QString &jid, const QString &state, int seconds)
{
    if (ChatDlg *window = ChatDlg::find(jid))
        window->setChatStatusEvent(state, seconds);
}

bool MessageRouterWindows::hasEventWindow(const QString &jid) const
{
    return eventWindow(jid) != nullptr;
}

// Only creates and connects the reader. Filling and raising it are separate calls that find it
// again by address. There is no check for an existing reader, so a caller that wants one per
// contact asks hasEventWindow first.
void MessageRouterWindows::openEventWindow(CUserListItem *contact, MSTATUS ownStatus)
{
    auto *reader = new CDlgEvent(contact, ownStatus, true, false);
    m_controller.wireEventReader(reader);
}

void MessageRouterWindows::raiseEventWindow(const QString &jid)
{
    if (CDlgEvent *reader = eventWindow(jid))
        raiseWindow(reader);
}

void MessageRouterWindows::showInEventWindow(const QString &jid, const CMessage &event)
{
    if (CDlgEvent *reader = eventWindow(jid))
        reader->updateEvent(event);
}

void MessageRouterWindows::showEventsWaiting(const QString &jid, int nextType, int count)
{
    if (CDlgEvent *reader = eventWindow(jid))
        reader->updateReadNext(nextType, count);
}

void MessageRouterWindows::closeEventWindowAfterReply(const QString &jid)
{
    if (CDlgEvent *reader = eventWindow(jid))
        reader->closeAfterReply();
}

// Tells the main window about the next waiting event; showEventsWaiting does the same for a single
// reader.
void MessageRouterWindows::updateReadNext(int nextType, int count)
{
    if (CMainWindow *window = m_controller.mainWindow())
        window->updateReadNext(nextType, count);
}

void MessageRouterWindows::updateRow(const CUserListItem &contact)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->updateEntry(contact);
}

void MessageRouterWindows::removeRow(const QString &jid)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->removeEntry(jid);
}

void MessageRouterWindows::alertRow(const QString &jid, int type)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->alertEntry(jid, type);
}

void MessageRouterWindows::clearAlert(const QString &jid, int position)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->clearAlert(jid, position);
}

void MessageRouterWindows::showMessagePopup(const CUserListItem *contact, const QString &text)
{
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ShowMessagePopup(contact, text);
}

void MessageRouterWindows::closePopup(const QString &jid)
{
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
}

void MessageRouterWindows::openMultiSendDialog(const CJabRoster &roster)
{
    // A new dialog is made on every call, with the main window as its parent. Its send signal goes
    // straight to the router, not through the controller.
    auto *dialog = new CDlgMultipleSendMsg(m_controller.mainWindow(), roster);
    QObject::connect(dialog, &CDlgMultipleSendMsg::aSend, &m_router, &CMessageRouter::hand_OnMultiSend);
    raiseWindow(dialog);
}
