#include "jabber/types/Jid.h"

#include "Common/config/Endpoints.h"
#include "jabber/types/JabberText.h"

namespace
{

// Per-character lower-case comparison: equal lengths, then each character
// mapped on its own, so the result never depends on locale or folding rules.
bool equalIgnoringCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).toLower() != b.at(i).toLower())
            return false;
    }
    return true;
}

} // namespace

Jid::Jid(const QString &text)
{
    set(text);
}

Jid &Jid::operator=(const QString &text)
{
    set(text);
    return *this;
}

void Jid::set(const QString &text)
{
    m_full = text;
    if (text.isEmpty())
        return;

    const int at = text.indexOf(QLatin1Char('@'));
    m_user = at >= 0 ? text.left(at) : QString();

    const int hostStart = at >= 0 ? at + 1 : 0;
    const int hostEnd = text.indexOf(QLatin1Char('/'), hostStart);
    m_host = hostEnd >= 0 ? text.mid(hostStart, hostEnd - hostStart) : text.mid(hostStart);

    // The resource starts at the first "/" of the whole text, which can lie
    // before the "@" ("a/b@c" has the resource "b@c").
    const int slash = text.indexOf(QLatin1Char('/'));
    m_resource = slash >= 0 ? text.mid(slash + 1) : QString();
    m_bare = slash >= 0 ? text.left(slash) : text;
    m_serverOnly = at < 0;
}

QString Jid::bareLower() const
{
    return (m_user + QLatin1Char('@') + m_host).toLower();
}

bool Jid::isServiceUser() const
{
    return !m_user.isEmpty() && m_host == Endpoints::homeDomain();
}

bool Jid::isNativeTransport() const
{
    return nativeNetworkIndex(m_host) >= 0;
}

bool jidEqual(const Jid &a, const Jid &b)
{
    return equalIgnoringCase(a.bare(), b.bare());
}

bool jidBareEqual(const QString &a, const QString &b)
{
    return equalIgnoringCase(stripResource(a), stripResource(b));
}

QString stripResource(const QString &text)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    return slash >= 0 ? text.left(slash) : text;
}

bool isServerJid(const QString &text)
{
    return !text.contains(QLatin1Char('@'));
}
