/*
 * Builds the conference requests and reads their answers. Each go() fills a group element and
 * sends it; where an answer is expected, take() returns false for a stanza that is not this
 * request's reply, and otherwise consumes it and finishes the task. Create, invite and role
 * replies are judged by the iq's type, join and leave replies by a mark inside the group, and the
 * room list is unpacked and signalled before the task finishes. Joining and leaving also keep the
 * connection's CJTaskGCPushEvents listener in step, and there the order of calls matters.
 */
#include "jabber/tasks/CJTaskGroupChat.h"

#include "jabber/StanzaHelpers.h"
#include "jabber/tasks/CJTaskGCPushEvents.h"

namespace
{
const QString groupTag = QStringLiteral("group");
const QString idAttr = QStringLiteral("id");
const QString typeAttr = QStringLiteral("type");
const QString jidAttr = QStringLiteral("jid");
} // namespace

// The iq carries this task's id, by which its reply can be matched later. QDomElement is a handle
// to a shared node, so group still points into the iq after it is appended: callers go on filling
// it and then send the iq.
QDomElement CJTaskGroupChat::newGroupIq(const QString &type, QDomElement &group)
{
    QDomElement iq = newIqElement(doc(), type, QString(), id());
    group = doc().createElement(groupTag);
    iq.appendChild(group);
    return iq;
}

// Any type but "result" counts as a failure, a missing one included. The error text is stored
// before finish(), so it is there for whoever reacts to the end of the task.
void CJTaskGroupChat::finishByType(const QDomElement &reply)
{
    if (reply.attribute(typeAttr) == QLatin1String("result")) {
        finish(true);
    } else {
        setError(readError(reply));
        finish(false);
    }
}

// --- create or delete --------------------------------------------------

CJTaskGCCreate::CJTaskGCCreate(CJTask *parent, const GROUP_PROP &room)
    : CJTaskGroupChat(parent)
    , m_room(room)
{
}

void CJTaskGCCreate::go()
{
    QDomElement group;
    // Deleting is told by the iq's own type, with the room in the group's id attribute. Creating
    // uses "set" and puts the name into a child element instead, so the two forms share no code
    // beyond the wrapper.
    if (m_room.remove) {
        QDomElement iq = newGroupIq(QStringLiteral("remove"), group);
        group.setAttribute(idAttr, m_room.name);
        send(iq);
        return;
    }
    QDomElement iq = newGroupIq(QStringLiteral("set"), group);
    group.appendChild(newTextElement(doc(), QStringLiteral("name"), m_room.name));
    if (m_room.isProtected)
        group.appendChild(doc().createElement(QStringLiteral("protected")));
    // The flag decides, not the password: a password left in the record while needPassword is
    // false is not sent.
    if (m_room.needPassword) {
        group.appendChild(doc().createElement(QStringLiteral("needpassword")));
        group.appendChild(newTextElement(doc(), QStringLiteral("password"), m_room.password));
    }
    send(iq);
}

bool CJTaskGCCreate::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    finishByType(stanza);
    return true;
}

// --- join or leave -----------------------------------------------------

CJTaskGCSubscribe::CJTaskGCSubscribe(CJTask *parent, const GROUP_PROP &room, const QString &action)
    : CJTaskGroupChat(parent)
    , m_room(room)
    , m_action(action)
{
}

// The comparison is exact and case-sensitive. Any other action takes the leaving path: no password
// or nickname is sent, and the listener drops the room.
bool CJTaskGCSubscribe::isJoin() const
{
    return m_action == QLatin1String("subscribe");
}

void CJTaskGCSubscribe::go()
{
    QDomElement group;
    QDomElement iq = newGroupIq(QStringLiteral("set"), group);
    group.setAttribute(idAttr, m_room.name);
    // The action is itself the element's name, so a join sends <subscribe> with its children and a
    // leave an empty <unsubscribe>.
    QDomElement action = doc().createElement(m_action);
    if (isJoin()) {
        if (m_room.needPassword)
            action.appendChild(newTextElement(doc(), QStringLiteral("password"), m_room.password));
        action.appendChild(newTextElement(doc(), QStringLiteral("nickname"), m_room.nickname));
    }
    group.appendChild(action);

    // The room's events are taken from now on for a join (the member list
    // may come before the answer), and no longer once the user leaves.
    if (CJTaskGCPushEvents *listener = CJTaskGCPushEvents::of(io())) {
        if (isJoin())
            listener->joinStarted(m_room.name);
        else
            listener->roomLeft(m_room.name);
    }
    // Sending comes after the listener has been told; the other way round, events arriving right
    // after the request could find the room unknown to it.
    send(iq);
}

bool CJTaskGCSubscribe::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    // The server's word is the one subscribed mark in the answer's group,
    // whatever the stanza's type says.
    const QDomElement group = stanza.firstChild().toElement();
    // The count covers descendants at any depth, not just direct children. One mark gives ok;
    // none, or two, gives a failure. A first child that is not an element becomes a null group and
    // counts as 0.
    const int marks = group.isNull() ? 0 : group.elementsByTagName(QStringLiteral("subscribed")).count();
    const bool ok = marks == 1;
    // Only a join has something left to settle here, as a leave already took the room off the
    // listener in go(). The listener hears the outcome before finish(), so its state is up to date
    // when the end of the task is noticed.
    if (isJoin()) {
        if (CJTaskGCPushEvents *listener = CJTaskGCPushEvents::of(io()))
            listener->joinFinished(m_room.name, ok);
    }
    if (!ok)
        setError(readError(stanza));
    finish(ok);
    return true;
}

