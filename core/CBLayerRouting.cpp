// Message routing and the event queue of the controller.

#include "core/CBLayer.h"

#include "Common/CMsgHistory.h"
#include "Common/CUserListItem.h"
#include "Common/LanguageFilter.h"
#include "Common/Options.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/ChatDlg.h"
#include "chat/MessageMarkup.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/SoundPlayer.h"
#include "widgets/CPopupWindowDockStation.h"
#include "transports/CTransportSession.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdlib>

namespace
{

// The network whose texts travel in CP1251 bytes, one character per byte.
const QString IcqHost = QStringLiteral("icq");
// sendMessage encodes with this name and hand_messageReceived decodes with it, so the two
// directions stay inverse only while both use the same code page.
const char *const IcqCodePage = "windows-1251";

// Picks the wire type for an outgoing message. Kinds without a case of their own leave as Normal:
// an outgoing Error or Headline, for instance, is sent as a plain message.
int jabberTypeOf(int type)
{
    switch (type) {
    case CMessage::Chat:
        return CJabMessage::Chat;
    case CMessage::GroupChat:
        return CJabMessage::GroupChat;
    case CMessage::Invitation:
        return CJabMessage::Invite;
    case CMessage::DetailsChanged:
        return CJabMessage::Avatar;
    case CMessage::Event:
        return CJabMessage::Event;
    default:
        return CJabMessage::Normal;
    }
}

// Invitations come another way and are not shown as messages.
constexpr int NotShown = -1;

// Turns the wire type back into a message type, but not as an exact inverse of jabberTypeOf. An
// invitation falls to the default and is dropped by the caller, and an Error sent as Normal comes
// back as 0.
int messageTypeOf(int jabberType)
{
    switch (jabberType) {
    case CJabMessage::Normal:
        // Other clients and bots send this type, or none at all.
        return 0;
    case CJabMessage::Chat:
        return CMessage::Chat;
    case CJabMessage::Error:
        return CMessage::Error;
    case CJabMessage::Headline:
        return CMessage::Headline;
    case CJabMessage::GroupChat:
        return CMessage::GroupChat;
    case CJabMessage::Avatar:
        return CMessage::DetailsChanged;
    case CJabMessage::Event:
        return CMessage::Event;
    default:
        return NotShown;
    }
}

// Decides whether sending makes a sound and whether a queued message may open a chat by itself.
// Type 0, errors and headlines do not count.
bool isChatType(int type)
{
    return type == CMessage::Chat || type == CMessage::GroupChat;
}

} // namespace

// Sends by one of two ways. An address on a native transport goes to that transport and returns
// early, so that path writes no history and closes no event window. Everything else becomes a
// CJabMessage for the protocol. Without a session the message is dropped silently.
void CBLayer::sendMessage(const CMessage &message)
{
    if (!m_session)
        return;
    const Jid to(message.to);

    if (to.isNativeTransport()) {
        CMessage copy = message;
        // Each encoded byte becomes the character with the same number: Cyrillic U+0410 is byte
        // 0xC0 in this code page and leaves as U+00C0. The caller's message keeps its real
        // letters, because only the copy is changed.
        if (to.host() == IcqHost) {
            QStringEncoder encode(IcqCodePage);
            copy.text = QString::fromLatin1(QByteArray(encode(copy.text)));
        }
        CTransportSession *transport = m_session->transports->FindAgent(to.host());
        copy.to = CTransportSession::idOfNode(to.user());
        // Both the transport and a usable node id are needed. Either one missing ends the send
        // with a log line and no sound.
        if (!transport || copy.to.isNull()) {
            debugLog(DebugBLayer, QStringLiteral("CBLayer: message to %1 not sent\n").arg(message.to));
            return;
        }
        transport->SendMessage(copy);
        playSound(Options::global().send);
        return;
    }

    CJabMessage out;
    out.to = to;
    out.body = message.text;
    // Other clients read the plain body; copies of this one read the
    // formatted text carried beside it.
    if (MessageMarkup::isOwnMarkup(message.text)) {
        // The body is replaced only for this client's own markup. Any other text goes out
        // unchanged and leaves the markup field empty, which the receiving side takes as a sign to
        // use the body.
        out.body = MessageMarkup::toPlainText(message.text);
        out.markup = message.text;
    }
    out.subject = message.subject;
    out.url = message.url;
    out.urlDesc = message.urlDesc;
    out.nickColor = message.nickColor;
    out.type = jabberTypeOf(message.type);
    m_session->protocol.sendMessage(out);
    debugLog(DebugBLayer, QStringLiteral("CBLayer: message sent to %1.\n").arg(message.to));

    // Filed right after the hand-over, without waiting for a result. A failure reported later is
    // therefore shown by hand_messageNotSent but not filed a second time.
    if (m_session->account.log && (message.type == CMessage::Chat || message.type == CMessage::Error)) {
        CMsgHistory history(message.to, CMsgHistory::ModeAppend);
        // The original message is filed, formatting included, and not the plain body that was put
        // on the wire.
        history.writeEntry(message);
    }
    if (isChatType(message.type))
        playSound(Options::global().send);
    // Anything but a chat line may be an answer written in the contact's event window, so that
    // window is told. The lookup drops the resource and finds the window whichever resource was
    // addressed.
    if (message.type != CMessage::Chat) {
        if (CDlgEvent *reader = findEventWindow(message.to))
            reader->closeAfterReply();
    }
}

