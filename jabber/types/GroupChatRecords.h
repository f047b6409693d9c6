#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "jabber/types/Jid.h"

// The records of the home server's conference rooms, passed by value
// between the protocol engine, the controller and the room windows.

// A room's properties. The name is also the room's id in every stanza.
struct GROUP_PROP {
    QString name;
    // A private room: not shown in the server's room list.
    bool isProtected = false;
    bool needPassword = false;
    // In a creation request: delete the room instead.
    bool remove = false;
    QString password;
    // The nickname under which the user joins.
    QString nickname;
    // The user's own role in the room ("owner" for a room the user creates).
    QString role;
    // An invitation: who sent it, as the room service names them.
    QString inviter;

    QString getName() const { return name; }
};

// One line said in a room, received or about to be sent.
struct CGCMessage {
    QString room;
    // The sender's full address as the room names it; empty in a line the
    // user sends.
    QString from;
    QString text;
    // The addresses a private line is meant for; empty for the whole room.
    QStringList recipients;
    // Local time the line was received or sent.
    QDateTime time;
    bool outgoing = false;
    // The colour of the sender's name as 0xRRGGBB; 0 when none came.
    int nickColor = 0;
};

// One member's presence in a room, as the room service pushes it.
struct CGCPresence {
    QString room;
    QString nickname;
    Jid jid;
    // "owner", "moderator", "banned", ...: the name of the presence's
    // first child; empty when it has none.
    QString role;
    // 1 in the room, 0 gone.
    int available = 0;
    // Local time the event arrived.
    QDateTime time;
};

// A role given to a room member or taken away.
struct CGCRole {
    QString room;
    // The member's address.
    QString jid;
    // The role element to send: "ban", "moderator" or "kick".
    QString role;
    // Take the role away (allow a banned user back, withdraw moderator
    // rights) instead of giving it.
    bool remove = false;
};

Q_DECLARE_METATYPE(GROUP_PROP)
Q_DECLARE_METATYPE(CGCMessage)
Q_DECLARE_METATYPE(CGCPresence)
Q_DECLARE_METATYPE(CGCRole)