// --- invite ------------------------------------------------------------

CJTaskGCInvite::CJTaskGCInvite(CJTask *parent, const GROUP_PROP &room, const QString &invitee)
    : CJTaskGroupChat(parent)
    , m_room(room)
    , m_invitee(invitee)
{
}

void CJTaskGCInvite::go()
{
    QDomElement group;
    QDomElement iq = newGroupIq(QStringLiteral("set"), group);
    group.setAttribute(idAttr, m_room.name);
    // The invitation text is fixed. The invitee goes into the jid attribute of this element, not
    // into a to on the iq, because the request is addressed to the server.
    QDomElement invite = newTextElement(doc(), QStringLiteral("invite"), QStringLiteral("Join to us"));
    invite.setAttribute(typeAttr, QStringLiteral("set"));
    invite.setAttribute(jidAttr, m_invitee);
    group.appendChild(invite);
    send(iq);
}

bool CJTaskGCInvite::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    finishByType(stanza);
    return true;
}

// --- room line ---------------------------------------------------------

CJTaskGCMessage::CJTaskGCMessage(CJTask *parent, const CGCMessage &message)
    : CJTaskGroupChat(parent)
    , m_message(message)
{
}

// The group is sent bare, without an iq or an id, so no reply could be matched to it. That is why
// there is no take() here and finish() follows the send directly.
void CJTaskGCMessage::go()
{
    QDomElement group = doc().createElement(groupTag);
    group.setAttribute(idAttr, m_message.room);
    QDomElement line = newTextElement(doc(), QStringLiteral("message"), m_message.text);
    // Without recipients the element is left out altogether rather than sent empty. With two
    // recipients the line holds its text followed by one recipients element with two items.
    if (!m_message.recipients.isEmpty()) {
        QDomElement recipients = doc().createElement(QStringLiteral("recipients"));
        for (const QString &recipient : m_message.recipients) {
            QDomElement item = doc().createElement(QStringLiteral("item"));
            item.setAttribute(jidAttr, recipient);
            recipients.appendChild(item);
        }
        line.appendChild(recipients);
    }
    // The cast to uint keeps a minus sign out of the attribute: a 32-bit value of -1 would be
    // written as 4294967295.
    line.setAttribute(QStringLiteral("nickcolor"), QString::number(uint(m_message.nickColor)));
    group.appendChild(line);
    send(group);
    finish(true);
}

// --- room list ---------------------------------------------------------

CJTaskGCEnum::CJTaskGCEnum(CJTask *parent, const QString &server)
    : CJTaskGroupChat(parent)
    , m_server(server)
{
}

void CJTaskGCEnum::go()
{
    QDomElement group;
    QDomElement iq = newGroupIq(QStringLiteral("get"), group);
    group.appendChild(newTextElement(doc(), QStringLiteral("name"), m_server));
    send(iq);
}

bool CJTaskGCEnum::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    if (stanza.attribute(typeAttr) != QLatin1String("result")) {
        setError(readError(stanza));
        finish(false);
        return true;
    }
    QList<GROUP_PROP> rooms;
    // The rooms are sibling group elements directly under the iq, one for each room. A result
    // without any still succeeds and signals an empty list.
    for (QDomElement child = stanza.firstChildElement(groupTag); !child.isNull();
         child = child.nextSiblingElement(groupTag)) {
        GROUP_PROP room;
        room.name = child.attribute(idAttr);
        // The element itself is not needed: the call is made for its out parameter, which records
        // whether the room has a needpassword child. The password is not read, so these records
        // are not enough to join a protected room.
        firstChildNamed(child, QStringLiteral("needpassword"), &room.needPassword);
        rooms.append(room);
    }
    emit aEnumFinished(rooms);
    finish(true);
    return true;
}

// --- roles -------------------------------------------------------------

CJTaskGCSetRole::CJTaskGCSetRole(CJTask *parent, const ROLE &role)
    : CJTaskGroupChat(parent)
    , m_role(role)
{
}

void CJTaskGCSetRole::go()
{
    QDomElement group;
    QDomElement iq = newGroupIq(QStringLiteral("set"), group);
    group.setAttribute(idAttr, m_role.room);
    // The role's name is the element's name, and the type attribute tells giving from taking away.
    // Both directions go out in an iq of type "set"; for a removal just the inner type changes to
    // "remove".
    QDomElement role = doc().createElement(m_role.role);
    role.setAttribute(typeAttr, m_role.remove ? QStringLiteral("remove") : QStringLiteral("set"));
    role.setAttribute(jidAttr, m_role.jid);
    group.appendChild(role);
    send(iq);
}

bool CJTaskGCSetRole::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    finishByType(stanza);
    return true;
}
