// The chat and event windows of the controller, and the contact-list
// actions that open them.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/SystemServices.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgMultipleSendMsg.h"
#include "chat/ChatDlg.h"
#include "chat/MessageMarkup.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/WindowSystem.h"
#include "skin/WindowFlags.h"

#include <QTextDocument>

ChatDlg *CBLayer::openChatWindow(const QString &address, const GROUP_PROP *room)
{
    if (!m_core.session())
        return nullptr;
    CUserListItem *contact = address.isEmpty() ? nullptr : findContact(address);
    if (!room && !contact)
        return nullptr;
    if (ChatDlg *open = ChatDlg::find(room ? room->name : address))
        return open;

    const QString ownName = displayName(m_core.session()->account.username, m_core.profile().ownUserInfo().NickName);
    auto *window = new ChatDlg(room ? "groupchat_dialog" : "chat_dialog", contact, m_core.session()->account.jid(),
        ownName, m_core.session()->ownStatus, nullptr,
        m_core.profile().options.bChatAlwaysOnTop ? WFlags(WFlag::StaysOnTop) : WFlags(0), room);
    wireChatWindow(window);

    if (!address.isEmpty()) {
        CUserInfo details = m_core.profile().userDetails.get(address);
        window->OnAvatarChanged(&details.avatar);
        if (details.isExpired())
            m_core.contacts().requestUserInfo(address);
    }
    emit emitLocalUpdate(m_core.session()->protocol.ownEntry());
    return window;
}

void CBLayer::wireChatWindow(ChatDlg *window)
{
    connect(this, &CBLayer::BroadcastStatusUpdate, window, &ChatDlg::statusUpdate);
    window->setStatusComments(&m_core.profile().options.statuscomments);
    window->OnSkinChanged();
    connect(window, &ChatDlg::statusChanged, this, &CBLayer::statusMenuChanged);
    JabUpdate update = m_core.session()->protocol.getUpdate();
    hand_statusUpdate(m_core.session(), &update);
    connect(window, &ChatDlg::aInfo, this, &CBLayer::OnUserDetails);
    connect(window, &ChatDlg::aSend, this, &CBLayer::sendMessage);
    connect(&m_core.contacts(), &CContactBook::emitContact, window, &ChatDlg::updateContact);
    connect(this, &CBLayer::emitLocalUpdate, window, &ChatDlg::localUpdate);
    connect(this, &CBLayer::emitOptionsUpdate, window, &ChatDlg::optionsUpdate);
    // The notice goes to this window's contact, whoever emitted last.
    connect(window, &ChatDlg::aSendChatStatusEvent, this,
        [this, window](const QString &text, int state) { hand_OnSendChatStatusEvent(window, text, state); });
    wireChatActions(window);
}

void CBLayer::openChat(CUserListItem *contact)
{
    if (!contact)
        return;
    ChatDlg *window = openChatWindow(contact->jid, nullptr);
    if (!window)
        return;
    processChats(contact);
    raiseWindow(window);
}

void CBLayer::showIncomingChat(const QString &jid)
{
    CUserListItem *contact = findContact(jid);
    ChatDlg *window = contact ? openChatWindow(contact->jid, nullptr) : nullptr;
    if (!window)
        return;
    processChats(contact);
    // The user may be typing elsewhere, in this program or another: the
    // window comes up behind, and its caption and taskbar entry call.
    Platform::showWithoutActivating(window);
    Platform::flashWindow(window, true);
}

void CBLayer::readMessage(CUserListItem *contact)
{
    if (!contact || !m_core.session())
        return;
    const CEventEntry *oldest = m_core.router().events().findLastFor(contact->jid);
    if (!oldest)
        return;
    if (oldest->msg.type == CMessage::Chat || oldest->msg.type == CMessage::GroupChat) {
        openChat(contact);
        return;
    }
    if (CDlgEvent *open = findEventWindow(contact->jid)) {
        raiseWindow(open);
        return;
    }
    auto *reader = new CDlgEvent(contact, m_core.session()->ownStatus, true, false);
    wireEventReader(reader);
    processReadNext(contact);
    raiseWindow(reader);
}

