// What the contact list, the main window, the add-contact dialog and the
// chat windows ask of a contact: adding, authorizing, removing, renaming,
// regrouping, blocking, mailing, inviting into a room, leaving a room, the
// history and the status of the native networks. The connections of those
// windows to the controller's actions are made here too.

#include "core/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgHistory.h"
#include "chat/ChatDlg.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "dialogs/AddUserDlg.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "widgets/CBannerWindow.h"
#include "skin/Dialogs.h"
#include "transports/CTransportContact.h"
#include "transports/CTransportSession.h"
#include "transports/CTransportsMan.h"
#include "transports/TransportStatus.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace
{

// The part before the "@" of a text read as an address; empty without one.
QString userPartOf(const QString &text)
{
    // Only the first "@" counts: "ann@host" gives "ann", while a plain nick such as "Ann" gives an
    // empty text. userAdd and actionAdd pass a nick through here, so a network gets a nick from
    // them only when that nick has the form of an address.
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : text.left(at);
}

// The native ID behind a native contact's address; null for a user part
// that no ID maps to, which no network is then asked about.
QString nativeIdOf(const QString &jid)
{
    // Callers test the result with isNull() before any request goes to a transport, so a failed
    // mapping must stay null and not turn into some other text.
    const QString id = CTransportSession::idOfNode(Jid(jid).user());
    if (id.isNull())
        debugLog(DebugBLayer, QStringLiteral("CBLayer: %1 names no native contact\n").arg(jid));
    return id;
}

// Only the ID and the nick are set here; the other fields keep what the constructor gives them.
CTransportContact nativeContact(const QString &id, const QString &nick)
{
    CTransportContact contact(id);
    contact.nick = nick;
    return contact;
}

} // namespace

