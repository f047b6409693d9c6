/*
 * Builds one roster request, sends it and interprets the reply. get(), set() or remove() must come
 * first: each fixes the kind and prepares the stanza that go() sends, and until then go() and
 * take() do nothing. Updates and removals also keep their values in fields, from which toString()
 * writes the saved line; fromString() reads such a line and prepares the task again through set()
 * or remove().
 */
#include "jabber/tasks/CJTaskRoster.h"

#include "Common/base/DebugLog.h"
#include "jabber/CDevIO.h"
#include "jabber/StanzaHelpers.h"
#include "jabber/types/JabberText.h"

CJTaskRoster::CJTaskRoster(CJTask *parent)
    : CJTask(parent)
{
}

// Returns the iq and hands its query child back through the reference, so the caller can still add
// an item to it. The task's id goes into the stanza here, and sending again repeats it.
QDomElement CJTaskRoster::newRosterIq(const QString &type, QDomElement &query)
{
    QDomElement iq = newIqElement(doc(), type, QString(), id());
    query = doc().createElement(QStringLiteral("query"));
    query.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:iq:roster"));
    iq.appendChild(query);
    return iq;
}

void CJTaskRoster::get()
{
    m_kind = Fetch;
    QDomElement query;
    m_stanza = newRosterIq(QStringLiteral("get"), query);
}

void CJTaskRoster::set(const QString &jid, const QString &name, const QStringList &groups)
{
    m_kind = Update;
    m_jid = jid;
    m_name = name;
    m_groups = groups;
    QDomElement query;
    m_stanza = newRosterIq(QStringLiteral("set"), query);
    QDomElement item = doc().createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("jid"), jid);
    // An item without a name goes out with no name attribute at all rather than an empty one.
    if (!name.isEmpty())
        item.setAttribute(QStringLiteral("name"), name);
    for (const QString &group : groups)
        item.appendChild(newTextElement(doc(), QStringLiteral("group"), group));
    query.appendChild(item);
}

void CJTaskRoster::remove(const QString &jid)
{
    m_kind = Remove;
    m_jid = jid;
    m_name.clear();
    m_groups.clear();
    QDomElement query;
    m_stanza = newRosterIq(QStringLiteral("set"), query);
    QDomElement item = doc().createElement(QStringLiteral("item"));
    item.setAttribute(QStringLiteral("jid"), jid);
    item.setAttribute(QStringLiteral("subscription"), QStringLiteral("remove"));
    query.appendChild(item);
}

void CJTaskRoster::go()
{
    if (m_kind != Unprepared)
        send(m_stanza);
}

bool CJTaskRoster::take(const QDomElement &stanza)
{
    if (m_kind == Unprepared || !isReply(stanza, QString()))
        return false;
    // Any reply type other than "result" counts as a refusal.
    const bool result = stanza.attribute(QStringLiteral("type")) == QLatin1String("result");
    switch (m_kind) {
    case Fetch:
        if (result) {
            m_roster = io()->takeRosterItems(stanza);
            finish(true);
        } else {
            setError(readError(stanza));
            finish(false);
        }
        break;
    case Update:
        if (!result)
            setError(readError(stanza));
        finish(result);
        break;
    case Remove:
        // An item the server no longer has is as good as removed.
        debugLog(DebugProtocol, QStringLiteral("[Remove successful]\n"));
        finish(true);
        break;
    }
    return true;
}

namespace
{
// A removal saves as an update line with this fifth part, so that the lines
// of earlier runs, which have four parts, read as they always did.
const QString RemovalMarker = QStringLiteral("remove");
} // namespace

QString CJTaskRoster::toString() const
{
    // The two empty parts hold the places of name and groups, so that the marker lands at index 4,
    // where fromString() looks for it.
    if (m_kind == Remove)
        return joinQueueLines({ savedFormTag(), m_jid, QString(), QString(), RemovalMarker });
    if (m_kind != Update)
        return QString();
    // The groups are joined by themselves first, so three groups still fill just the fourth part
    // and the line keeps its fixed count.
    return joinQueueLines({ savedFormTag(), m_jid, m_name, joinQueueLines(m_groups) });
}

bool CJTaskRoster::fromString(const QString &text)
{
    const QStringList parts = splitQueueLines(text);
    if (parts.isEmpty() || parts.at(0) != savedFormTag())
        return false;
    // Both the count and the marker must match; a five-part line with another ending falls through
    // to the size check and is rejected.
    if (parts.size() == 5 && parts.at(4) == RemovalMarker) {
        remove(parts.at(1));
        return true;
    }
    // A rejected line leaves the task as it was, so a new one stays Unprepared.
    if (parts.size() != 4)
        return false;
    // An empty group list saves as an empty text, which would split into one
    // group without a name.
    const QStringList groups = parts.at(3).isEmpty() ? QStringList() : splitQueueLines(parts.at(3));
    set(parts.at(1), parts.at(2), groups);
    return true;
}