// Translates a wire message into a CMessage and passes it to the other overload, which does the
// privacy tests, decoding and delivery. Nothing is shown or queued here.
void CBLayer::hand_messageReceived(CSession *from, const CJabMessage &message)
{
    // Tested first, so an invitation leaves no trace here, not even in the list of peers that run
    // this client.
    const int type = messageTypeOf(message.type);
    if (type == NotShown)
        return;
    // Only this client sends its formatted text and its own notice types:
    // the sender runs it, so it understands typing notices.
    if (!message.markup.isEmpty() || message.type == CJabMessage::Event
        || message.type == CJabMessage::Avatar)
        m_ownClientPeers.insert(message.from.bare().toLower());
    CMessage converted;
    // The address keeps its resource. Code that needs the bare contact, such as the event window
    // lookup, strips it itself.
    converted.from = message.from.full();
    // The formatted text is read first; what does not read as this client's
    // markup is not shown as markup, and the plain body stands.
    converted.text = MessageMarkup::isOwnMarkup(message.markup) ? message.markup : message.body;
    // A chat line has no place for a subject: a message or a headline that
    // has one shows it above its plain text.
    if ((type == 0 || type == CMessage::Headline) && !message.subject.isEmpty())
        converted.text = tr("Subject: %1").arg(message.subject) + QLatin1Char('\n') + message.body;
    converted.subject = message.subject;
    converted.url = message.url;
    converted.urlDesc = message.urlDesc;
    converted.time = message.stamp;
    converted.delayed = message.delayed;
    converted.nickColor = message.nickColor;
    converted.outgoing = false;
    // NotShown has already returned, so the cast sees 0 or a named type. Because 0 is a valid
    // value here, later switches compare the type as an int.
    converted.type = CMessage::Type(type);
    hand_messageReceived(from, converted);
}

// The order matters: event notices leave first, then come the privacy test, decoding, the word
// filter and delivery. A visible chat window takes the message at once; otherwise notifyEvent
// queues it. Either way it is filed once at most, and only if the account keeps a log.
void CBLayer::hand_messageReceived(CSession *, const CMessage &message)
{
    if (!m_session)
        return;
    CMessage copy = message;
    // These notices change a status or a roster entry. They never become a line in a window, in
    // the queue or in the history.
    if (copy.type == CMessage::Event) {
        handleEventMessage(copy);
        return;
    }

    // Errors, headlines and plain messages are shown as chats, so the privacy
    // rules hold for them too; notices of servers and transports still come
    // through when only contacts may send.
    switch (int(copy.type)) {
    case CMessage::Chat:
    case CMessage::GroupChat:
        if (isBlocked(copy.from))
            return;
        break;
    case 0:
    case CMessage::Error:
    case CMessage::Headline:
        // For a server address only an explicit entry on the block list stops the message; for
        // anyone else the full isBlocked rules apply.
        if (isServerJid(copy.from) ? onBlockList(copy.from) : isBlocked(copy.from))
            return;
        break;
    default:
        break;
    }

    debugLog(DebugBLayer, QStringLiteral("[CBLayer: message received from %1]\n").arg(copy.from));

    // Undoes the encoding of sendMessage: U+00C0 becomes byte 0xC0 again and then U+0410. This has
    // to come before the word filter, which could not match words in undecoded text.
    if (Jid(copy.from).host() == IcqHost) {
        QStringDecoder decode(IcqCodePage);
        copy.text = decode(copy.text.toLatin1());
    }
    filterBadWords(copy.text);
    // Only lines the client built itself are shown without a sender.
    if (copy.subject == QLatin1String("nofrom"))
        copy.subject.clear();

    // The cached details are always marked stale, but new ones are requested only when a chat with
    // this contact exists. requestUserInfo joins repeated notices into one running request.
    if (copy.type == CMessage::DetailsChanged) {
        m_profile.userDetails.invalidate(copy.from);
        const QString bare = Jid(copy.from).bareLower();
        if (ChatDlg::find(bare))
            requestUserInfo(bare);
        return;
    }

    // From here on there are only two kinds. An error, a headline or a plain message is handled as
    // Chat, so its queued entry is later moved into the chat window by processChats.
    if (copy.type != CMessage::GroupChat)
        copy.type = CMessage::Chat;

    // A hidden window counts as none: its lines wait in the queue with an alert instead of
    // arriving unseen.
    ChatDlg *window = ChatDlg::find(copy.from);
    if (window && !window->isHidden()) {
        window->incomingMessage(copy);
        playSound(Options::global().chat2);
        if (m_session->account.log)
            addHistory(copy);
        return;
    }
    notifyEvent(copy, true);
}

