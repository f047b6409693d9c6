// What the contact list, the main window, the add-contact dialog and the
// chat windows ask of a contact: adding, authorizing, removing, renaming,
// regrouping, blocking, mailing, inviting into a room, leaving a room, the
// history and the status of the native networks. The connections of those
// windows to the controller's actions are made here too.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgHistory.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "dialogs/AddUserDlg.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/Dialogs.h"
#include "transports/CTransportContact.h"
#include "transports/CTransportSession.h"
#include "transports/CTransportsMan.h"
#include "transports/TransportStatus.h"
#include "widgets/CBannerWindow.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace
{

// The part before the "@" of a text read as an address; empty without one.
QString userPartOf(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : text.left(at);
}

// The native ID behind a native contact's address; null for a user part
// that no ID maps to, which no network is then asked about.
QString nativeIdOf(const QString &jid)
{
    const QString id = CTransportSession::idOfNode(Jid(jid).user());
    if (id.isNull())
        debugLog(DebugBLayer, QStringLiteral("CBLayer: %1 names no native contact\n").arg(jid));
    return id;
}

CTransportContact nativeContact(const QString &id, const QString &nick)
{
    CTransportContact contact(id);
    contact.nick = nick;
    return contact;
}

} // namespace

void CBLayer::connectActions()
{
    CMainWindow *mw = m_mainWindow;
    connect(mw, &CMainWindow::aNewChat, this, &CBLayer::hand_OnNewChat);
    connect(mw, &CMainWindow::aNewChatDialog, this, &CBLayer::hand_OnNewChatDialog);
    connect(mw, &CMainWindow::aEnumChat, this, &CBLayer::hand_OnEnumChat);
    connect(mw, &CMainWindow::aSearch, &m_core.services(), &CServiceRequests::hand_OnSearch);
    connect(mw, &CMainWindow::actionBlockUser, this, &CBLayer::actionBlockUser);
    connect(mw->bannerWindow(), &CBannerWindow::aSpecBanner, &m_core.services(),
        &CServiceRequests::hand_OnSpecBanner);
    connect(mw, &CMainWindow::actionAgentSetStatus, this, &CBLayer::agentSetStatus);
    connect(mw, &CMainWindow::addUser, this, &CBLayer::askAddUser);
    connect(mw, &CMainWindow::signalSearch, &m_core.services(), &CServiceRequests::slotGetSearchForm);

    CProtocol *protocol = &m_core.session()->protocol;
    connect(protocol, &CProtocol::aIncomingFile, this, &CBLayer::hand_IncomingFile);
    connect(protocol, &CProtocol::aGCPresence, this, &CBLayer::hand_OnGCPresence);
    connect(protocol, &CProtocol::aGCMessage, this, &CBLayer::hand_OnGCMessage);
    connect(protocol, &CProtocol::aGCInvite, this, &CBLayer::hand_OnGCInvite);

    ContactProfile *model = m_contactProfile;
    connect(model, &ContactProfile::aOpenFileTransferDialog, this, &CBLayer::hand_OpenFileTransferDialog);
    connect(model, &ContactProfile::actionAuthorize, this, &CBLayer::actionAuthorize);
    connect(model, &ContactProfile::actionAdd, this, qOverload<ContactViewItem *>(&CBLayer::actionAdd));
    connect(model, &ContactProfile::actionRemove, this, &CBLayer::actionRemove);
    connect(model, &ContactProfile::actionRename, this, &CBLayer::actionRename);
    connect(model, &ContactProfile::actionGroupChange, this, &CBLayer::actionGroupChange);
    connect(model, &ContactProfile::actionGroupRename, this, &CBLayer::actionGroupRename);
    connect(model, &ContactProfile::actionHistory, this, &CBLayer::actionHistory);
    connect(model, &ContactProfile::actionStatusShow, this, &CBLayer::actionStatusShow);
    connect(model, &ContactProfile::actionAgentSetStatus, this, &CBLayer::agentSetStatus);
    connect(model, &ContactProfile::actionQuitChatRoom, this, &CBLayer::actionQuitChatRoom);
    connect(model, &ContactProfile::actionBlockUser, this, &CBLayer::actionBlockUser);
    connect(model, &ContactProfile::actionSendEmail, this, &CBLayer::actionSendEmail);
    connect(model, &ContactProfile::actionInviteUser, this, &CBLayer::actionInviteUser);
}

void CBLayer::wireChatActions(ChatDlg *window)
{
    connect(window, &ChatDlg::aAddUser, this, &CBLayer::slotAddUser);
    connect(window, &ChatDlg::aGCSend, this, &CBLayer::sendGCMessage);
    connect(window, &ChatDlg::aGroupChatSetRole, this, &CBLayer::hand_GroupChatSetRole);
    connect(window, &ChatDlg::aOpenFileTransferDialog, this, &CBLayer::hand_OpenFileTransferDialog);
    connect(window, &ChatDlg::actionQuitChatRoom, this, &CBLayer::actionQuitChatRoom);
    connect(window, &ChatDlg::aHistory, this, &CBLayer::actionHistory);
    if (CBannerWindow *banner = window->banner()) {
        connect(
            banner, &CBannerWindow::aSpecBanner, &m_core.services(), &CServiceRequests::hand_OnSpecBanner);
    }
}