void CBLayer::hand_OnSendChatStatusEvent(ChatDlg *window, const QString &text, int state)
{
    if (!window || !m_core.session() || !m_core.profile().options.bEnableSendChatStatus)
        return;
    const QString contact = window->contactJid();
    if (Jid(contact).isNativeTransport() || window->isGroupMode())
        return;
    // This client's own notice goes only to the clients of the contact that
    // run this client, each by its full address: to the bare address it
    // would reach every client of the account, which shows it as a line.
    for (const QString &resource : liveResources(contact)) {
        if (!m_core.router().mayNotifyTyping(resource, true))
            continue;
        CMessage notice;
        notice.to = resource;
        notice.type = CMessage::Event;
        notice.subject = QStringLiteral("chatstatus");
        notice.text = text;
        notice.url = QString::number(state);
        sendMessage(notice);
    }
    if (!text.isEmpty() && m_core.typing().typing(contact))
        sendChatState(contact, CJabMessage::ChatState::Composing);
}

QStringList CBLayer::liveResources(const QString &contact) const
{
    QStringList out;
    if (!m_core.session())
        return out;
    const Jid bare(stripResource(contact));
    if (const CJabRosterEntry *entry = m_core.session()->protocol.findContact(bare.bare())) {
        for (const auto &resource : entry->resources) {
            if (!resource->name.isEmpty())
                out << bare.bare() + QLatin1Char('/') + resource->name;
        }
    }
    return out;
}

void CBLayer::sendChatState(const QString &contact, CJabMessage::ChatState state)
{
    if (!m_core.loggedIn())
        return;
    // A contact whose presence this client sees is told at each of its
    // live clients (none while it is offline); one whose presence it does
    // not see, at the bare address.
    const QString bare = stripResource(contact);
    QStringList targets;
    if (m_core.session()->protocol.findContact(bare)) {
        for (const QString &resource : liveResources(bare)) {
            if (!m_core.router().runsThisClient(resource))
                targets << resource;
        }
    } else {
        targets << bare;
    }
    for (const QString &target : targets) {
        CJabMessage notice;
        notice.to = Jid(target);
        notice.type = CJabMessage::Chat;
        notice.chatState = state;
        m_core.session()->protocol.sendMessage(notice);
    }
}

void CBLayer::hand_OnOpenMultiSendDialog()
{
    if (!m_core.session())
        return;
    auto *dialog = new CDlgMultipleSendMsg(m_mainWindow, m_core.session()->protocol.roster());
    connect(dialog, &CDlgMultipleSendMsg::aSend, this, &CBLayer::hand_OnMultiSend);
    dialog->show();
}

void CBLayer::hand_OnMultiSend(const QStringList &addresses, const CMessage &message)
{
    // The dialog's text is plain and goes out as the plain body, so "x<y>z"
    // stays as written for every receiver and in the history.
    for (const QString &address : addresses) {
        CMessage copy = message;
        copy.to = address;
        sendMessage(copy);
    }
}

void CBLayer::actionDefault(ContactViewItem *row)
{
    if (!row)
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: default action: %1]\n").arg(row->jid()));
    CUserListItem *contact = findContact(row->jid());
    if (!contact)
        return;
    if (m_core.router().events().countFor(contact->jid) > 0)
        readMessage(contact);
    else
        openChat(contact);
}

void CBLayer::actionRecvEvent(ContactViewItem *row)
{
    CUserListItem *contact = row ? findContact(row->jid()) : nullptr;
    if (contact && m_core.router().events().countFor(contact->jid) > 0)
        readMessage(contact);
}

void CBLayer::actionOpenChat(const QString &jid)
{
    openChat(findContact(jid));
}
