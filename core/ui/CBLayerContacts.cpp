// The connections of the main window, the contact list, the chat windows
// and the event readers to what they ask for, and what the contact list
// asks of a room: inviting a contact into it and leaving it.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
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

void CBLayer::connectActions()
{
    CMainWindow *mw = m_mainWindow;
    connect(mw, &CMainWindow::aNewChat, this, &CBLayer::hand_OnNewChat);
    connect(mw, &CMainWindow::aNewChatDialog, this, &CBLayer::hand_OnNewChatDialog);
    connect(mw, &CMainWindow::aEnumChat, this, &CBLayer::hand_OnEnumChat);
    connect(mw, &CMainWindow::aSearch, this, &CBLayer::hand_OnSearch);
    CContactBook *book = &m_core.contacts();
    connect(mw, &CMainWindow::actionBlockUser, book, &CContactBook::actionBlockUser);
    connect(mw->bannerWindow(), &CBannerWindow::aSpecBanner, this, &CBLayer::hand_OnSpecBanner);
    connect(mw, &CMainWindow::actionAgentSetStatus, book, &CContactBook::agentSetStatus);
    connect(mw, &CMainWindow::addUser, book, &CContactBook::askAddUser);
    connect(mw, &CMainWindow::signalSearch, this, &CBLayer::slotGetSearchForm);

    CProtocol *protocol = &m_core.session()->protocol;
    connect(protocol, &CProtocol::aIncomingFile, this, &CBLayer::hand_IncomingFile);
    connect(protocol, &CProtocol::aGCPresence, this, &CBLayer::hand_OnGCPresence);
    connect(protocol, &CProtocol::aGCMessage, this, &CBLayer::hand_OnGCMessage);
    connect(protocol, &CProtocol::aGCInvite, this, &CBLayer::hand_OnGCInvite);

    ContactProfile *model = m_contactProfile;
    connect(model, &ContactProfile::aOpenFileTransferDialog, this, &CBLayer::hand_OpenFileTransferDialog);
    connect(model, &ContactProfile::actionAuthorize, book,
        [book](ContactViewItem *row) { book->actionAuthorize(row ? row->jid() : QString()); });
    connect(model, &ContactProfile::actionAdd, book,
        [book](ContactViewItem *row) { book->actionAdd(row ? row->jid() : QString()); });
    connect(model, &ContactProfile::actionRemove, book, &CContactBook::actionRemove);
    connect(model, &ContactProfile::actionRename, book, [book](ContactViewItem *row, const QString &name) {
        book->actionRename(row ? row->jid() : QString(), name);
    });
    connect(model, &ContactProfile::actionGroupChange, book, &CContactBook::actionGroupChange);
    connect(model, &ContactProfile::actionGroupRename, book, &CContactBook::actionGroupRename);
    connect(model, &ContactProfile::actionHistory, book, &CContactBook::actionHistory);
    connect(model, &ContactProfile::actionStatusShow, book, &CContactBook::actionStatusShow);
    connect(model, &ContactProfile::actionAgentSetStatus, book, &CContactBook::agentSetStatus);
    connect(model, &ContactProfile::actionQuitChatRoom, this, &CBLayer::actionQuitChatRoom);
    connect(model, &ContactProfile::actionBlockUser, book, &CContactBook::actionBlockUser);
    connect(model, &ContactProfile::actionSendEmail, book, &CContactBook::actionSendEmail);
    connect(model, &ContactProfile::actionInviteUser, this, &CBLayer::actionInviteUser);
}

void CBLayer::wireChatActions(ChatDlg *window)
{
    connect(window, &ChatDlg::aAddUser, &m_core.contacts(), &CContactBook::slotAddUser);
    connect(window, &ChatDlg::aGCSend, this, &CBLayer::sendGCMessage);
    connect(window, &ChatDlg::aGroupChatSetRole, this, &CBLayer::hand_GroupChatSetRole);
    connect(window, &ChatDlg::aOpenFileTransferDialog, this, &CBLayer::hand_OpenFileTransferDialog);
    connect(window, &ChatDlg::actionQuitChatRoom, this, &CBLayer::actionQuitChatRoom);
    connect(window, &ChatDlg::aHistory, &m_core.contacts(), &CContactBook::actionHistory);
    if (CBannerWindow *banner = window->banner()) {
        connect(banner, &CBannerWindow::aSpecBanner, this, &CBLayer::hand_OnSpecBanner);
    }
}

void CBLayer::wireEventReader(CDlgEvent *reader)
{
    connect(reader, &CDlgEvent::aReadNext, &m_core.router(),
        qOverload<const QString &>(&CMessageRouter::processReadNext));
    connect(reader, &CDlgEvent::aAuth, &m_core.contacts(), &CContactBook::userAddAuth);
    connect(&m_core.contacts(), &CContactBook::emitContact, reader, &CDlgEvent::updateContact);
    connect(&m_core.sessionState(), &CSessionState::emitLocalUpdate, reader, &CDlgEvent::localUpdate);
    connect(&m_core.sessionState(), &CSessionState::emitOptionsUpdate, reader, &CDlgEvent::optionsUpdate);
}

void CBLayer::actionInviteUser(const QString &jid, const QString &room)
{
    if (!m_core.loggedIn())
        return;
    ChatDlg *window = ChatDlg::find(room);
    if (!window)
        return;
    auto *task = new CJTaskGCInvite(m_core.session()->protocol.containerTask(), window->room(), jid);
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->go();
}

void CBLayer::actionQuitChatRoom(const QString &room)
{
    if (!m_core.loggedIn())
        return;
    GROUP_PROP left;
    left.name = room;
    auto *task
        = new CJTaskGCSubscribe(m_core.session()->protocol.containerTask(), left, QStringLiteral("unsubscribe"));
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->go();
    roomLeft(room);
}
