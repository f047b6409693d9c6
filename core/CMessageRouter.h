#pragma once

#include "Common/CMessage.h"
#include "core/CEventList.h"
#include "core/CFloodLimits.h"
#include "jabber/types/CJabMessage.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Jid;
struct Options;

// Where messages go. It holds the queue of unread events and the peers known
// to run this client, and decides for every message on the way in whether
// it is let through, what it reads like and whether it goes into the
// sender's open window or waits in the queue; on the way out, what the
// engine sends. The controller owns the windows and does what a decision
// means for them.
class CMessageRouter
{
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

    CMessageRouter() = default;
    CMessageRouter(const CMessageRouter &) = delete;
    CMessageRouter &operator=(const CMessageRouter &) = delete;

    static bool isBlocked(const QString &address, const Privacy &privacy);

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

    // How long a standard "composing" is shown when no other state follows.
    static constexpr int ComposingSeconds = 30;

private:
    static void appendLink(CMessage &message, const QString &url, const QString &description);
    static CMessage chatStateNotice(const CJabMessage &message);
    static std::optional<CMessage> roomInvitation(const CJabMessage &message);
    // The form in which full addresses are kept: bare part in lower case.
    static QString resourceKey(const QString &fullJid);

    CEventList m_events;
    // Full addresses (resourceKey) of the clients that runsThisClient: of
    // contacts, and of the latest strangers (oldest first).
    QSet<QString> m_ownClientPeers;
    QSet<QString> m_ownClientStrangers;
    QStringList m_strangerOrder;
};
