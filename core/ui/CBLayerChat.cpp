// The chat windows the controller makes, and their wiring.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/TextUtils.h"
#include "chat/ChatDlg.h"
#include "core/CSession.h"
#include "platform/ui/WindowSystem.h"
#include "skin/WindowFlags.h"

// Finds or builds the window for a conversation and ties it to the collaborators. A window that is
// already open is returned as it stands. A new one is constructed, wired by wireChatWindow and
// only then given its avatar and the own presence entry. That order matters because a signal
// reaches only what is connected when it is emitted. Everything here reads the live session, so
// the session check comes first.
ChatDlg *CBLayer::openChatWindow(const QString &address, const GROUP_PROP *room)
{
    if (!m_core.session())
        return nullptr;
    CUserListItem *contact = address.isEmpty() ? nullptr : findContact(address);
    if (!room && !contact)
        return nullptr;
    // The room's name wins over the address as the search key, so a caller opening a room may pass
    // an empty address.
    if (ChatDlg *open = ChatDlg::find(room ? room->name : address))
        return open;

    const QString ownName = displayName(m_core.session()->account.username, m_core.profile().ownUserInfo().NickName);
    auto *window = new ChatDlg(room ? "groupchat_dialog" : "chat_dialog", contact, m_core.session()->account.jid(),
        ownName, m_core.session()->ownStatus, nullptr,
        m_core.profile().options.bChatAlwaysOnTop ? WFlags(WFlag::StaysOnTop) : WFlags(0), room);
    wireChatWindow(window);

    // Cached details fill the avatar at once, even expired ones; expiry only adds a request for
    // fresh ones.
    if (!address.isEmpty()) {
        CUserInfo details = m_core.profile().userDetails.get(address);
        window->OnAvatarChanged(&details.avatar);
        if (details.isExpired())
            m_core.contacts().requestUserInfo(address);
    }
    // This reaches every window and event reader connected to the signal, not just the new one.
    emit m_core.sessionState().emitLocalUpdate(m_core.session()->protocol.ownEntry());
    return window;
}

void CBLayer::wireChatWindow(ChatDlg *window)
{
    connect(&m_core.sessionState(), &CSessionState::BroadcastStatusUpdate, window, &ChatDlg::statusUpdate);
    window->setStatusComments(&m_core.profile().options.statuscomments);
    window->OnSkinChanged();
    connect(window, &ChatDlg::statusChanged, &m_core.sessionState(), &CSessionState::statusMenuChanged);
    JabUpdate update = m_core.session()->protocol.getUpdate();
    m_core.sessionState().hand_statusUpdate(m_core.session(), &update);
    connect(window, &ChatDlg::aInfo, this, &CBLayer::OnUserDetails);
    connect(window, &ChatDlg::aSend, &m_core.router(), &CMessageRouter::sendMessage);
    connect(&m_core.contacts(), &CContactBook::emitContact, window, &ChatDlg::updateContact);
    connect(&m_core.sessionState(), &CSessionState::emitLocalUpdate, window, &ChatDlg::localUpdate);
    connect(&m_core.sessionState(), &CSessionState::emitOptionsUpdate, window, &ChatDlg::optionsUpdate);
    // The notice goes to this window's contact, whoever emitted last.
    connect(window, &ChatDlg::aSendChatStatusEvent, &m_core.router(),
        [this, window](const QString &text, int state) {
            m_core.router().hand_OnSendChatStatusEvent(window->contactJid(), text, state);
        });
    wireChatActions(window);
}

void CBLayer::readMessage(CUserListItem *contact)
{
    m_core.router().readMessage(contact);
}
