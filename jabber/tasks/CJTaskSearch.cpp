/*
 * Sends a filled-in search form as one iq and turns the matching reply into roster entries. submit
 * must run before go, which only sends the stanza built there. take passes over stanzas until the
 * reply from the stored address arrives, then finishes the task: false with the error text, true
 * with the results.
 */
#include "jabber/tasks/CJTaskSearch.h"

#include <memory>

#include "jabber/StanzaHelpers.h"
#include "jabber/tasks/FormQuery.h"
#include "jabber/types/CJabForm.h"

CJTaskSearch::CJTaskSearch(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskSearch::submit(const CJabForm &form)
{
    m_service = form.jid().full();
    // An empty field would ask the directory for users whose field is empty.
    m_stanza = formSubmitElement(doc(), form, QStringLiteral("jabber:iq:search"), id(), EmptyFields::Skip);
}

void CJTaskSearch::go()
{
    send(m_stanza);
}

bool CJTaskSearch::take(const QDomElement &stanza)
{
    if (!isReply(stanza, m_service))
        return false;
    if (stanza.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(readError(stanza));
        finish(false);
        return true;
    }
    // Replaced only now, since the match above needs the address asked; a reply without a from
    // leaves it empty.
    m_service = stanza.attribute(QStringLiteral("from"));
    const QDomElement query = iqQueryElement(stanza);
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        auto entry = std::make_unique<CJabRosterEntry>();
        entry->jid = item.attribute(QStringLiteral("jid"));
        entry->name = elementContent(firstChildNamed(item, QStringLiteral("nick")));
        entry->setSearchDetails(elementContent(firstChildNamed(item, QStringLiteral("first"))),
            elementContent(firstChildNamed(item, QStringLiteral("last"))),
            elementContent(firstChildNamed(item, QStringLiteral("email"))));
        m_results.append(std::move(entry));
    }
    finish(true);
    return true;
}
