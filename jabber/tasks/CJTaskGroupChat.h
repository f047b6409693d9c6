#pragma once

#include <QDomElement>
#include <QList>
#include <QString>

#include "jabber/CJTask.h"
#include "jabber/types/GroupChatRecords.h"

// The requests of the home server's own conference protocol. Everything
// travels in an element named group; requests that expect an answer are
// wrapped in an iq without a to, so they go to the own server, and room
// lines are sent as a bare top-level group element. Each request copies its
// arguments, builds and sends its stanza in go(), and is used once.
class CJTaskGroupChat : public CJTask
{
    Q_OBJECT
public:
    using CJTask::CJTask;

protected:
    // An iq of the type, without to, around an empty group element.
    QDomElement newGroupIq(const QString &type, QDomElement &group);
    // Finishes on "result", otherwise with the reply's error text.
    void finishByType(const QDomElement &reply);
};

// Creates a room, or deletes it when the record's remove flag is set.
class CJTaskGCCreate : public CJTaskGroupChat
{
    Q_OBJECT
public:
    CJTaskGCCreate(CJTask *parent, const GROUP_PROP &room);

    void go() override;
    bool take(const QDomElement &stanza) override;

    const GROUP_PROP &room() const { return m_room; }

private:
    GROUP_PROP m_room;
};

// Joins a room ("subscribe") or leaves it ("unsubscribe").
class CJTaskGCSubscribe : public CJTaskGroupChat
{
    Q_OBJECT
public:
    CJTaskGCSubscribe(CJTask *parent, const GROUP_PROP &room, const QString &action);

    void go() override;
    bool take(const QDomElement &stanza) override;

    const GROUP_PROP &room() const { return m_room; }
    const QString &action() const { return m_action; }

private:
    bool isJoin() const;

    GROUP_PROP m_room;
    QString m_action;
};

// Invites a user into a room; only the room's name is sent.
class CJTaskGCInvite : public CJTaskGroupChat
{
    Q_OBJECT
public:
    CJTaskGCInvite(CJTask *parent, const GROUP_PROP &room, const QString &invitee);

    void go() override;
    bool take(const QDomElement &stanza) override;

    const GROUP_PROP &room() const { return m_room; }
    const QString &invitee() const { return m_invitee; }

private:
    GROUP_PROP m_room;
    QString m_invitee;
};

// Says a line in a room. No answer comes: the task finishes once sent, and
// the room echoes the line to its members, the sender included.
class CJTaskGCMessage : public CJTaskGroupChat
{
    Q_OBJECT
public:
    CJTaskGCMessage(CJTask *parent, const CGCMessage &message);

    void go() override;

    const CGCMessage &message() const { return m_message; }

private:
    CGCMessage m_message;
};

// Lists the server's rooms.
class CJTaskGCEnum : public CJTaskGroupChat
{
    Q_OBJECT
public:
    CJTaskGCEnum(CJTask *parent, const QString &server);

    void go() override;
    bool take(const QDomElement &stanza) override;

    const QString &server() const { return m_server; }

signals:
    // The rooms of a successful answer, in the server's order; the list
    // lives only during the signal.
    void aEnumFinished(const QList<GROUP_PROP> &rooms);

private:
    QString m_server;
};

// Gives a member a role in a room, or takes it away.
class CJTaskGCSetRole : public CJTaskGroupChat
{
    Q_OBJECT
public:
    using ROLE = CGCRole;

    CJTaskGCSetRole(CJTask *parent, const ROLE &role);

    void go() override;
    bool take(const QDomElement &stanza) override;

    const ROLE &role() const { return m_role; }

private:
    ROLE m_role;
};
