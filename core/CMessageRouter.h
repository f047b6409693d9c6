#pragma once

#include "Common/CMessage.h"
#include "core/CEventList.h"
#include "core/CFloodLimits.h"
#include "jabber/types/CJabMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CControllerCore;
class CSession;
class CUserListItem;
class Jid;
class MessageRouterView;
struct Options;

// Where messages go. It holds the queue of unread events and the peers known
// to run this client, and decides for every message on the way in whether
// it is let through, what it reads like and whether it goes into the
// sender's open window or waits in the queue; on the way out, what the
// engine sends. It carries the decisions out on the running profile's
// session, history and sounds, and on the chat and event windows, rows and
// popups through its view.
class CMessageRouter : public QObject
{
    Q_OBJECT
public:
    // Who may send to the user: nobody on the block list and, when only
    // contacts may send, nobody outside the roster.
    struct Privacy {
        QStringList blockList;
        bool contactsOnly = false;
        // Read only while contactsOnly.
        std::function<bool(const Jid &)> isContact;
    };

    // How the sender's chat window stands when a message comes in.
    enum class Window {
        None,
        Hidden,
        Shown,
    };

    enum class Delivery {
        // Blocked by the privacy rules.
        Dropped,
        // A notice only this client sends (typing, searches): acted on,
        // never shown.
        Notice,
        // The sender's details changed: the cached copy is stale.
        DetailsChanged,
        // The line goes into the open window, and into the history.
        IntoWindow,
        // The line waits in the queue, with a sound and an alert.
        Queued,
    };

    struct Route {
        Delivery delivery = Delivery::Dropped;
        // The message as it is shown, filed and queued.
        CMessage message;
    };

    // Chat windows on screen at once, beyond which an incoming chat waits in
    // the queue instead of opening one.
    static constexpr int MaxAutoOpenChats = 16;

    explicit CMessageRouter(CControllerCore *core = nullptr);
    ~CMessageRouter() override;
    CMessageRouter(const CMessageRouter &) = delete;
    CMessageRouter &operator=(const CMessageRouter &) = delete;

    // The windows; set once by the controller before anything runs.
    void setView(MessageRouterView *view) { m_view = view; }

    static bool isBlocked(const QString &address, const Privacy &privacy);
    // Privacy: the sender is on the block list, or only contacts may send
    // and the sender is none.
    bool isBlocked(const QString &address) const;
    // The privacy rules of the profile, over the roster of the session.
    Privacy privacy() const;

    // Strangers noted as running this client, at most; the oldest note
    // makes way for a new one, so a flood of senders holds no more.
    static constexpr int MaxOwnClientStrangers = CFloodLimits::MaxStrangers;

    // A message of the Jabber engine as the windows show it: a line, a
    // typing notice (a standard chat state as this client's own event), or
    // a standard room invitation filed under its inviter; none for what
    // comes another way (this service's invitations) or shows nothing. A
    // sender whose message only this client sends is noted as running it:
    // a contact's client for good, a stranger's among the latest
    // MaxOwnClientStrangers.
    std::optional<CMessage> receive(const CJabMessage &message, bool fromContact = true);
    // Where an incoming message goes. Errors, headlines and plain messages
    // are shown as chats, so the privacy rules hold for them too; notices of
    // servers and transports still come through when only contacts may send.
    // The client's own notices pass the same rules as chats.
    static Route route(const CMessage &message, const Privacy &privacy, Window window);
    // A message of the user's that did not leave or may not have arrived:
    // its text comes back to the contact's window, with the reason. Built
    // here, so it passes no privacy test.
    static Route routeUndelivered(
        const CJabMessage &message, const QString &reason, const QDateTime &now, Window window);

    // A message of the user's as the Jabber engine sends it.
    static CJabMessage toJabber(const CMessage &message);
    // A text as a native network carries it, and back.
    static QString encodeFor(const QString &host, const QString &text);
    static QString decodeFrom(const QString &host, const QString &text);

    CEventList &events() { return m_events; }
    const CEventList &events() const { return m_events; }
    // Queues an event of the contact (the address its record holds). While
    // the contact or the queue holds too many, the oldest leave through
    // dropped.
    void enqueue(const QString &contactJid, const CMessage &message, const CFloodLimits::DropEvent &dropped);
    // The sound of a message that is about to be queued for the contact
    // (empty when it has no record).
    QString soundFor(const CMessage &message, const QString &contactJid, const Options &options) const;

    // Whether a contact's client, known by its full address (resource), has
    // shown by a message only this client sends that it runs this client.
    // Another client of the same account is not taken for it.
    bool runsThisClient(const QString &fullJid) const;
    // This client's own typing notice may go to that full address: the user
    // lets them go, and the contact is a user of the service whose client
    // there runs this client (others would show the notice as a message).
    bool mayNotifyTyping(const QString &fullJid, bool enabled) const;
    // The same for the client's other notices (searches, changed details):
    // to a full address as above; to a bare one when a client of that
    // account has shown it runs this client.
    bool mayNotify(const QString &contact) const;
    // The client at that address went offline; another one may take its
    // resource.
    void resourceGone(const QString &fullJid);
    // A presence came from that full address: a reply no longer goes to it
    // alone.
    void presenceFrom(const QString &fullJid);
    // Where a chat line to the contact goes: the client that wrote last,
    // until its presence changes; else the bare address.
    QString replyAddress(const QString &contact) const;