// Call this once for a given set of objects: plain connects are not unique, so a second pass would
// make each signal run its slot twice. The main window, its banner window, the session and the
// contact profile must exist by then, since none of them is tested for null. Each connection is
// handed to recordWire with the text of its signal and slot, so the three must be kept in step.
void CBLayer::connectActions()
{
    CMainWindow *mw = mainWindow;
    recordWire("CMainWindow::aNewChat(GROUP_PROP,bool)", "hand_OnNewChat(GROUP_PROP,bool)",
        connect(mw, &CMainWindow::aNewChat, this, &CBLayer::hand_OnNewChat));
    recordWire("CMainWindow::aNewChatDialog(bool)", "hand_OnNewChatDialog(bool)",
        connect(mw, &CMainWindow::aNewChatDialog, this, &CBLayer::hand_OnNewChatDialog));
    recordWire("CMainWindow::aEnumChat()", "hand_OnEnumChat()",
        connect(mw, &CMainWindow::aEnumChat, this, &CBLayer::hand_OnEnumChat));
    recordWire("CMainWindow::aSearch(QString)", "hand_OnSearch(QString)",
        connect(mw, &CMainWindow::aSearch, this, &CBLayer::hand_OnSearch));
    recordWire("CMainWindow::actionBlockUser(QString)", "actionBlockUser(QString)",
        connect(mw, &CMainWindow::actionBlockUser, this, &CBLayer::actionBlockUser));
    recordWire("CBannerWindow::aSpecBanner(QString)", "hand_OnSpecBanner(QString)",
        connect(mw->bannerWindow(), &CBannerWindow::aSpecBanner, this, &CBLayer::hand_OnSpecBanner));
    recordWire("CMainWindow::actionAgentSetStatus(QString,int)", "agentSetStatus(QString,int)",
        connect(mw, &CMainWindow::actionAgentSetStatus, this, &CBLayer::agentSetStatus));
    recordWire("CMainWindow::addUser()", "askAddUser()",
        connect(mw, &CMainWindow::addUser, this, &CBLayer::askAddUser));
    recordWire("CMainWindow::signalSearch(QString,QString*)", "slotGetSearchForm(QString,QString*)",
        connect(mw, &CMainWindow::signalSearch, this, &CBLayer::slotGetSearchForm));

    // The protocol object is a member of the session, so these connections end with that session;
    // Qt drops them when the sender is destroyed.
    CProtocol *protocol = &session->protocol;
    recordWire("CProtocol::aIncomingFile(SendFileQuery*)", "hand_IncomingFile(SendFileQuery*)",
        connect(protocol, &CProtocol::aIncomingFile, this, &CBLayer::hand_IncomingFile));
    recordWire("CProtocol::aGCPresence(CJTaskGCPushEvents::Info)",
        "hand_OnGCPresence(CJTaskGCPushEvents::Info)",
        connect(protocol, &CProtocol::aGCPresence, this, &CBLayer::hand_OnGCPresence));
    recordWire("CProtocol::aGCMessage(CGCMessage)", "hand_OnGCMessage(CGCMessage)",
        connect(protocol, &CProtocol::aGCMessage, this, &CBLayer::hand_OnGCMessage));
    recordWire("CProtocol::aGCInvite(GROUP_PROP)", "hand_OnGCInvite(GROUP_PROP)",
        connect(protocol, &CProtocol::aGCInvite, this, &CBLayer::hand_OnGCInvite));

    ContactProfile *model = contactProfile;
    recordWire("ContactProfile::aOpenFileTransferDialog(SendFileQuery)",
        "hand_OpenFileTransferDialog(SendFileQuery)",
        connect(
            model, &ContactProfile::aOpenFileTransferDialog, this, &CBLayer::hand_OpenFileTransferDialog));
    recordWire("ContactProfile::actionAuthorize(ContactViewItem*)", "actionAuthorize(ContactViewItem*)",
        connect(model, &ContactProfile::actionAuthorize, this, &CBLayer::actionAuthorize));
    // actionAdd is overloaded, and qOverload picks the version that takes a row. The other one,
    // with address, nick and group, is what slotAddUser calls.
    recordWire("ContactProfile::actionAdd(ContactViewItem*)", "actionAdd(ContactViewItem*)",
        connect(model, &ContactProfile::actionAdd, this, qOverload<ContactViewItem *>(&CBLayer::actionAdd)));
    recordWire("ContactProfile::actionRemove(QString)", "actionRemove(QString)",
        connect(model, &ContactProfile::actionRemove, this, &CBLayer::actionRemove));
    recordWire("ContactProfile::actionRename(ContactViewItem*,QString)",
        "actionRename(ContactViewItem*,QString)",
        connect(model, &ContactProfile::actionRename, this, &CBLayer::actionRename));
    recordWire("ContactProfile::actionGroupChange(QString,QString)", "actionGroupChange(QString,QString)",
        connect(model, &ContactProfile::actionGroupChange, this, &CBLayer::actionGroupChange));
    recordWire("ContactProfile::actionGroupRename(QString,QString)", "actionGroupRename(QString,QString)",
        connect(model, &ContactProfile::actionGroupRename, this, &CBLayer::actionGroupRename));
    recordWire("ContactProfile::actionHistory(QString)", "actionHistory(QString)",
        connect(model, &ContactProfile::actionHistory, this, &CBLayer::actionHistory));
    recordWire("ContactProfile::actionStatusShow(QString)", "actionStatusShow(QString)",
        connect(model, &ContactProfile::actionStatusShow, this, &CBLayer::actionStatusShow));
    recordWire("ContactProfile::actionAgentSetStatus(QString,int)", "agentSetStatus(QString,int)",
        connect(model, &ContactProfile::actionAgentSetStatus, this, &CBLayer::agentSetStatus));
    recordWire("ContactProfile::actionQuitChatRoom(QString)", "actionQuitChatRoom(QString)",
        connect(model, &ContactProfile::actionQuitChatRoom, this, &CBLayer::actionQuitChatRoom));
    // The main window's own block signal ends in the same slot, so a request from either place
    // meets the same duplicate check.
    recordWire("ContactProfile::actionBlockUser(QString)", "actionBlockUser(QString)",
        connect(model, &ContactProfile::actionBlockUser, this, &CBLayer::actionBlockUser));
    recordWire("ContactProfile::actionSendEmail(QString)", "actionSendEmail(QString)",
        connect(model, &ContactProfile::actionSendEmail, this, &CBLayer::actionSendEmail));
    recordWire("ContactProfile::actionInviteUser(QString,QString)", "actionInviteUser(QString,QString)",
        connect(model, &ContactProfile::actionInviteUser, this, &CBLayer::actionInviteUser));
}

