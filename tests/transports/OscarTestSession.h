/*
 * Opens the inner members of an AIM or ICQ session to tests, which fill in an account, drive the
 * session and read back its roster, with packet bytes written as spaced hex text.
 */
#pragma once

#include <QSignalSpy>
#include <QtTest>

#include "transports/CTAAIM.h"
#include "transports/CTAICQ.h"

// An AIM or ICQ session whose inner state and packet builder the tests reach.
template <typename Network> class OscarTestSession : public Network
{
public:
    // The base class decides at compile time: CTAICQ gives "icq", any other network "aol".
    OscarTestSession() { this->name = QLatin1String(std::is_same_v<Network, CTAICQ> ? "icq" : "aol"); }

    using Network::bosPending;
    using Network::cookie;
    using Network::defaultGroup;
    using Network::flapSequence;
    using Network::groups;
    using Network::itemGroups;
    using Network::listComplete;
    using Network::pendingEdit;
    using Network::roster;
    using Network::SendPacket;
    using Network::signOnTimer;
    using Network::socket;

    void setAccount(const QString &host, int port, const QString &login, const QString &password)
    {
        // The base depends on the template parameter, so this-> is needed; names in the using
        // lines work without it.
        this->account.strHost = host;
        this->account.nPort = port;
        this->account.strLogin = login;
        this->account.strPassword = password;
    }
    QStringList rosterIds() const
    {
        QStringList ids;
        for (const auto &contact : roster)
            ids << contact->id;
        return ids;
    }
    const COscarContact *contact(const QString &id) const
    {
        // The cast is unchecked, so a contact looked up here must be a COscarContact.
        return static_cast<const COscarContact *>(this->FindContact(id));
    }
};

using TestIcq = OscarTestSession<CTAICQ>;
using TestAim = OscarTestSession<CTAAIM>;

inline QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}