// ---- the contact list's actions ---------------------------------------------

void CBLayer::actionAuthorize(ContactViewItem *row)
{
    if (row && findContact(row->jid()))
        userAuthorize(row->jid());
}

void CBLayer::actionAdd(ContactViewItem *row)
{
    if (row && findContact(row->jid()))
        userAdd(row->jid());
}

void CBLayer::actionRemove(const QString &jid)
{
    removeContact(findContact(jid));
}

void CBLayer::actionRename(ContactViewItem *row, const QString &name)
{
    if (row)
        renameContact(findContact(row->jid()), name);
}

void CBLayer::actionGroupChange(const QString &jid, const QString &group)
{
    CUserListItem *contact = findContact(jid);
    if (contact && contact->inList)
        setContactGroup(contact, group);
}

void CBLayer::actionGroupRename(const QString &oldName, const QString &newName)
{
    if (!m_core.session())
        return;
    const QList<CUserListItem *> members = m_core.contacts().membersOf(oldName);
    for (CUserListItem *contact : members)
        setContactGroup(contact, newName);
}

void CBLayer::actionHistory(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    if (!contact || !m_core.session())
        return;
    if (CDlgHistory *open = CDlgHistory::find(contact->jid)) {
        raiseWindow(open);
        return;
    }
    const QByteArray owner = m_core.session()->account.username.toUtf8();
    auto *history = new CDlgHistory(contact, nullptr, owner.constData());
    connect(history, &CDlgHistory::openMessage, this, &CBLayer::actionHistoryBox);
    history->show();
}

void CBLayer::wireEventReader(CDlgEvent *reader)
{
    connect(reader, &CDlgEvent::aReadNext, this, qOverload<const QString &>(&CBLayer::processReadNext));
    connect(reader, &CDlgEvent::aAuth, this, &CBLayer::userAddAuth);
    connect(this, &CBLayer::emitContact, reader, &CDlgEvent::updateContact);
    connect(this, &CBLayer::emitLocalUpdate, reader, &CDlgEvent::localUpdate);
    connect(this, &CBLayer::emitOptionsUpdate, reader, &CDlgEvent::optionsUpdate);
}

void CBLayer::actionHistoryBox(const CMessage &message)
{
    if (!m_core.session())
        return;
    CUserListItem sender;
    sender.jid = message.from;
    auto *reader = new CDlgEvent(&sender, m_core.session()->ownStatus, false, false);
    wireEventReader(reader);
    reader->updateEvent(message);
    reader->show();
}

void CBLayer::actionStatusShow(const QString &jid)
{
    findContact(jid);
}

void CBLayer::actionInfo(const QString &jid)
{
    OnUserDetails(jid);
}

void CBLayer::agentSetStatus(const QString &jid, int status)
{
    CTransportSession *transport = m_core.transportFor(jid);
    if (!transport)
        return;
    if (status == int(MSTATUS::Offline))
        transport->Disconnect();
    else if (transport->isOnline())
        transport->SetStatus(transportStatusWord(MSTATUS(status)), QString());
    else
        transport->Connect();
}

void CBLayer::actionBlockUser(const QString &jid)
{
    // Whoever the privacy setting lets through or not, the list holds each
    // address once.
    if (!CContactBook::addToBlockList(m_core.profile().blocklist, jid))
        return;
    // Written at once: a program that ends without its normal exit (a
    // crash, a power cut) must not let the blocked contact through again.
    saveProfile();
}

bool CBLayer::isPlainMailAddress(const QString &address)
{
    if (address.count(QLatin1Char('@')) != 1)
        return false;
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('?')
            || c == QLatin1Char('&') || c == QLatin1Char('#'))
            return false;
    }
    return true;
}

void CBLayer::actionSendEmail(const QString &jid)
{
    const QString email = m_core.profile().userDetails.get(jid).Email;
    if (!isPlainMailAddress(email)) {
        Dialogs::critical(m_mainWindow, QStringLiteral("Warning"),
            QStringLiteral("User does not has specifed email address"));
        return;
    }
    // The address is the path alone: a published address cannot add a
    // subject, a body or an attachment.
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(email);
    launchUrl(mail.toString(QUrl::FullyEncoded));
}

void CBLayer::actionInviteUser(const QString &jid, const QString &room)
{
    if (!m_core.loggedIn())
        return;
    ChatDlg *window = ChatDlg::find(room);
    if (!window)
        return;
    auto *task = new CJTaskGCInvite(m_core.session()->protocol.containerTask(), window->room(), jid);
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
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
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    task->go();
    roomLeft(room);
}

// ---- the controller's contact operations ------------------------------------

