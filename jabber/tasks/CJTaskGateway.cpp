/*
 * Runs one jabber:iq:gateway exchange: get asks for the gateway's description and prompt, set
 * submits an identifier for translation. One of them must be called before go, as they build the
 * stanza it sends and record the mode and address that take needs for the reply.
 */
#include "jabber/tasks/CJTaskGateway.h"

#include "jabber/StanzaHelpers.h"

CJTaskGateway::CJTaskGateway(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskGateway::prepare(const QString &type, const QString &gateway)
{
    m_gateway = gateway;
    m_stanza = newIqElement(doc(), type, gateway, id());
    QDomElement query = doc().createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:iq:gateway"));
    m_stanza.appendChild(query);
}

void CJTaskGateway::get(const QString &gateway)
{
    m_mode = Get;
    prepare(QStringLiteral("get"), gateway);
}

void CJTaskGateway::set(const QString &gateway, const QString &identifier)
{
    m_mode = Set;
    prepare(QStringLiteral("set"), gateway);
    // prepare has just appended the query as the stanza's only child, so the first child element
    // is the query.
    m_stanza.firstChildElement().appendChild(newTextElement(doc(), QStringLiteral("prompt"), identifier));
}

void CJTaskGateway::go()
{
    send(m_stanza);
}

bool CJTaskGateway::take(const QDomElement &stanza)
{
    if (!isReply(stanza, m_gateway))
        return false;
    if (stanza.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(readError(stanza));
        finish(false);
        return true;
    }
    const QDomElement query = iqQueryElement(stanza);
    bool found = false;
    if (m_mode == Get) {
        const QDomElement desc = firstChildNamed(query, QStringLiteral("desc"), &found);
        if (found)
            m_desc = desc.text();
    }
    // The translated address of a set comes back in a prompt element too.
    const QDomElement prompt = firstChildNamed(query, QStringLiteral("prompt"), &found);
    // The second lookup has reset found, so a desc seen above does not count here. A result
    // without a prompt still succeeds and leaves m_prompt as it was.
    if (found)
        m_prompt = prompt.text();
    finish(true);
    return true;
}
