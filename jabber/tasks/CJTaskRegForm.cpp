#include "jabber/tasks/CJTaskRegForm.h"

#include "jabber/StanzaHelpers.h"
#include "jabber/tasks/FormQuery.h"
#include "jabber/types/CJabForm.h"

CJTaskRegForm::CJTaskRegForm(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskRegForm::submit(const CJabForm &form)
{
    m_service = form.jid().full();
    // A service tells "leave unchanged" from "clear" by the element being
    // there, so every field is written, empty ones too.
    m_stanza = formSubmitElement(doc(), form, QStringLiteral("jabber:iq:register"), id(), EmptyFields::Write);
}

void CJTaskRegForm::go()
{
    send(m_stanza);
}

bool CJTaskRegForm::take(const QDomElement &stanza)
{
    if (!isReply(stanza, m_service))
        return false;
    if (stanza.attribute(QStringLiteral("type")) == QLatin1String("result")) {
        m_service = stanza.attribute(QStringLiteral("from"));
        finish(true);
    } else {
        setError(readError(stanza));
        finish(false);
    }
    return true;
}
