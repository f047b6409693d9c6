#include "Common/CUserDetailsCache.h"

#include "Common/CProfile.h"
#include "Common/base/Clock.h"
#include "Common/base/SettingsXml.h"
#include "jabber/types/Jid.h"

#include <QFile>
#include <QFileInfo>

QString CUserDetailsCache::keyOf(const QString &address)
{
    return Jid(address).bareLower();
}

CUserInfo CUserDetailsCache::get(const QString &address) const
{
    // A look makes no entry: anyone who writes would leave one behind.
    return m_entries.value(keyOf(address));
}

void CUserDetailsCache::set(const QString &address, const CUserInfo &info)
{
    if (address.isNull())
        return;
    CUserInfo &stored = entry(keyOf(address));
    stored = info;
    stored.lastUpdate = Clock::currentTime();
}

void CUserDetailsCache::invalidate(const QString &address)
{
    // An address without an entry has nothing fetched to go stale.
    const auto found = m_entries.find(keyOf(address));
    if (found != m_entries.end())
        found->lastUpdate = 0;
}

QString CUserDetailsCache::filePath(const QString &userDatPath)
{
    return QFileInfo(userDatPath).path() + QStringLiteral("/users.dat");
}

void CUserDetailsCache::load(const QString &userDatPath)
{
    QDomDocument doc;
    if (!readSettingsDocument(filePath(userDatPath), doc))
        return;
    const QDomNodeList usersLists = doc.documentElement().elementsByTagName(QStringLiteral("users"));
    if (usersLists.isEmpty())
        return;
    const QDomNodeList users = usersLists.item(0).toElement().elementsByTagName(QStringLiteral("user"));
    for (int i = 0; i < users.count(); ++i) {
        CUserInfo info;
        QString key;
        info.fromXml(users.item(i).toElement(), key);
        entry(key) = info;
    }
}

bool CUserDetailsCache::save(const QString &userDatPath, const CProfile &profile, QString *reason)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("usersdetails"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    doc.appendChild(root);
    QDomElement users = doc.createElement(QStringLiteral("users"));
    root.appendChild(users);

    QStringList keys;
    for (const auto &contact : profile.account.roster)
        keys.append(keyOf(contact->jid));
    keys.append(keyOf(profile.account.jid()));
    for (const QString &key : keys)
        users.appendChild(entry(key).toXml(doc, key));
    return writeFileSafely(filePath(userDatPath), settingsDocumentBytes(doc), reason);
}