// Runs once for each chat window, as a second call on the same window would double its
// connections. History and leaving a room share their slots with the contact list, so a change to
// those slots affects both places.
void CBLayer::wireChatActions(ChatDlg *window)
{
    recordWire("ChatDlg::aAddUser(CAddUserInfo)", "slotAddUser(CAddUserInfo)",
        connect(window, &ChatDlg::aAddUser, this, &CBLayer::slotAddUser));
    recordWire("ChatDlg::aGCSend(CGCMessage)", "sendGCMessage(CGCMessage)",
        connect(window, &ChatDlg::aGCSend, this, &CBLayer::sendGCMessage));
    recordWire("ChatDlg::aGroupChatSetRole(CJTaskGCSetRole::ROLE)",
        "hand_GroupChatSetRole(CJTaskGCSetRole::ROLE)",
        connect(window, &ChatDlg::aGroupChatSetRole, this, &CBLayer::hand_GroupChatSetRole));
    recordWire("ChatDlg::aOpenFileTransferDialog(SendFileQuery)",
        "hand_OpenFileTransferDialog(SendFileQuery)",
        connect(window, &ChatDlg::aOpenFileTransferDialog, this, &CBLayer::hand_OpenFileTransferDialog));
    recordWire("ChatDlg::actionQuitChatRoom(QString)", "actionQuitChatRoom(QString)",
        connect(window, &ChatDlg::actionQuitChatRoom, this, &CBLayer::actionQuitChatRoom));
    recordWire("ChatDlg::aHistory(QString)", "actionHistory(QString)",
        connect(window, &ChatDlg::aHistory, this, &CBLayer::actionHistory));
    // A chat window may have no banner, unlike the main window, whose banner is used untested in
    // connectActions.
    if (CBannerWindow *banner = window->banner()) {
        recordWire("ChatDlg::banner::aSpecBanner(QString)", "hand_OnSpecBanner(QString)",
            connect(banner, &CBannerWindow::aSpecBanner, this, &CBLayer::hand_OnSpecBanner));
    }
}

// Finds the native network by the host part of the address alone; the user part plays no role.
// Null means that there is no session, no transport manager or no transport for that host, and
// callers take it as "not a native network at work here".
CTransportSession *CBLayer::transportFor(const QString &jid) const
{
    if (!session || !session->transports)
        return nullptr;
    return session->transports->FindAgent(Jid(jid).host());
}

// Three answers: true or false for a transport that is online or not, and no value when the
// address has no transport. Callers must keep "no value" apart from "offline".
std::optional<bool> CBLayer::networkOnline(const QString &jid) const
{
    const CTransportSession *transport = transportFor(jid);
    // The explicit optional gives both branches a common type; a bare bool and nullopt have none.
    return transport ? std::optional<bool>(transport->isOnline()) : std::nullopt;
}

bool CBLayer::loggedIn() const
{
    return session && session->protocol.isLoggedIn();
}

// ---- the contact list's actions ---------------------------------------------

void CBLayer::actionAuthorize(ContactViewItem *row)
{
    // userAuthorize does not look the contact up itself, so this is where a row whose contact has
    // gone is stopped. The address is passed on, not the row.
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
    // An unknown address gives a null contact, which removeContact ignores.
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
    // A record outside the list is left alone: setContactGroup ends in updateContact, the same
    // call userAdd uses to enter a contact the protocol does not hold yet.
    if (contact && contact->inList)
        setContactGroup(contact, group);
}

void CBLayer::actionGroupRename(const QString &oldName, const QString &newName)
{
    if (!session)
        return;
    // The members are gathered first and changed afterwards, because the list is walked with its
    // own first/next position and setContactGroup calls into the protocol, which must not happen
    // in the middle of that walk. With three contacts in "Work", renaming it to "Office" makes
    // three separate roster updates; a group exists only as the text stored in its contacts.
    QList<CUserListItem *> members;
    for (CUserListItem *contact = session->userList.first(CUserList::Contacts); contact;
         contact = session->userList.next()) {
        if (contact->group == oldName)
            members << contact;
    }
    // Closes the walk before the updates begin.
    session->userList.endIteration();
    for (CUserListItem *contact : members)
        setContactGroup(contact, newName);
}

void CBLayer::actionHistory(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    if (!contact || !session)
        return;
    // One history window per contact: an open one is raised instead of a second being made. The
    // search uses the address in the record, not the text that was passed in.
    if (CDlgHistory *open = CDlgHistory::find(contact->jid)) {
        raiseWindow(open);
        return;
    }
    // The pointer from constData() is valid only while this byte array lives, so the array is kept
    // in a named variable across the constructor call.
    const QByteArray owner = session->account.username.toUtf8();
    auto *history = new CDlgHistory(contact, nullptr, owner.constData());
    recordWire("CDlgHistory::openMessage(CMessage)", "actionHistoryBox(CMessage)",
        connect(history, &CDlgHistory::openMessage, this, &CBLayer::actionHistoryBox));
    history->show();
}

