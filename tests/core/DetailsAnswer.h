#pragma once

// What a server answers to a request for a contact's published details.

#include "Common/base/CUserInfo.h"
#include "jabber/types/Jid.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

// The server's answer to the latest request for the details of the address
// among the stanzas the client sent, carrying these details; empty while no
// such request came.
inline QByteArray detailsAnswer(const QList<QDomElement> &sent, const QString &jid, const CUserInfo &details)
{
    for (qsizetype i = sent.size() - 1; i >= 0; --i) {
        const QDomElement &request = sent.at(i);
        if (request.tagName() != QLatin1String("iq")
            || request.attribute(QStringLiteral("type")) != QLatin1String("get")
            || request.firstChildElement(QStringLiteral("vcard")).isNull()
            || !jidBareEqual(request.attribute(QStringLiteral("to")), jid))
            continue;
        QDomDocument doc;
        QDomElement answer = doc.createElement(QStringLiteral("iq"));
        answer.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
        answer.setAttribute(QStringLiteral("id"), request.attribute(QStringLiteral("id")));
        answer.setAttribute(QStringLiteral("from"), jid);
        QDomElement vcard = doc.createElement(QStringLiteral("vcard"));
        vcard.setAttribute(QStringLiteral("xmlns"), QStringLiteral("userdata:public"));
        vcard.appendChild(details.toXml(doc, jid));
        answer.appendChild(vcard);
        doc.appendChild(answer);
        return doc.toByteArray(-1);
    }
    return {};
}