    // How long a standard "composing" is shown when no other state follows.
    static constexpr int ComposingSeconds = 30;

    // Queues an event with its sound, row alert and popup (and its line in
    // the history when asked), and may open the sender's chat window.
    void notifyEvent(const CMessage &message, bool writeHistory);
    void addHistory(const CMessage &message);
    // The chat lines and room invitations waiting unread, oldest first:
    // what the profile keeps for its next start. Lines held for
    // restoreUnread() come first.
    QList<CMessage> unreadLines() const;
    // Lines kept at the last end, held until restoreUnread() can put them
    // back into the queue: a save meanwhile keeps them.
    void holdUnread(const QList<CMessage> &lines);
    // Puts the held lines back into the queue, each with the waiting mark
    // on its sender's row and nothing else (no sound, popup or window); the
    // flood limits hold as for any line.
    void restoreUnread();
    // The client's own notices: a search of the user's, a typing state.
    void handleEventMessage(const CMessage &event);
    // Queues the event under its sender's record; a stranger gets one.
    void enqueueEvent(const CMessage &message);
    // The contact's oldest event: chats into the chat window, anything else
    // into the event reader.
    void readMessage(CUserListItem *contact);
    // Tells the contact's clients that are not known to run this one a
    // standard chat state.
    void sendChatState(const QString &contact, CJabMessage::ChatState state);
    // The full addresses of the contact's live resources.
    QStringList liveResources(const QString &contact) const;
    // The main window's count and kind of the oldest unread event.
    void updateReadNextIndicator();

public slots:
    void sendMessage(const CMessage &message);
    void hand_messageReceived(CSession *session, const CJabMessage &message);
    void hand_messageReceived(CSession *session, const CMessage &message);
    // A message of the user's that did not leave or may not have arrived:
    // its text comes back in the contact's window, or queued, with the reason.
    void hand_messageNotSent(const CJabMessage &message, const QString &reason);

    void processReadNext(CUserListItem *contact);
    void processReadNext(const QString &jid);
    void processChats(CUserListItem *contact);
    void processChats(const QString &jid);
    void recvNextEvent();

    void openChat(CUserListItem *contact);
    // The user typed in the chat window of the contact (or of a room).
    void hand_OnSendChatStatusEvent(const QString &contact, const QString &text, int state);
    void hand_OnOpenMultiSendDialog();
    void hand_OnMultiSend(const QStringList &addresses, const CMessage &message);

    // The contact list's actions on a contact's row.
    void actionDefault(const QString &jid);
    void actionRecvEvent(const QString &jid);
    void actionOpenChat(const QString &jid);
    // A line that arrives while the profile ends: filed in the history when
    // the account keeps one, and left unread in the queue.
    void keepUnread(const CMessage &line);

private:
    MessageRouterView &view() const { return *m_view; }
    // Appends the line to the address's history; the first failure after a
    // line went through is told to the user.
    void fileInHistory(const QString &address, const CMessage &message);
    void updateEventWindow(const QString &jid);
    // A contact's line locks replies to the client it came from.
    void noteWriter(const CMessage &message);

    // Flood limits. A sender with a record is always let in; a stranger
    // while there is room for one more record (after the oldest stranger
    // with nothing unread and no window makes way).
    bool admitSender(const QString &from);
    // What the limits need to know of a stranger's record, and how one goes.
    CFloodLimits::InspectStranger strangerInspector() const;
    CFloodLimits::DropStranger strangerDropper();
    void dropStranger(const QString &jid);
    void dropOldestEvent(std::unique_ptr<CEventEntry> entry);
    // A line that arrives while the profile ends and no bound lets stay
    // is counted: the next start says how many went, and whose.
    void noteDroppedWhileEnding(const QString &jid);
    // What the next start tells of this ending: the history failure and
    // the lines the bounds dropped.
    void noteEndingFailure();
    // An incoming chat may open the sender's chat window: its own window,
    // shown or closed and kept, or a new one while fewer than
    // MaxAutoOpenChats are on screen.
    bool mayOpenChat(const QString &jid) const;
    // Shows the chat window that an incoming line opens, without taking the
    // keyboard.
    void showIncomingChat(const QString &jid);

    static void appendLink(CMessage &message, const QString &url, const QString &description);
    static CMessage chatStateNotice(const CJabMessage &message);
    static std::optional<CMessage> roomInvitation(const CJabMessage &message);
    // The form in which full addresses are kept: bare part in lower case.
    static QString resourceKey(const QString &fullJid);

    CControllerCore *m_core = nullptr;
    MessageRouterView *m_view = nullptr;
    CEventList m_events;
    // The last line of the history failed: the user has been told, and is
    // told again only after a line has gone through.
    bool m_historyWriteFailed = false;
    QList<CMessage> m_heldUnread;
    // While the profile ends: the history failure nobody could be told, and
    // the unread lines dropped by the bounds, by sender.
    QString m_endingHistoryFailure;
    QMap<QString, int> m_droppedWhileEnding;
    // Full addresses (resourceKey) of the clients that runsThisClient: of
    // contacts, and of the latest strangers (oldest first).
    QSet<QString> m_ownClientPeers;
    QSet<QString> m_ownClientStrangers;
    QStringList m_strangerOrder;
    // The full address each contact of the roster wrote its last line from,
    // by bare address in lower case.
    QHash<QString, QString> m_replyTo;
};