// Tells the user about a failed delivery inside the conversation it belongs to. The notice takes
// the recipient as its sender, so it finds that contact's window or, failing that, that contact's
// queue.
void CBLayer::hand_messageNotSent(const CJabMessage &message, const QString &reason)
{
    if (!m_session)
        return;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: message to %1 not sent]\n").arg(message.to.full()));
    // Built here, so it passes no privacy test; it is filed already as sent.
    CMessage notice;
    notice.from = message.to.full();
    notice.type = CMessage::Chat;
    // The body is appended after arg has run, so a "%1" typed by the user stays as it is.
    notice.text = tr("This message may not have been delivered: %1").arg(reason)
        + QStringLiteral("\n------\n") + message.body;
    notice.time = Clock::currentDateTime();
    ChatDlg *window = ChatDlg::find(notice.from);
    if (window && !window->isHidden()) {
        window->incomingMessage(notice);
        playSound(Options::global().system);
        return;
    }
    notifyEvent(notice, false);
}

// Announces and queues a message that no visible window could take. A sender that admitSender
// refuses leaves no sound, no history and no queue entry.
void CBLayer::notifyEvent(const CMessage &message, bool writeHistory)
{
    if (!m_session || !admitSender(message.from))
        return;
    const Options &options = Options::global();
    switch (int(message.type)) {
    case 0:
    case CMessage::Headline:
        playSound(options.message);
        break;
    case CMessage::Chat:
    case CMessage::GroupChat: {
        const CUserListItem *contact = findContact(message.from);
        // Must run before enqueueEvent. The first waiting chat line of a contact plays chat1 and a
        // second one plays chat2; after queuing, hasChatFor would already see the new line and
        // chat1 would never play.
        playSound(contact && m_events.hasChatFor(contact->jid) ? options.chat2 : options.chat1);
        break;
    }
    default:
        playSound(options.system);
        break;
    }

    // Also creates a list entry and a row for an unknown sender. The alert, the event window and
    // the popup below depend on that.
    enqueueEvent(message);
    if (writeHistory && m_session->account.log)
        addHistory(message);
    if (ContactProfile *model = contactProfile())
        model->alertEntry(stripResource(message.from), message.type);
    updateReadNextIndicator();
    CUserListItem *contact = findContact(message.from);
    if (contact)
        updateEventWindow(contact->jid);

    if (isChatType(message.type) && options.bPopupMsgs && mayOpenChat(message.from))
        actionOpenChat(message.from);

    // Looked up again, so the popup does not lean on a pointer taken before actionOpenChat ran.
    contact = findContact(message.from);
    CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation();
    if (contact && station)
        station->ShowMessagePopup(contact, message.text);
}

// Files an incoming message under its sender, while sendMessage files under the recipient. The
// copy lets a subscription request be stored with readable words and leaves the queued message
// untouched.
void CBLayer::addHistory(const CMessage &message)
{
    CMessage copy = message;
    if (copy.type == CMessage::SubscriptionRequest)
        copy.text = tr("<big>[System Message]</big><br>This user wants to subscribe to your presence.");
    CMsgHistory history(copy.from, CMsgHistory::ModeAppend);
    history.writeEntry(copy);
}

// The subject selects the action, and an unknown subject is ignored. "search" stamps the roster
// entry and refreshes its row, if the sender is in the roster.
void CBLayer::handleEventMessage(const CMessage &event)
{
    if (event.subject == QLatin1String("search")) {
        CJabRosterEntry *entry = m_session->protocol.findContact(event.from);
        if (entry) {
            entry->lastSearch = Clock::currentTime();
            hand_contactChanged(m_session, entry);
        }
    } else if (event.subject == QLatin1String("chatstatus")) {
        // The status travels as text in the url field. An empty or non-numeric value reads as 0,
        // and without a chat for the sender the notice has no effect.
        if (ChatDlg *window = ChatDlg::find(event.from))
            window->setChatStatusEvent(event.text, std::atoi(event.url.toLatin1().constData()));
    }
}

// Sounds pass three gates: a path must be set, the profile must have sound on, and, if
// bNoAwaySound is set, the own status must not be one of the three away kinds. Callers therefore
// need no tests of their own.
void CBLayer::playSound(const QString &path)
{
    if (path.isEmpty() || !m_profile.useSound)
        return;
    if (Options::global().bNoAwaySound && m_session) {
        const MSTATUS own = m_session->ownStatus;
        if (own == MSTATUS::Away || own == MSTATUS::ExtendedAway || own == MSTATUS::DoNotDisturb)
            return;
    }
    Platform::playSound(path);
}