// Connects in both directions. The reader's requests for the next message and for authorization
// come here, while contact, roster and option changes announced by the controller go out to the
// reader. Each reader needs this once; Qt removes the connections when it is destroyed.
void CBLayer::wireEventReader(CDlgEvent *reader)
{
    recordWire(QStringLiteral("CDlgEvent::aReadNext(QString)"), QStringLiteral("processReadNext(QString)"),
        connect(reader, &CDlgEvent::aReadNext, this, qOverload<const QString &>(&CBLayer::processReadNext)));
    recordWire(QStringLiteral("CDlgEvent::aAuth(QString)"), QStringLiteral("userAddAuth(QString)"),
        connect(reader, &CDlgEvent::aAuth, this, &CBLayer::userAddAuth));
    recordWire(QStringLiteral("emitContact(CUserListItem*)"),
        QStringLiteral("CDlgEvent::updateContact(CUserListItem*)"),
        connect(this, &CBLayer::emitContact, reader, &CDlgEvent::updateContact));
    recordWire(QStringLiteral("emitLocalUpdate(CJabRosterEntry)"),
        QStringLiteral("CDlgEvent::localUpdate(CJabRosterEntry)"),
        connect(this, &CBLayer::emitLocalUpdate, reader, &CDlgEvent::localUpdate));
    recordWire(QStringLiteral("emitOptionsUpdate()"), QStringLiteral("CDlgEvent::optionsUpdate()"),
        connect(this, &CBLayer::emitOptionsUpdate, reader, &CDlgEvent::optionsUpdate));
}

void CBLayer::actionHistoryBox(const CMessage &message)
{
    if (!session)
        return;
    CUserListItem sender;
    sender.jid = message.from;
    auto *reader = new CDlgEvent(&sender, session->ownStatus, false, false);
    // Wired before the message is set and the window shown, so that no request from the reader
    // goes unheard.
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
    CTransportSession *transport = transportFor(jid);
    if (!transport)
        return;
    // Offline is tested first, because an online transport would otherwise get it through
    // SetStatus and stay connected. Asking for Away then takes one of two paths: an online
    // transport gets the status word with an empty text, an offline one is told to connect, and
    // Connect() takes no status.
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
    if (onBlockList(jid))
        return;
    profile.blocklist.append(jid);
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
    // The address comes from the stored details of the contact, not from its chat address. A
    // missing one fails the check below like a malformed one and gets the same warning.
    const QString email = profile.userDetails.get(jid).Email;
    if (!isPlainMailAddress(email)) {
        Dialogs::critical(mainWindow, QStringLiteral("Warning"),
            QStringLiteral("User does not has specifed email address"));
        return;
    }
    // The address is the path alone: a published address cannot add a
    // subject, a body or an attachment.
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    // setPath takes the text as already decoded by default, so a percent sign is encoded itself:
    // "%3F" in the address leaves as "%253F" and cannot turn back into a question mark in the mail
    // program.
    mail.setPath(email);
    launchUrl(mail.toString(QUrl::FullyEncoded));
}

void CBLayer::actionInviteUser(const QString &jid, const QString &room)
{
    if (!loggedIn())
        return;
    // The invitation needs an open window for the room, since the task takes the room from that
    // window; without one nothing is sent.
    ChatDlg *window = ChatDlg::find(room);
    if (!window)
        return;
    auto *task = new CJTaskGCInvite(session->protocol.containerTask(), window->room(), jid);
    // Connected before go(), so that even a task that finishes at once is reported to slotJTDone.
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->go();
}

void CBLayer::actionQuitChatRoom(const QString &room)
{
    if (!loggedIn())
        return;
    // Only the name is filled in; it is all that is set here to tell the task which room to leave.
    GROUP_PROP left;
    left.name = room;
    auto *task
        = new CJTaskGCSubscribe(session->protocol.containerTask(), left, QStringLiteral("unsubscribe"));
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->go();
    // The room leaves the model's list right after the request is started, without waiting for the
    // task to finish. removeAll also clears repeated entries.
    if (ContactProfile *model = contacts())
        model->chatRooms.removeAll(room);
}

// ---- the controller's contact operations ------------------------------------

