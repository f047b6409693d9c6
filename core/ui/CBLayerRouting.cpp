// The controller's side of message routing and the event queue: the windows,
// rows, sounds and history that the router's decisions call for.

#include "core/ui/CBLayer.h"

#include "Common/CMsgHistory.h"
#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/SoundPlayer.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"
#include "transports/CTransportSession.h"
#include "widgets/CPopupWindowDockStation.h"

#include <utility>

namespace
{

// Moves messages between the session and what the user sees. Outgoing text goes to a native
// network's transport or, once converted, to the protocol. Incoming text is converted and routed
// by the router, whose answer decides whether it enters a chat window, refreshes cached details,
// acts as a silent notice or goes through notifyEvent into the event queue. The queue, the alerts
// on a contact's row, the reader window and the read-next indicator all describe the same waiting
// events, so the methods that add or take an event have to bring the others in step.
bool isChatType(int type)
{
    return type == CMessage::Chat || type == CMessage::GroupChat;
}

// A hidden window is told apart from no window at all, because the router gets only this state and
// not the window itself.
CMessageRouter::Window windowState(const ChatDlg *window)
{
    if (!window)
        return CMessageRouter::Window::None;
    return window->isHidden() ? CMessageRouter::Window::Hidden : CMessageRouter::Window::Shown;
}

} // namespace

// Native addresses take the first branch and return there; the typing state, the history and the
// closing of the reader belong to the protocol branch below.
void CBLayer::sendMessage(const CMessage &message)
{
    if (!m_core.session())
        return;
    const Jid to(message.to);

    if (to.isNativeTransport()) {
        CMessage copy = message;
        // Text and address are both rewritten in a copy, so the log line below can still name the
        // address the caller gave.
        copy.text = CMessageRouter::encodeFor(to.host(), copy.text);
        CTransportSession *transport = m_core.session()->transports->FindAgent(to.host());
        // A user part that yields no id leaves this null. That counts like a missing transport:
        // the message is logged as not sent and no sound is played.
        copy.to = CTransportSession::idOfNode(to.user());
        if (!transport || copy.to.isNull()) {
            debugLog(DebugBLayer, QStringLiteral("CBLayer: message to %1 not sent\n").arg(message.to));
            return;
        }
        transport->SendMessage(copy);
        m_core.playSound(Options::global().send);
        return;
    }

    CJabMessage out = CMessageRouter::toJabber(message);
    // A line ends the typing it follows; clients that read chat states are
    // told so with it (copies of this client among them).
    if (message.type == CMessage::Chat && m_core.profile().options.bEnableSendChatStatus) {
        out.chatState = CJabMessage::ChatState::Active;
        m_core.typing().lineSent(stripResource(message.to));
    }
    m_core.session()->protocol.sendMessage(out);
    debugLog(DebugBLayer, QStringLiteral("CBLayer: message sent to %1.\n").arg(message.to));

    if (m_core.session()->account.log && (message.type == CMessage::Chat || message.type == CMessage::Error))
        fileInHistory(message.to, message);
    if (isChatType(message.type))
        m_core.playSound(Options::global().send);
    // A reply to anything but a chat line was written from the event reader, if one is open for
    // this contact, so the reader is told that the reply has gone out.
    if (message.type != CMessage::Chat) {
        if (CDlgEvent *reader = findEventWindow(message.to))
            reader->closeAfterReply();
    }
}

// First of two stages: the router turns the wire message into a CMessage, or into nothing when
// there is nothing to show. A record alone does not make the sender a contact, since enqueueEvent
// also keeps records for strangers with inList false; hence both tests.
void CBLayer::hand_messageReceived(CSession *from, const CJabMessage &message)
{
    const CUserListItem *record = findContact(message.from.full());
    if (const std::optional<CMessage> converted = m_core.router().receive(message, record && record->inList)) {
        hand_messageReceived(from, *converted);
        return;
    }
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: nothing to show of a message from %1]\n").arg(message.from.full()));
}

// The window is looked up once, before routing, and the same pointer serves the delivery below.
// Notices are handled before the log line and the switch, so they leave no trace in the log here.
void CBLayer::hand_messageReceived(CSession *, const CMessage &message)
{
    if (!m_core.session())
        return;
    ChatDlg *window = ChatDlg::find(message.from);
    const CMessageRouter::Route route = m_core.router().route(message, privacy(), windowState(window));
    const CMessage &routed = route.message;
    if (route.delivery == CMessageRouter::Delivery::Dropped)
        return;
    if (route.delivery == CMessageRouter::Delivery::Notice) {
        handleEventMessage(routed);
        return;
    }
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: message received from %1]\n").arg(routed.from));
    switch (route.delivery) {
    case CMessageRouter::Delivery::DetailsChanged: {
        // The cached details are out of date from here on. New ones are requested at once only if
        // a chat window is open to show them.
        m_core.profile().userDetails.invalidate(routed.from);
        const QString bare = Jid(routed.from).bareLower();
        if (ChatDlg::find(bare))
            m_core.contacts().requestUserInfo(bare);
        break;
    }
    case CMessageRouter::Delivery::IntoWindow:
        // The pointer is used without a test: IntoWindow relies on the router choosing it only
        // when windowState reported a window.
        window->incomingMessage(routed);
        m_core.playSound(Options::global().chat2);
        if (m_core.session()->account.log)
            addHistory(routed);
        break;
    case CMessageRouter::Delivery::Queued:
        notifyEvent(routed, true);
        break;
    default:
        break;
    }
}

