#include "jabber/CDevIO.h"

#include <QDomElement>
#include <QTextStream>
#include <utility>

#include "Common/base/DebugLog.h"
#include "jabber/CJTask.h"
#include "jabber/StanzaHelpers.h"
#include "jabber/types/Jid.h"

namespace
{

// Secrets never reach the log readable, and a fixed-length mask does not
// tell their length either. Empty elements (a form asking for a password)
// are left as they are.
bool isSecretElement(const QDomElement &element)
{
    const QString tag = element.tagName();
    if (tag == QLatin1String("password") || tag == QLatin1String("digest"))
        return true;
    // A SASL login's payloads: PLAIN's carries the password itself, SCRAM's
    // the proof a guesser could test passwords against.
    return (tag == QLatin1String("auth") || tag == QLatin1String("response"))
        && element.attribute(QStringLiteral("xmlns")) == QLatin1String("urn:ietf:params:xml:ns:xmpp-sasl");
}

void maskSecrets(QDomElement element)
{
    if (isSecretElement(element) && element.hasChildNodes()) {
        while (element.hasChildNodes())
            element.removeChild(element.firstChild());
        element.appendChild(element.ownerDocument().createTextNode(QStringLiteral("********")));
        return;
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        maskSecrets(child);
}

void logStanza(int source, const char *format, const QDomElement &stanza)
{
    // Building the copy costs; skip it while nobody reads the log.
    if (!debugLogWanted(source))
        return;
    QDomElement copy = stanza.cloneNode(true).toElement();
    maskSecrets(copy);
    QString text;
    QTextStream stream(&text);
    copy.save(stream, 0);
    stream.flush();
    debugLog(source, QString::fromLatin1(format).arg(text));
}

bool sameHost(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

CDevIO::CDevIO()
{
    m_root = new CJTask(this);
}

CDevIO::~CDevIO()
{
    // The tree goes while the io is still whole, so no task outlives it.
    delete m_root;
    m_root = nullptr;
}

QString CDevIO::genId()
{
    const QString id = QStringLiteral("a") + QString::number(m_idCounter, 16);
    m_idCounter += 16;
    return id;
}

void CDevIO::outgoing(const QDomElement &stanza)
{
    logStanza(DebugProtocol, "CDevIO: outgoing: [\n%1]\n", stanza);
    emit outgoingPacket(stanza);
}

void CDevIO::incomingPacket(const QDomElement &stanza)
{
    logStanza(DebugXml, "CDevIO: incoming: [\n%1]\n", stanza);
    if (!dispatch(stanza))
        refuseUnhandled(stanza);
}

void CDevIO::incomingPacket(const QDomElement &stanza, CJabRoster rosterItems)
{
    if (rosterItems.isEmpty()) {
        incomingPacket(stanza);
        return;
    }
    debugLog(DebugXml, QStringLiteral("CDevIO: %1 roster items read ahead\n").arg(rosterItems.count()));
    m_rosterItems = std::move(rosterItems);
    m_hasRosterItems = true;
    incomingPacket(stanza);
    m_rosterItems.clear();
    m_hasRosterItems = false;
}

CJabRoster CDevIO::takeRosterItems(const QDomElement &stanza)
{
    if (!m_hasRosterItems)
        return readRosterItems(iqQueryElement(stanza), false);
    m_hasRosterItems = false;
    return std::exchange(m_rosterItems, CJabRoster());
}

void CDevIO::refuseUnhandled(const QDomElement &stanza)
{
    // Every entity answers a question it cannot handle, or the asker (a
    // server pinging idle clients, say) waits and may drop the stream. A
    // result or error nobody waits for is dropped without an answer, so two
    // entities never bounce errors back and forth.
    const QString type = stanza.attribute(QStringLiteral("type"));
    if (stanza.tagName() != QLatin1String("iq")
        || (type != QLatin1String("get") && type != QLatin1String("set")))
        return;
    QDomElement reply = m_doc.createElement(QStringLiteral("iq"));
    reply.setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    const QString from = stanza.attribute(QStringLiteral("from"));
    if (!from.isEmpty())
        reply.setAttribute(QStringLiteral("to"), from);
    if (stanza.hasAttribute(QStringLiteral("id")))
        reply.setAttribute(QStringLiteral("id"), stanza.attribute(QStringLiteral("id")));
    QDomElement error = m_doc.createElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
    error.setAttribute(QStringLiteral("code"), QStringLiteral("503"));
    QDomElement condition = m_doc.createElement(QStringLiteral("service-unavailable"));
    condition.setAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"));
    error.appendChild(condition);
    reply.appendChild(error);
    outgoing(reply);
}

bool CDevIO::dispatch(const QDomElement &stanza)
{
    return m_root->take(stanza);
}

void CDevIO::reportDone(CJTask *task)
{
    if (task->parentTask() == m_root)
        emit done(task);
    else
        emit anyDone(task);
}

void CDevIO::dropDisposable()
{
    for (QObject *child : m_root->children()) {
        CJTask *task = qobject_cast<CJTask *>(child);
        if (task && task->isDisposable())
            task->deleteLater();
    }
}

CJTask *CDevIO::findTask(const QString &className) const
{
    return m_root->findChild(className);
}

void CDevIO::setOwnAddress(const QString &ownBare, const QString &serverHost)
{
    m_ownBare = stripResource(ownBare);
    m_serverHost = serverHost;
}

bool CDevIO::isOwnOrServer(const QString &from) const
{
    if (from.isEmpty())
        return true;
    if (!m_ownBare.isEmpty() && jidBareEqual(from, m_ownBare))
        return true;
    // The server speaks under its domain (the host of the own address) or
    // under the name the stream connected to.
    const QString bare = stripResource(from);
    return sameHost(bare, Jid(m_ownBare).host()) || sameHost(bare, m_serverHost);
}

bool CDevIO::isOwnAccount(const QString &from) const
{
    if (from.isEmpty())
        return true;
    return !m_ownBare.isEmpty() && !from.contains(QLatin1Char('/')) && jidBareEqual(from, m_ownBare);
}

bool CDevIO::acceptsReplyFrom(const QString &from, const QString &to) const
{
    if (isOwnOrServer(from))
        return true;
    return !to.isEmpty() && jidBareEqual(from, to);
}
