#include "jabber/tasks/CJTaskSendFile.h"

#include "jabber/StanzaHelpers.h"

CJTaskSendFile::CJTaskSendFile(CJTask *parent, const SendFileQuery &query)
    : CJTask(parent)
{
    m_message = doc().createElement(QStringLiteral("message"));
    m_message.setAttribute(QStringLiteral("to"), query.to);
    m_message.setAttribute(QStringLiteral("type"), QStringLiteral("file"));
    m_message.appendChild(newTextElement(doc(), QStringLiteral("url"), query.url));
    m_message.appendChild(newTextElement(doc(), QStringLiteral("file"), query.file));
    m_message.appendChild(newTextElement(doc(), QStringLiteral("desc"), query.description));
    // Servers may drop the offer's own type and other clients know none of
    // it: a plain text and a standard link carry the offer to them all.
    QString text = tr("File offer: %1").arg(query.file) + QLatin1Char('\n') + query.url;
    if (!query.description.isEmpty())
        text += QLatin1Char('\n') + query.description;
    m_message.appendChild(newTextElement(doc(), QStringLiteral("body"), text));
    QDomElement oob = doc().createElement(QStringLiteral("x"));
    oob.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:x:oob"));
    oob.appendChild(newTextElement(doc(), QStringLiteral("url"), query.url));
    oob.appendChild(newTextElement(doc(), QStringLiteral("desc"), query.description));
    m_message.appendChild(oob);
}

void CJTaskSendFile::go()
{
    send(m_message);
    finish(true);
}
