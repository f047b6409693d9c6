#include "jabber/tasks/CJTaskGCPushEvents.h"

#include <QPointer>

#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "jabber/CDevIO.h"
#include "jabber/StanzaHelpers.h"

CJTaskGCPushEvents::CJTaskGCPushEvents(CJTask *parent)
    : CJTaskGroupChat(parent)
{
}

CJTaskGCPushEvents *CJTaskGCPushEvents::of(const CDevIO *io)
{
    return io ? qobject_cast<CJTaskGCPushEvents *>(io->findTask(QStringLiteral("CJTaskGCPushEvents")))
              : nullptr;
}

bool CJTaskGCPushEvents::isPersistent() const
{
    return true;
}

void CJTaskGCPushEvents::joinStarted(const QString &room)
{
    m_joining.insert(room);
}

void CJTaskGCPushEvents::joinFinished(const QString &room, bool joined)
{
    m_joining.remove(room);
    if (joined)
        m_joined.insert(room);
    else
        m_joined.remove(room);
}

void CJTaskGCPushEvents::roomLeft(const QString &room)
{
    m_joining.remove(room);
    m_joined.remove(room);
}

bool CJTaskGCPushEvents::fromOwnServer(const QString &from) const
{
    if (from.isEmpty())
        return true;
    // The server itself, never a user: another user (or another resource of
    // the own account) could otherwise fake a ban or a member's line.
    if (!isServerJid(from))
        return false;
    const QString host = stripResource(from);
    const QString domain = Jid(io()->ownAddress()).host();
    return (!domain.isEmpty() && host.compare(domain, Qt::CaseInsensitive) == 0)
        || (!io()->serverHost().isEmpty() && host.compare(io()->serverHost(), Qt::CaseInsensitive) == 0);
}

bool CJTaskGCPushEvents::take(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("group"))
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    if (!fromOwnServer(from)) {
        debugLog(DebugProtocol, QStringLiteral("CJTaskGCPushEvents: room event from %1 dropped\n").arg(from));
        return true;
    }
    const QString room = stanza.attribute(QStringLiteral("id"));
    // Each signal is handled before the next child is read; a handler may
    // drop the whole tree, so stop once this task is gone.
    QPointer<CJTaskGCPushEvents> self(this);
    for (QDomElement child = stanza.firstChildElement(); self && !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("available") || tag == QLatin1String("unavailable"))
            handlePresence(room, child);
        else if (tag == QLatin1String("message"))
            handleMessage(room, child);
        else if (tag == QLatin1String("invite"))
            handleInvite(room, child);
    }
    return true;
}

void CJTaskGCPushEvents::handlePresence(const QString &room, const QDomElement &element)
{
    if (!m_joined.contains(room) && !m_joining.contains(room))
        return;
    Info info;
    info.room = room;
    info.jid = Jid(element.attribute(QStringLiteral("jid")));
    info.nickname = element.attribute(QStringLiteral("nickname"));
    // The role is the presence's first child; text there names no role.
    const QDomNode first = element.firstChild();
    info.role = first.isElement() ? first.toElement().tagName() : QString();
    info.available = element.tagName() == QLatin1String("available") ? 1 : 0;
    info.time = Clock::currentDateTime();

    // The user's own presence tells that a join went through, or that the
    // user is out (left, kicked or banned): later events are no business
    // of this client until it joins again.
    if (!io()->ownAddress().isEmpty() && jidBareEqual(info.jid.full(), io()->ownAddress())) {
        if (info.available)
            m_joined.insert(room);
        else
            roomLeft(room);
    }
    emit presence(info);
}

void CJTaskGCPushEvents::handleMessage(const QString &room, const QDomElement &element)
{
    if (!m_joined.contains(room))
        return;
    CGCMessage line;
    line.room = room;
    line.from = element.attribute(QStringLiteral("from"));
    bool ok = false;
    const int color = element.attribute(QStringLiteral("nickcolor")).toInt(&ok, 10);
    line.nickColor = ok ? color : 0;
    line.text = element.text();
    const QDomElement recipients = element.firstChildElement(QStringLiteral("recipients"));
    for (QDomElement item = recipients.firstChildElement(); !item.isNull(); item = item.nextSiblingElement())
        line.recipients += item.attribute(QStringLiteral("jid"));
    line.time = Clock::currentDateTime();
    line.outgoing = false;
    emit message(line);
}

void CJTaskGCPushEvents::handleInvite(const QString &room, const QDomElement &element)
{
    GROUP_PROP invitation;
    invitation.name = room;
    invitation.inviter = element.attribute(QStringLiteral("from"));
    bool found = false;
    const QDomElement password = firstChildNamed(element, QStringLiteral("password"), &found);
    if (found) {
        invitation.needPassword = true;
        invitation.password = password.text();
    }
    emit invite(invitation);
}
