#include "jabber/tasks/CJTaskVCard.h"

#include "Common/base/CUserInfo.h"
#include "jabber/StanzaHelpers.h"

namespace
{
const QString detailsNamespace = QStringLiteral("userdata:public");
}

CJTaskVCard::CJTaskVCard(CJTask *parent)
    : CJTask(parent)
    , m_details(std::make_unique<CUserInfo>())
{
}

CJTaskVCard::~CJTaskVCard() = default;

QDomElement CJTaskVCard::vcardElement()
{
    QDomElement vcard = doc().createElement(QStringLiteral("vcard"));
    vcard.setAttribute(QStringLiteral("xmlns"), detailsNamespace);
    return vcard;
}

void CJTaskVCard::get(const QString &jid)
{
    m_kind = Fetch;
    m_jid = jid;
    m_stanza = newIqElement(doc(), QStringLiteral("get"), jid, id());
    m_stanza.appendChild(vcardElement());
}

void CJTaskVCard::set(const CUserInfo &info)
{
    m_kind = Publish;
    *m_details = info;
    m_stanza = newIqElement(doc(), QStringLiteral("set"), QString(), id());
    QDomElement vcard = vcardElement();
    // The server files the record under the sender, whatever it is called.
    vcard.appendChild(m_details->toXml(doc(), QStringLiteral("me")));
    m_stanza.appendChild(vcard);
}

void CJTaskVCard::go()
{
    send(m_stanza);
}

bool CJTaskVCard::take(const QDomElement &stanza)
{
    // A publish goes to the own server; a fetch is answered by the address asked.
    if (!isReply(stanza, m_kind == Fetch ? m_jid : QString()))
        return false;

    if (stanza.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(readError(stanza));
        finish(false);
        return true;
    }
    if (m_kind == Publish) {
        finish(true);
        return true;
    }

    const QDomElement vcard = stanza.firstChild().toElement();
    const QDomElement user = vcard.tagName() == QLatin1String("vcard")
        ? vcard.elementsByTagName(QStringLiteral("user")).item(0).toElement()
        : QDomElement();
    CUserInfo read;
    if (!user.isNull()) {
        QString ignoredAddress;
        read.fromXml(user, ignoredAddress);
    }
    CUserInfo nothing;
    nothing.lastUpdate = read.lastUpdate;
    // A user who never published details answers with an empty record;
    // handing that on would overwrite what the cache knows with blanks.
    if (read == nothing) {
        setError(tr("No details are published for %1.").arg(m_jid));
        finish(false);
        return true;
    }
    *m_details = read;
    emit aGetUI(m_jid, m_details.get());
    finish(true);
    return true;
}
