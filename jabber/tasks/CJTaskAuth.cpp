#include "jabber/tasks/CJTaskAuth.h"

#include "jabber/StanzaHelpers.h"
#include "jabber/types/Sha1.h"

namespace
{

QDomElement accountQuery(CJTask *task, const QString &xmlns, QDomElement &iq)
{
    iq = newIqElement(task->doc(), QStringLiteral("set"), QString(), task->id());
    QDomElement query = task->doc().createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), xmlns);
    iq.appendChild(query);
    return query;
}

// Both requests are answered by the server itself, under the request's id.
// Anything but a result is a refusal with the reply's reason.
bool takeAnswer(CJTask *task, const QDomElement &stanza)
{
    if (stanza.attribute(QStringLiteral("type")) == QLatin1String("result")) {
        task->finish(true);
    } else {
        task->setError(readError(stanza));
        task->finish(false);
    }
    return true;
}

} // namespace

CJTaskAuth::CJTaskAuth(CJTask *parent, const QString &user, const QString &password, const QString &streamId,
    const QString &resource, bool plain)
    : CJTask(parent)
{
    QDomElement query = accountQuery(this, QStringLiteral("jabber:iq:auth"), m_iq);
    query.appendChild(newTextElement(doc(), QStringLiteral("username"), user));
    if (plain)
        query.appendChild(newTextElement(doc(), QStringLiteral("password"), password));
    else
        query.appendChild(newTextElement(doc(), QStringLiteral("digest"), sha1Hex(streamId + password)));
    query.appendChild(newTextElement(doc(), QStringLiteral("resource"), resource));
}

void CJTaskAuth::go()
{
    send(m_iq);
}

bool CJTaskAuth::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    // A server that does not know the digest form answers with a "result"
    // that lists the fields it wants: that is no login.
    const QDomElement query = iqQueryElement(stanza);
    const bool asksForFields = query.attribute(QStringLiteral("xmlns")) == QLatin1String("jabber:iq:auth")
        && !query.firstChildElement().isNull();
    if (asksForFields && stanza.attribute(QStringLiteral("type")) == QLatin1String("result")) {
        setError(tr("The server did not accept this login method"));
        finish(false);
        return true;
    }
    return takeAnswer(this, stanza);
}

CJTaskRegister::CJTaskRegister(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskRegister::reg(const QString &user, const QString &password)
{
    // Registration has no digest form: the server must learn the password.
    QDomElement query = accountQuery(this, QStringLiteral("jabber:iq:register"), m_iq);
    query.appendChild(newTextElement(doc(), QStringLiteral("username"), user));
    query.appendChild(newTextElement(doc(), QStringLiteral("password"), password));
}

void CJTaskRegister::go()
{
    send(m_iq);
}

bool CJTaskRegister::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    return takeAnswer(this, stanza);
}