// --- the event queue --------------------------------------------------------

void CBLayer::enqueueEvent(const CMessage &message)
{
    // A sender outside the list gets an offline entry under the bare address with inList false.
    // The list owns it from append on, and addStranger registers it with the limits kept for
    // strangers.
    CUserListItem *contact = findContact(message.from);
    if (!contact) {
        auto stranger = std::make_unique<CUserListItem>();
        stranger->jid = stripResource(message.from);
        stranger->subscription = QStringLiteral("none");
        stranger->status = MSTATUS::Offline;
        stranger->inList = false;
        stranger->isAgent = isServerJid(stranger->jid);
        contact = m_session->userList.append(std::move(stranger));
        m_limits.addStranger(contact->jid);
    }
    // The row has to be there before notifyEvent puts an alert on it.
    if (ContactProfile *model = contactProfile())
        model->updateEntry(*contact);

    // New events go to the front, so the oldest is at the back, where last, findLastFor and
    // takeLastFor look. The key is the contact's own address, not the sender's, so messages from
    // different resources share one queue.
    m_events.prepend(std::make_unique<CEventEntry>(CEventEntry { contact->jid, message }));
    // Trimming comes after the insert, so the new event counts towards the limit as well.
    trimEvents(contact->jid);
    debugLog(DebugBLayer, QStringLiteral("CBLayer: queuing a message from %1.\n").arg(message.from));
}

// Puts the contact's oldest waiting event into an event window that is already open. It opens none
// itself and leaves the queue alone if there is no window.
void CBLayer::processReadNext(CUserListItem *contact)
{
    if (!contact)
        return;
    CDlgEvent *reader = findEventWindow(contact->jid);
    if (!reader)
        return;
    // Only looks, without taking: a chat line must stay queued for the chat window to collect.
    const CEventEntry *oldest = m_events.findLastFor(contact->jid);
    if (!oldest)
        return;
    if (oldest->msg.type == CMessage::Chat) {
        openChat(contact);
        return;
    }
    // Cannot come back empty, because the lookup above found an entry under the same key. The
    // entry leaves the queue here and lives until the end of the method, long enough for the
    // window to read it.
    const std::unique_ptr<CEventEntry> entry = m_events.takeLastFor(contact->jid);
    reader->updateEvent(entry->msg);
    updateEventWindow(contact->jid);
    // Index 0 is the oldest alert of the row and belongs to the oldest event, the one just taken.
    if (ContactProfile *model = contactProfile())
        model->clearAlert(contact->jid, 0);
    updateReadNextIndicator();
}

void CBLayer::processReadNext(const QString &jid)
{
    processReadNext(findContact(jid));
}

// Moves all waiting chat lines of a contact into its existing chat window and leaves other events
// queued. Without a window nothing is taken, so no line is lost.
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
    m_events.moveChatsFor(contact->jid, moved, positions);
    // The row keeps one alert per queued event, oldest first; each alert
    // cleared moves the later ones down by one.
    for (int k = 0; k < moved.size(); ++k) {
        // The moved lines come newest first, so they are read from the back: with three lines, k =
        // 0 shows index 2. The alert positions run the other way. Chats at 0, 2 and 3 are cleared
        // at 0, 1 and 1, which leaves only the alert that stood at 1.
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

// Picks the contact with the oldest event in the whole queue. The event itself stays there until
// the reading code takes it.
void CBLayer::recvNextEvent()
{
    const CEventEntry *oldest = m_events.last();
    if (!oldest)
        return;
    if (CUserListItem *contact = findContact(oldest->jid))
        readMessage(contact);
}

void CBLayer::updateReadNextIndicator()
{
    // An empty queue and a waiting plain message both give type 0, so the count is what tells them
    // apart. Call this after each change to the queue.
    const CEventEntry *oldest = m_events.last();
    if (m_mainWindow)
        m_mainWindow->updateReadNext(oldest ? int(oldest->msg.type) : 0, m_events.count());
}

// Does for one contact's event window what updateReadNextIndicator does for the main window.
// Contacts without such a window are skipped.
void CBLayer::updateEventWindow(const QString &jid)
{
    CDlgEvent *reader = findEventWindow(jid);
    if (!reader)
        return;
    const CEventEntry *next = m_events.findLastFor(jid);
    reader->updateReadNext(next ? int(next->msg.type) : 0, m_events.countFor(jid));
}

CDlgEvent *CBLayer::findEventWindow(const QString &jid) const
{
    // Windows are looked up by bare address, so callers may pass an address with or without a
    // resource.
    return CDlgEvent::find(stripResource(jid));
}
