#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One message or event as it travels between the protocol side, the
// controller, the native-network sessions, the history file and the windows.
// A plain value: copied freely, owns nothing but its strings.
class CMessage
{
public:
    // The client's own kinds of message. They are numbered on their own and
    // are not the Jabber message types; converting between the two goes
    // through an explicit table where a message enters or leaves the stream.
    enum Type {
        Chat = 1,
        AuthNotice = 2, // the contact authorized the user, or removed the authorization
        SubscriptionRequest = 3,
        Error = 4,
        Headline = 5,
        GroupChat = 6,
        Invitation = 7,
        DetailsChanged = 8, // new personal details or a new picture
        Event = 9, // its kind ("search", "chatstatus") travels in subject
    };

    // Outgoing messages: the recipient; history and routing are keyed by it.
    QString to;
    // Incoming messages: the sender.
    QString from;
    QString text;
    // "nofrom" asks the chat window to show the text without a sender name.
    QString subject;
    // The out-of-band attachment and its description.
    QString url;
    QString urlDesc;
    // Every creator sets type, outgoing and delayed itself; the defaults
    // below only keep a forgotten field from being garbage.
    Type type = Type(0);
    QDateTime time; // local time
    bool outgoing = false;
    // Chat: not live (delayed delivery, or read back from history).
    // Group chat: the line went privately to chosen participants.
    bool delayed = false;
    int nickColor = 0; // 0xRRGGBB; 0 is the window's default colour
    // Only the history writer reads it; it is kept as the letter "U".
    bool marked = false;
    // The text is another client's plain text and is shown as written, even
    // where it reads exactly like this client's markup; kept in the history
    // as the letter "P". When false, a text in this client's markup form is
    // shown formatted, as lines always were.
    bool plainText = false;

    // Empties the text once a pending outgoing message has been handed on;
    // addresses, subject and attachment stay.
    void clear();

    bool operator==(const CMessage &other) const;
    bool operator!=(const CMessage &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(CMessage)