// A failed message comes back to the user as an incoming one, in its chat window if the router
// says so, otherwise as a queued event. The false passed to notifyEvent keeps it from being filed
// a second time.
void CBLayer::hand_messageNotSent(const CJabMessage &message, const QString &reason)
{
    if (!m_core.session())
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: message to %1 not sent]\n").arg(message.to.full()));
    ChatDlg *window = ChatDlg::find(message.to.full());
    // It is filed already as sent.
    const CMessageRouter::Route route
        = CMessageRouter::routeUndelivered(message, reason, Clock::currentDateTime(), windowState(window));
    if (route.delivery == CMessageRouter::Delivery::IntoWindow) {
        window->incomingMessage(route.message);
        m_core.playSound(Options::global().system);
        return;
    }
    notifyEvent(route.message, false);
}

CMessageRouter::Privacy CBLayer::privacy() const
{
    CMessageRouter::Privacy rule;
    rule.blockList = m_core.profile().blocklist;
    rule.contactsOnly = m_core.profile().options.nPrivacy == 0;
    // Runs later, whenever the router asks, so it checks the session anew. Without a session there
    // is no roster to judge by and the sender passes as a contact.
    rule.isContact = [this](const Jid &sender) {
        if (!m_core.session())
            return true;
        for (const auto &entry : m_core.session()->protocol.roster()) {
            if (jidEqual(Jid(entry->jid), sender))
                return true;
        }
        return false;
    };
    return rule;
}

// Order matters here: admission comes first, so a refused stranger causes no sound, record or
// history line. Queuing comes before the row alert and the indicator, because both describe an
// event that must already be in the queue.
void CBLayer::notifyEvent(const CMessage &message, bool writeHistory)
{
    if (!m_core.session() || !admitSender(message.from))
        return;
    const Options &options = Options::global();
    // Looked up before enqueueEvent, which creates a record for an unknown sender. At this point a
    // new stranger still has none, and the router picks the sound with an empty address.
    const CUserListItem *known = findContact(message.from);
    m_core.playSound(m_core.router().soundFor(message, known ? known->jid : QString(), options));

    enqueueEvent(message);
    if (writeHistory && m_core.session()->account.log)
        addHistory(message);
    if (ContactProfile *model = contactProfile())
        model->alertEntry(stripResource(message.from), message.type);
    updateReadNextIndicator();
    // Looked up again, because the record of a new stranger exists only since enqueueEvent.
    CUserListItem *contact = findContact(message.from);
    if (contact)
        updateEventWindow(contact->jid);

    if (isChatType(message.type) && options.bPopupMsgs && mayOpenChat(message.from))
        showIncomingChat(message.from);

    // Showing a chat runs a good deal of other code, so the record is fetched afresh rather than
    // kept across the call.
    contact = findContact(message.from);
    CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation();
    if (contact && station)
        station->ShowMessagePopup(contact, message.text);
}

// Works on a copy, because a subscription request is filed with a shorter text than the one on
// screen, which speaks of a button that history does not have.
void CBLayer::addHistory(const CMessage &message)
{
    CMessage copy = message;
    if (copy.type == CMessage::SubscriptionRequest)
        copy.text = tr("<big>[System Message]</big><br>This user wants to subscribe to your presence.");
    fileInHistory(copy.from, copy);
}

void CBLayer::fileInHistory(const QString &address, const CMessage &message)
{
    CMsgHistory history(address, CMsgHistory::ModeAppend);
    if (history.writeEntry(message)) {
        // One success arms the warning again, so the next failure after it shows a box.
        m_historyWriteFailed = false;
        return;
    }
    // A full disk fails every line until there is room again; one box says so.
    if (std::exchange(m_historyWriteFailed, true))
        return;
    Dialogs::warning(m_mainWindow, makeCaption(tr("Error")),
        SafeRichText::asRichText(
            tr("A message could not be written to the history of %1.\nThe disk may be full.")
                .arg(Jid(address).bare())));
}

// Notices change state without queuing anything. A search notice stamps the roster entry and
// passes it on as a changed contact; a chat status carries its text in the message text and its
// number in the url field, where atoi reads anything not numeric as 0.
void CBLayer::handleEventMessage(const CMessage &event)
{
    if (event.subject == QLatin1String("search")) {
        CJabRosterEntry *entry = m_core.session()->protocol.findContact(event.from);
        if (entry) {
            entry->lastSearch = Clock::currentTime();
            m_core.contacts().hand_contactChanged(m_core.session(), entry);
        }
    } else if (event.subject == QLatin1String("chatstatus")) {
        if (ChatDlg *window = ChatDlg::find(event.from))
            window->setChatStatusEvent(event.text, std::atoi(event.url.toLatin1().constData()));
    }
}