void CBLayer::removeContact(CUserListItem *contact)
{
    // Records outside the list are not removed here; those of strangers go through dropStranger.
    if (!contact || !contact->inList || !session)
        return;
    // Copied from the record, because the removal at the end can take the record away.
    const QString jid = contact->jid;
    const Jid address(jid);
    if (address.isServiceUser()) {
        // The record and its row go when the server's roster drops it.
        session->protocol.unsubscribe(address);
        return;
    }
    CTransportSession *transport = transportFor(jid);
    // The ID can be non-null only when a transport was found, so the test below needs to look at
    // the ID alone. The same pattern returns in renameContact, userAdd and userAuthorize.
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (!id.isNull()) {
        // The network is told first, about both the contact and its authorization, and the roster
        // entry goes last. If the ID is null, the roster removal still takes place.
        transport->RemoveContact(id);
        transport->RemoveAuth(id);
    }
    // A native contact lives in the local roster alone, whose removal takes
    // its record and row along; a contact of another server or a gateway is
    // on the server's roster too, and leaves it in the queued removal.
    session->protocol.removeContact(jid);
}

void CBLayer::renameContact(CUserListItem *contact, const QString &name)
{
    if (!contact || !session || contact->nick == name)
        return;
    // A name equal to the address is stored as no nick at all. For "ann@host", renaming to
    // "ann@host" leaves the nick empty, while "Ann" is stored as it is.
    contact->nick = (name == contact->jid) ? QString() : name;
    // Sent before the list check, so that open windows also show the new name of someone who is
    // not in the list. For such a record the rename ends there and reaches no roster.
    emit emitContact(contact);
    if (!contact->inList)
        return;
    // A native contact is renamed twice, in its network when an ID is found and then in the
    // roster. Both get the stored nick, so a name equal to the address arrives as an empty one.
    if (Jid(contact->jid).isNativeTransport()) {
        CTransportSession *transport = transportFor(contact->jid);
        const QString id = transport ? nativeIdOf(contact->jid) : QString();
        if (!id.isNull())
            transport->UpdateContact(nativeContact(id, contact->nick));
    }
    session->protocol.updateContact(contact->jid, contact->nick, contact->group);
}

void CBLayer::setContactGroup(CUserListItem *contact, const QString &group)
{
    if (!contact || !session)
        return;
    // The nick is sent along because updateContact takes nick and group together; leaving it out
    // would change the entry's name. No emitContact follows here, unlike in renameContact.
    contact->group = group;
    session->protocol.updateContact(contact->jid, contact->nick, group);
}

void CBLayer::userAdd(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    if (!contact || !session)
        return;
    // Only an address the protocol does not hold is entered, so an existing roster entry is not
    // written again. This comes before any subscription request, and the entry stays even if no
    // native ID is found below.
    if (!session->protocol.findContact(jid))
        session->protocol.updateContact(jid, contact->nick, contact->group);
    const Jid address(jid);
    // A service user is handled by the server's subscription and stops here; any other address
    // needs a native transport to go further.
    if (address.isServiceUser()) {
        session->protocol.subscribe(address);
        return;
    }
    CTransportSession *transport = transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (id.isNull())
        return;
    // The contact is added to the network before its authorization is requested.
    transport->AddContact(nativeContact(id, userPartOf(contact->nick)));
    transport->RequestAuth(id);
}

void CBLayer::userAuthorize(const QString &jid)
{
    // No contact record is needed here, only a session. An address that is neither a service user
    // nor known to a native transport is passed over silently.
    if (!session)
        return;
    const Jid address(jid);
    if (address.isServiceUser()) {
        session->protocol.authorize(address);
        return;
    }
    CTransportSession *transport = transportFor(jid);
    const QString id = transport ? nativeIdOf(jid) : QString();
    if (!id.isNull())
        transport->GrantAuth(id);
}

void CBLayer::userAddAuth(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    if (!contact)
        return;
    // Read before userAuthorize is called, so the record is not used after that call; userAdd
    // looks it up again by address. An agent is authorized only, while another contact is also
    // added in return.
    const bool agent = contact->isAgent;
    userAuthorize(jid);
    if (!agent)
        userAdd(jid);
}

void CBLayer::actionAdd(const QString &jid, const QString &nick, const QString &group)
{
    if (!session)
        return;
    // Works without an existing record, unlike userAdd, and takes nick and group from the caller.
    // The network is asked first and the roster entry follows.
    const Jid address(jid);
    if (address.isServiceUser()) {
        session->protocol.subscribe(address);
    } else if (CTransportSession *transport = transportFor(jid)) {
        const QString id = nativeIdOf(jid);
        if (!id.isNull()) {
            // For the nick "ann@host" the network gets "ann", while the roster entry below gets
            // the whole text.
            transport->AddContact(nativeContact(id, userPartOf(nick)));
            transport->RequestAuth(id);
        }
    }
    // Reached even when no transport or no ID was found. An address already in the roster keeps
    // its present nick and group.
    if (!session->protocol.findContact(jid))
        session->protocol.updateContact(jid, nick, group);
}

