#pragma once

#include <QMetaType>
#include <QString>

// A Jabber address user@host/resource, split once when it is set so that
// readers take its parts without parsing again. Nothing is validated,
// trimmed or lower-cased: the parts are exactly what the text holds.
class Jid
{
public:
    Jid() = default;
    Jid(const QString &text);
    Jid &operator=(const QString &text);

    // An empty text empties full() only; the other parts keep their values.
    void set(const QString &text);

    bool serverOnly() const { return m_serverOnly; }
    const QString &full() const { return m_full; }
    const QString &user() const { return m_user; }
    const QString &host() const { return m_host; }
    const QString &resource() const { return m_resource; }
    const QString &bare() const { return m_bare; }

    // user@host in lower case, built from the parts: a server-only address
    // gives "@host". The key of the user-details cache.
    QString bareLower() const;

    // A user of the product's own service (host is the home domain).
    bool isServiceUser() const;
    // A contact of one of the native networks ("icq", "msn", "aol", "yahoo").
    bool isNativeTransport() const;

private:
    bool m_serverOnly = false;
    QString m_full;
    QString m_user;
    QString m_host;
    QString m_resource;
    QString m_bare;
};

Q_DECLARE_METATYPE(Jid)

// Bare parts equal, case ignored.
bool jidEqual(const Jid &a, const Jid &b);
// Both texts stripped of their resource, then compared with case ignored.
bool jidBareEqual(const QString &a, const QString &b);
// The text before the first "/".
QString stripResource(const QString &text);
// An address without "@": a server, service or gateway.
bool isServerJid(const QString &text);