// --- the event queue --------------------------------------------------------

void CBLayer::enqueueEvent(const CMessage &message)
{
    // The queue files events under the record's own address, so a sender without a record gets one
    // first. It is marked as not in the list and counted with the flood limits, which may drop it
    // again later.
    CUserListItem *contact = findContact(message.from);
    if (!contact) {
        auto stranger = std::make_unique<CUserListItem>();
        stranger->jid = stripResource(message.from);
        stranger->subscription = QStringLiteral("none");
        stranger->status = MSTATUS::Offline;
        stranger->inList = false;
        stranger->isAgent = isServerJid(stranger->jid);
        contact = m_core.session()->userList.append(std::move(stranger));
        m_core.limits().addStranger(contact->jid);
    }
    if (ContactProfile *model = contactProfile())
        model->updateEntry(*contact);

    // When the queue is full, the entry pushed out is handed to dropOldestEvent, which takes
    // ownership and clears that contact's first alert.
    m_core.router().enqueue(contact->jid, message,
        [this](std::unique_ptr<CEventEntry> entry) { dropOldestEvent(std::move(entry)); });
    debugLog(DebugBLayer, QStringLiteral("CBLayer: queuing a message from %1.\n").arg(message.from));
}

// Advances an open reader by one event. Without a reader or a waiting event nothing is taken from
// the queue.
void CBLayer::processReadNext(CUserListItem *contact)
{
    if (!contact)
        return;
    CDlgEvent *reader = findEventWindow(contact->jid);
    if (!reader)
        return;
    const CEventEntry *oldest = m_core.router().events().findLastFor(contact->jid);
    if (!oldest)
        return;
    // Only peeked at so far: a chat line stays queued and the chat window is opened for it instead
    // of the reader.
    if (oldest->msg.type == CMessage::Chat) {
        openChat(contact);
        return;
    }
    // The entry is owned here until the method ends, so its message stays valid while the reader
    // takes it over. It was the contact's oldest event, hence alert 0 below.
    const std::unique_ptr<CEventEntry> entry = m_core.router().events().takeLastFor(contact->jid);
    reader->updateEvent(entry->msg);
    updateEventWindow(contact->jid);
    if (ContactProfile *model = contactProfile())
        model->clearAlert(contact->jid, 0);
    updateReadNextIndicator();
}

void CBLayer::processReadNext(const QString &jid)
{
    processReadNext(findContact(jid));
}

// Moves the waiting chat lines of a contact into its open window. With no window they stay queued,
// so calling this early loses nothing.
void CBLayer::processChats(CUserListItem *contact)
{
    if (!contact)
        return;
    ChatDlg *window = ChatDlg::find(contact->jid);
    if (!window)
        return;
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(contact->jid);
    debugLog(DebugBLayer, QStringLiteral("CBLayer: processChats: processing chats.\n"));

    QList<CMessage> moved;
    QList<int> positions;
    m_core.router().events().moveChatsFor(contact->jid, moved, positions);
    // The row keeps one alert per queued event, oldest first; each alert
    // cleared moves the later ones down by one.
    for (int k = 0; k < moved.size(); ++k) {
        // The list of moved lines is read from its end, while the positions are read from the
        // start. With positions 0, 2 and 3 the alerts cleared are 0, then 2 - 1 = 1, then 3 - 2 =
        // 1, since each removal shifts the rest.
        window->incomingMessage(moved.at(moved.size() - 1 - k));
        if (ContactProfile *model = contactProfile())
            model->clearAlert(contact->jid, positions.at(k) - k);
    }
    updateEventWindow(contact->jid);
    updateReadNextIndicator();
}

void CBLayer::processChats(const QString &jid)
{
    processChats(findContact(jid));
}

void CBLayer::recvNextEvent()
{
    const CEventEntry *oldest = m_core.router().events().last();
    if (!oldest)
        return;
    if (CUserListItem *contact = findContact(oldest->jid))
        readMessage(contact);
}

// An empty queue is reported as type 0 with a count of 0.
void CBLayer::updateReadNextIndicator()
{
    const CEventEntry *oldest = m_core.router().events().last();
    if (m_mainWindow)
        m_mainWindow->updateReadNext(oldest ? int(oldest->msg.type) : 0, m_core.router().events().count());
}

void CBLayer::updateEventWindow(const QString &jid)
{
    CDlgEvent *reader = findEventWindow(jid);
    if (!reader)
        return;
    const CEventEntry *next = m_core.router().events().findLastFor(jid);
    reader->updateReadNext(next ? int(next->msg.type) : 0, m_core.router().events().countFor(jid));
}

// Reader windows are found by the address without its resource, so callers may pass a full
// address.
CDlgEvent *CBLayer::findEventWindow(const QString &jid) const
{
    return CDlgEvent::find(stripResource(jid));
}
