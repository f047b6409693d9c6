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
}

void CJTaskSendFile::go()
{
    send(m_message);
    finish(true);
}
