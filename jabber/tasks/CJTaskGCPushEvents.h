#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSet>
#include <QString>

#include "jabber/tasks/CJTaskGroupChat.h"
#include "jabber/types/Jid.h"

class CDevIO;

// Takes the room events the home server pushes as top-level group elements
// and reports each one: a member's presence, a line said in the room, an
// invitation. Only the own server speaks for its rooms, and events of a
// room reach the client only while the user is in it (or is joining it,
// since the member list may come before the join's answer).
class CJTaskGCPushEvents : public CJTaskGroupChat
{
    Q_OBJECT
public:
    using Info = CGCPresence;

    explicit CJTaskGCPushEvents(CJTask *parent);

    // The listener of a tree, or null.
    static CJTaskGCPushEvents *of(const CDevIO *io);

    bool take(const QDomElement &stanza) override;
    bool isPersistent() const override;

    // Kept up to date by the join and leave requests.
    void joinStarted(const QString &room);
    void joinFinished(const QString &room, bool joined);
    void roomLeft(const QString &room);
    bool isJoined(const QString &room) const { return m_joined.contains(room); }

signals:
    void presence(const CJTaskGCPushEvents::Info &info);
    void message(const CGCMessage &message);
    void invite(const GROUP_PROP &room);

private:
    bool fromOwnServer(const QString &from) const;
    void handlePresence(const QString &room, const QDomElement &element);
    void handleMessage(const QString &room, const QDomElement &element);
    void handleInvite(const QString &room, const QDomElement &element);

    QSet<QString> m_joined;
    QSet<QString> m_joining;
};
