/*
 * Prepares a presence in set() or sub() and sends it in go(), so one of the two has to be called
 * first. Each builds a fresh stanza, and the later call wins.
 */
#include "jabber/tasks/CJTaskPresence.h"

#include <iterator>

#include "jabber/StanzaHelpers.h"
#include "jabber/types/JabberText.h"

CJTaskPresence::CJTaskPresence(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskPresence::set(MSTATUS status, const QString &statusText, int priority)
{
    m_kind = Own;
    m_status = status;
    m_statusText = statusText;
    m_priority = priority;
    m_stanza = doc().createElement(QStringLiteral("presence"));
    // Going offline returns early: an unavailable presence carries no show or priority.
    if (status == MSTATUS::Offline) {
        m_stanza.setAttribute(QStringLiteral("type"), QStringLiteral("unavailable"));
        if (!statusText.isEmpty())
            m_stanza.appendChild(newTextElement(doc(), QStringLiteral("status"), statusText));
        return;
    }
    // Online has no show element, since in XMPP its absence already means plainly available. The
    // priority is written even when it is 0.
    if (status != MSTATUS::Online)
        m_stanza.appendChild(newTextElement(doc(), QStringLiteral("show"), statusToShow(status)));
    if (!statusText.isEmpty())
        m_stanza.appendChild(newTextElement(doc(), QStringLiteral("status"), statusText));
    m_stanza.appendChild(newTextElement(doc(), QStringLiteral("priority"), QString::number(priority)));
}

void CJTaskPresence::sub(const Jid &contact, int type)
{
    // The order must match SubType, whose values are the indexes: 1 gives "subscribed", while -1
    // or 5 fails the range check below and leaves the type off.
    static const char *const types[]
        = { "subscribe", "subscribed", "unsubscribe", "unsubscribed", "unavailable" };
    m_kind = Addressed;
    m_stanza = doc().createElement(QStringLiteral("presence"));
    m_stanza.setAttribute(QStringLiteral("to"), contact.full());
    if (type >= 0 && type < int(std::size(types)))
        m_stanza.setAttribute(QStringLiteral("type"), QString::fromLatin1(types[type]));
}

void CJTaskPresence::go()
{
    send(m_stanza);
    // An addressed presence says nothing about the account's own status, so it is not signalled.
    if (m_kind == Own && m_status != MSTATUS::Offline)
        emit receivePresence(m_status, m_statusText);
    finish(true);
}
