/*
 * Builds the iq from the form without sending it; the key, if any, comes first, then the fields in
 * form order.
 */
#include "jabber/tasks/FormQuery.h"

#include "jabber/StanzaHelpers.h"
#include "jabber/types/CJabForm.h"

QDomElement formSubmitElement(
    QDomDocument &doc, const CJabForm &form, const QString &xmlns, const QString &id, EmptyFields empty)
{
    QDomElement iq = newIqElement(doc, QStringLiteral("set"), form.jid().full(), id);
    QDomElement query = doc.createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), xmlns);
    if (!form.key().isEmpty())
        query.appendChild(newTextElement(doc, QStringLiteral("key"), form.key()));
    for (const auto &field : form) {
        // Under Write an empty field still goes out as an empty element; Skip leaves it out.
        if (empty == EmptyFields::Skip && field->value().isEmpty())
            continue;
        query.appendChild(newTextElement(doc, field->tagName(), field->value()));
    }
    iq.appendChild(query);
    return iq;
}