void CBLayer::removeContact(CUserListItem *contact)
{
    if (!contact || !contact->inList || !m_core.session())
        return;
    const QString jid = contact->jid;
    const Jid address(jid);
    if (address.isServiceUser()) {
        // The record and its row go when the server's roster drops it.
        m_core.session()->protocol.unsubscribe(address);
        return;
    }
    CTransportSession *transport = m_core.transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (!id.isNull()) {
        transport->RemoveContact(id);
        transport->RemoveAuth(id);
    }
    // A native contact lives in the local roster alone, whose removal takes
    // its record and row along; a contact of another server or a gateway is
    // on the server's roster too, and leaves it in the queued removal.
    m_core.session()->protocol.removeContact(jid);
}

void CBLayer::renameContact(CUserListItem *contact, const QString &name)
{
    if (!contact || !m_core.session() || !CContactBook::rename(*contact, name))
        return;
    emit emitContact(contact);
    if (!contact->inList)
        return;
    if (Jid(contact->jid).isNativeTransport()) {
        CTransportSession *transport = m_core.transportFor(contact->jid);
        const QString id = transport ? nativeIdOf(contact->jid) : QString();
        if (!id.isNull())
            transport->UpdateContact(nativeContact(id, contact->nick));
    }
    m_core.session()->protocol.updateContact(contact->jid, contact->nick, contact->group);
}

void CBLayer::setContactGroup(CUserListItem *contact, const QString &group)
{
    if (!contact || !m_core.session())
        return;
    contact->group = group;
    m_core.session()->protocol.updateContact(contact->jid, contact->nick, group);
}

void CBLayer::userAdd(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    if (!contact || !m_core.session())
        return;
    if (!m_core.session()->protocol.findContact(jid))
        m_core.session()->protocol.updateContact(jid, contact->nick, contact->group);
    const Jid address(jid);
    if (address.isServiceUser()) {
        m_core.session()->protocol.subscribe(address);
        return;
    }
    CTransportSession *transport = m_core.transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (id.isNull())
        return;
    transport->AddContact(nativeContact(id, userPartOf(contact->nick)));
    transport->RequestAuth(id);
}

void CBLayer::userAuthorize(const QString &jid)
{
    if (!m_core.session())
        return;
    const Jid address(jid);
    if (address.isServiceUser()) {
        m_core.session()->protocol.authorize(address);
        return;
    }
    CTransportSession *transport = m_core.transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (!id.isNull())
        transport->GrantAuth(id);
}

void CBLayer::userAddAuth(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    if (!contact)
        return;
    const bool add = CContactBook::addsWithAuthorization(*contact);
    userAuthorize(jid);
    if (add)
        userAdd(jid);
}

void CBLayer::actionAdd(const QString &jid, const QString &nick, const QString &group)
{
    if (!m_core.session())
        return;
    const Jid address(jid);
    if (address.isServiceUser()) {
        m_core.session()->protocol.subscribe(address);
    } else if (CTransportSession *transport = m_core.transportFor(jid)) {
        const QString id = nativeIdOf(jid);
        if (!id.isNull()) {
            transport->AddContact(nativeContact(id, userPartOf(nick)));
            transport->RequestAuth(id);
        }
    }
    if (!m_core.session()->protocol.findContact(jid))
        m_core.session()->protocol.updateContact(jid, nick, group);
}

void CBLayer::slotAddUser(const CAddUserInfo &info)
{
    if (!m_core.session())
        return;
    const Jid address(info.jid);
    CTransportSession *transport = address.isNativeTransport() ? m_core.transportFor(info.jid) : nullptr;
    const bool refused = (m_core.session()->ownStatus == MSTATUS::Offline && address.isServiceUser())
        || (transport && !transport->isOnline());
    if (!refused) {
        actionAdd(info.jid, info.nick, info.group);
        return;
    }
    // An import hands over all its contacts in one pass: one box for them.
    if (!m_core.sessionState().mayShowRefusal())
        return;
    Dialogs::information(m_mainWindow, makeCaption(QStringLiteral("Error")),
        QStringLiteral("You must be connected to the specifed network in order to add contact."));
}

void CBLayer::askAddUser()
{
    if (!m_core.session())
        return;
    CBLayerWindows &windows = CBLayerWindows::instance();
    if (AddUserDlg *open = windows.addUserDialog()) {
        raiseWindow(open);
        return;
    }
    const QStringList groups = m_core.contacts().groups();
    QStringList agentTexts;
    const QStringList agents = m_core.contacts().agents(&agentTexts);

    AddUserDlg *dialog = windows.createAddUserDialog(agents, agentTexts, groups, m_core.session()->ownStatus);
    if (!dialog) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no add-contact dialog]\n"));
        return;
    }
    connect(dialog, &AddUserDlg::signalGetGateway, &m_core.services(), &CServiceRequests::slotGetIQGateway);
    connect(dialog, &AddUserDlg::signalSetGateway, &m_core.services(), &CServiceRequests::slotSetIQGateway);
    connect(dialog, &AddUserDlg::signalCancelTransaction, &m_core.services(),
        &CServiceRequests::slotCancelTransaction);
    connect(dialog, &AddUserDlg::add, this, &CBLayer::slotAddUser);
    connect(this, &CBLayer::emitLocalUpdate, dialog, &AddUserDlg::localUpdate);
    dialog->show();
}