void CBLayer::slotAddUser(const CAddUserInfo &info)
{
    if (!session)
        return;
    const Jid address(info.jid);
    CTransportSession *transport = address.isNativeTransport() ? transportFor(info.jid) : nullptr;
    // Two cases are refused: a service user while the own status is offline, and a native contact
    // whose transport is not online, whatever the own status is. A native address without a
    // transport is not refused; actionAdd then enters it in the roster without asking a network.
    const bool refused = (session->ownStatus == MSTATUS::Offline && address.isServiceUser())
        || (transport && !transport->isOnline());
    if (!refused) {
        actionAdd(info.jid, info.nick, info.group);
        return;
    }
    // An import hands over all its contacts in one pass: one box for them.
    if (m_refusalShown)
        return;
    m_refusalShown = true;
    // A zero timer fires when control is next back in an event loop, so further refusals before
    // that find the flag set and return. With this object as its context, the timer's call is
    // dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { m_refusalShown = false; });
    Dialogs::information(mainWindow, makeCaption(QStringLiteral("Error")),
        QStringLiteral("You must be connected to the specifed network in order to add contact."));
}

void CBLayer::askAddUser()
{
    if (!session)
        return;
    CBLayerWindows &windows = CBLayerWindows::instance();
    // Only one such dialog at a time: asking again raises the open one, which keeps the lists it
    // was created with.
    if (AddUserDlg *open = windows.addUserDialog()) {
        raiseWindow(open);
        return;
    }
    // Each group name is taken once, in the order it first turns up; contacts without a group add
    // nothing.
    QStringList groups;
    for (CUserListItem *contact = session->userList.first(CUserList::Contacts); contact;
         contact = session->userList.next()) {
        if (!contact->group.isEmpty() && !groups.contains(contact->group))
            groups << contact->group;
    }
    // The two lists run in parallel, so entry i of one belongs to entry i of the other and both
    // must grow together. An agent "News" at "news.host" is shown as "News (news.host)", one
    // without a nick by its address. The two-argument arg() fills both places at once, so a "%2"
    // inside a nick stays as text.
    QStringList agents;
    QStringList agentTexts;
    for (CUserListItem *agent = session->userList.first(CUserList::Agents); agent;
         agent = session->userList.next()) {
        agents << agent->jid;
        agentTexts << (agent->nick.isEmpty() ? agent->jid
                                             : QStringLiteral("%1 (%2)").arg(agent->nick, agent->jid));
    }
    // Both walks share the list's single position: the second first() starts it anew, and it is
    // released once, before the dialog is made.
    session->userList.endIteration();

    AddUserDlg *dialog = windows.createAddUserDialog(agents, agentTexts, groups, session->ownStatus);
    if (!dialog) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no add-contact dialog]\n"));
        return;
    }
    recordWire("AddUserDlg::signalGetGateway(QString,QString*)", "slotGetIQGateway(QString,QString*)",
        connect(dialog, &AddUserDlg::signalGetGateway, this, &CBLayer::slotGetIQGateway));
    recordWire("AddUserDlg::signalSetGateway(QString,QString,QString*)",
        "slotSetIQGateway(QString,QString,QString*)",
        connect(dialog, &AddUserDlg::signalSetGateway, this, &CBLayer::slotSetIQGateway));
    recordWire("AddUserDlg::signalCancelTransaction(QString)", "slotCancelTransaction(QString)",
        connect(dialog, &AddUserDlg::signalCancelTransaction, this, &CBLayer::slotCancelTransaction));
    recordWire("AddUserDlg::add(CAddUserInfo)", "slotAddUser(CAddUserInfo)",
        connect(dialog, &AddUserDlg::add, this, &CBLayer::slotAddUser));
    // The one connection that runs towards the dialog: roster changes reach it while it is open.
    recordWire("emitLocalUpdate(CJabRosterEntry)", "AddUserDlg::localUpdate(CJabRosterEntry)",
        connect(this, &CBLayer::emitLocalUpdate, dialog, &AddUserDlg::localUpdate));
    dialog->show();
}
