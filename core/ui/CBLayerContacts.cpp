// The connections of the main window, the contact list, the chat windows
// and the event readers to the collaborators that own what they ask for.

#include "core/ui/CBLayer.h"

#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/ChatDlg.h"
#include "core/CSession.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "widgets/CBannerWindow.h"

#include <QTimer>
#include <QWidget>

// Joins what the windows emit to the collaborators that act on it, so requests bypass the
// controller once wired. One method serves the main window with its contact list and the session's
// protocol, one the chat windows, and one the event readers. The session, main window and contact
// profile must exist before connectActions runs, because it dereferences them. Each method is
// meant for one run per object: these are plain connections, and a repeated one would call its
// slot twice for each signal.
void CBLayer::connectActions()
{
    CMainWindow *mw = m_mainWindow;
    connect(mw, &CMainWindow::aNewChat, &m_core.rooms(), &CChatRooms::hand_OnNewChat);
    connect(mw, &CMainWindow::aNewChatDialog, &m_core.rooms(), &CChatRooms::hand_OnNewChatDialog);
    connect(mw, &CMainWindow::aEnumChat, &m_core.rooms(), &CChatRooms::hand_OnEnumChat);
    connect(mw, &CMainWindow::aSearch, &m_core.services(), &CServiceRequests::hand_OnSearch);
    CContactBook *book = &m_core.contacts();
    connect(mw, &CMainWindow::actionBlockUser, book, &CContactBook::actionBlockUser);
    connect(mw->bannerWindow(), &CBannerWindow::aSpecBanner, &m_core.services(),
        &CServiceRequests::hand_OnSpecBanner);
    connect(mw, &CMainWindow::actionAgentSetStatus, book, &CContactBook::agentSetStatus);
    connect(mw, &CMainWindow::addUser, book, &CContactBook::askAddUser);
    connect(mw, &CMainWindow::signalSearch, &m_core.services(), &CServiceRequests::slotGetSearchForm);

    // These connections belong to this session's protocol object. A session created later has its
    // own and needs wiring again.
    CProtocol *protocol = &m_core.session()->protocol;
    connect(protocol, &CProtocol::aIncomingFile, &m_core.offers(), &COfferQueue::hand_IncomingFile);
    connect(protocol, &CProtocol::aGCPresence, &m_core.rooms(), &CChatRooms::hand_OnGCPresence);
    connect(protocol, &CProtocol::aGCMessage, &m_core.rooms(), &CChatRooms::hand_OnGCMessage);
    connect(protocol, &CProtocol::aGCInvite, &m_core.rooms(), &CChatRooms::hand_OnGCInvite);

    ContactProfile *model = m_contactProfile;
    connect(model, &ContactProfile::aOpenFileTransferDialog, &m_core.offers(),
        &COfferQueue::hand_OpenFileTransferDialog);
    // The list speaks in rows, the book in addresses, so the lambda translates. A null row becomes
    // an empty address and the call still goes through, which leaves the book to deal with it.
    // Passing the book as context drops the connection when the book is destroyed, so the captured
    // pointer is not used after that.
    connect(model, &ContactProfile::actionAuthorize, book,
        [book](ContactViewItem *row) { book->actionAuthorize(row ? row->jid() : QString()); });
    connect(model, &ContactProfile::actionAdd, book,
        [book](ContactViewItem *row) { book->actionAdd(row ? row->jid() : QString()); });
    connect(model, &ContactProfile::actionRemove, book, &CContactBook::actionRemove);
    // The new name is handed on unchanged, even when there is no row and the address is empty.
    connect(model, &ContactProfile::actionRename, book, [book](ContactViewItem *row, const QString &name) {
        book->actionRename(row ? row->jid() : QString(), name);
    });
    connect(model, &ContactProfile::actionGroupChange, book, &CContactBook::actionGroupChange);
    connect(model, &ContactProfile::actionGroupRename, book, &CContactBook::actionGroupRename);
    connect(model, &ContactProfile::actionHistory, book, &CContactBook::actionHistory);
    connect(model, &ContactProfile::actionStatusShow, book, &CContactBook::actionStatusShow);
    connect(model, &ContactProfile::actionAgentSetStatus, book, &CContactBook::agentSetStatus);
    // Leaving a room from the list and from its chat window ends in the same slot, so both ways
    // behave alike.
    connect(model, &ContactProfile::actionQuitChatRoom, &m_core.rooms(), &CChatRooms::actionQuitChatRoom);
    connect(model, &ContactProfile::actionBlockUser, book, &CContactBook::actionBlockUser);
    connect(model, &ContactProfile::actionSendEmail, book, &CContactBook::actionSendEmail);
    connect(model, &ContactProfile::actionInviteUser, &m_core.rooms(), &CChatRooms::actionInviteUser);
}

void CBLayer::wireChatActions(ChatDlg *window)
{
    connect(window, &ChatDlg::aAddUser, &m_core.contacts(), &CContactBook::slotAddUser);
    connect(window, &ChatDlg::aGCSend, &m_core.rooms(), &CChatRooms::sendGCMessage);
    connect(window, &ChatDlg::aGroupChatSetRole, &m_core.rooms(), &CChatRooms::hand_GroupChatSetRole);
    connect(window, &ChatDlg::aOpenFileTransferDialog, &m_core.offers(),
        &COfferQueue::hand_OpenFileTransferDialog);
    connect(window, &ChatDlg::actionQuitChatRoom, &m_core.rooms(), &CChatRooms::actionQuitChatRoom);
    connect(window, &ChatDlg::aHistory, &m_core.contacts(), &CContactBook::actionHistory);
    // Not every chat window need have a banner, and connecting from a null sender would only log a
    // warning and fail.
    if (CBannerWindow *banner = window->banner()) {
        connect(
            banner, &CBannerWindow::aSpecBanner, &m_core.services(), &CServiceRequests::hand_OnSpecBanner);
    }
}

void CBLayer::wireEventReader(CDlgEvent *reader)
{
    // qOverload picks the form that takes an address; a bare name that stands for several
    // functions would not compile.
    connect(reader, &CDlgEvent::aReadNext, &m_core.router(),
        qOverload<const QString &>(&CMessageRouter::processReadNext));
    connect(reader, &CDlgEvent::aAuth, &m_core.contacts(), &CContactBook::userAddAuth);
    // Readers follow contact, own presence and option changes just as chat windows do, but are not
    // connected to the status broadcast.
    connect(&m_core.contacts(), &CContactBook::emitContact, reader, &CDlgEvent::updateContact);
    connect(&m_core.sessionState(), &CSessionState::emitLocalUpdate, reader, &CDlgEvent::localUpdate);
    connect(&m_core.sessionState(), &CSessionState::emitOptionsUpdate, reader, &CDlgEvent::optionsUpdate);
}
