#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include "jabber/types/Jid.h"

// One Jabber message as exchanged with the protocol object, both ways.
struct CJabMessage {
    // The wire types: "chat", "error", "headline", "groupchat", "invite",
    // "avatar" (the sender's details changed) and "event"; normal messages
    // carry no type.
    enum Type {
        Normal = 0,
        Chat = 1,
        Error = 2,
        Headline = 3,
        GroupChat = 4,
        Invite = 5,
        Avatar = 6,
        Event = 7,
    };

    Jid to; // outgoing messages
    Jid from; // incoming messages
    QString body;
    QString subject;
    QString url; // attached link (out-of-band data)
    QString urlDesc;
    int type = Normal;
    // Local time of reception, or the sender's delayed-delivery stamp.
    QDateTime stamp;
    bool delayed = false;
    int nickColor = 0; // 0: none
    // This client's own formatted text of the message, carried beside the
    // plain body (which every other client reads) in an element of its own;
    // empty when the message has none.
    QString markup;

    // The standard chat state the message carries (an element of the
    // chat-states namespace); a message with a state and no body is a
    // notice of its own.
    enum class ChatState {
        None,
        Active,
        Composing,
        Paused,
        Inactive,
        Gone,
    };
    ChatState chatState = ChatState::None;
    // A chat state with nothing the user wrote beside it.
    bool isStateNotice() const
    {
        return chatState != ChatState::None && body.isEmpty() && subject.isEmpty() && url.isEmpty();
    }
    // A standard room invitation (mediated through the room, or sent
    // directly by the inviter): the room's address, who invites and why.
    // Incoming only; empty room when the message is none.
    QString inviteRoom;
    QString inviter;
    QString inviteReason;

    // The element name of a chat state, empty for None.
    static QString chatStateName(ChatState state);
    static ChatState chatStateFromName(const QString &name);
    static QString chatStatesNamespace() { return QStringLiteral("http://jabber.org/protocol/chatstates"); }

    // The element that carries it: <markup xmlns="tlm:markup">.
    static QString markupTag() { return QStringLiteral("markup"); }
    static QString markupNamespace() { return QStringLiteral("tlm:markup"); }
};

inline QString CJabMessage::chatStateName(ChatState state)
{
    switch (state) {
    case ChatState::Active:
        return QStringLiteral("active");
    case ChatState::Composing:
        return QStringLiteral("composing");
    case ChatState::Paused:
        return QStringLiteral("paused");
    case ChatState::Inactive:
        return QStringLiteral("inactive");
    case ChatState::Gone:
        return QStringLiteral("gone");
    default:
        return QString();
    }
}

inline CJabMessage::ChatState CJabMessage::chatStateFromName(const QString &name)
{
    for (ChatState state : { ChatState::Active, ChatState::Composing, ChatState::Paused, ChatState::Inactive,
             ChatState::Gone }) {
        if (name == chatStateName(state))
            return state;
    }
    return ChatState::None;
}

// A file offered for download from the sender's built-in file server. An
// incoming offer fills url, description and from; an outgoing one url,
// file, to and description.
struct SendFileQuery {
    QString url;
    QString file;
    QString to;
    QString description;
    QString from;
};

Q_DECLARE_METATYPE(CJabMessage)
Q_DECLARE_METATYPE(SendFileQuery)
