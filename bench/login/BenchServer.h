#pragma once

// The Prosody a benchmark starts for itself, stopped (by its PID) however
// the benchmark ends, with the account whose big roster it logs in to.

#include <QStringList>

#include <cstdio>

#include "ProsodyPeer.h"

class BenchServer
{
public:
    explicit BenchServer(const QString &stateDir, ProsodyPeer::Setup setup = ProsodyPeer::Setup::Default)
        : peer(ProsodyPeer::startOwn(stateDir, setup))
        , m_dir(stateDir)
    {
    }
    ~BenchServer() { ProsodyPeer::stopOwn(m_dir); }
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    // Registers the account with a roster of that many contacts in 20
    // groups, named by the prefix and a number. Each contact has the account
    // (alone) in its roster, so the server answers the account's presence
    // probe with the contact's (unavailable) presence; accounts of one server
    // need prefixes of their own. False, with a line on standard error, on
    // any failure.
    bool addAccount(const QString &user, const QString &password, int contacts,
        const QString &contactPrefix = QStringLiteral("contact")) const
    {
        const QString me = QStringLiteral("%1@%2").arg(user, peer.domain);
        QList<QStringList> roster;
        for (int i = 0; i < contacts; ++i) {
            const QString contact = contactPrefix + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            roster.append({ contact + QLatin1Char('@') + peer.domain, QStringLiteral("Contact %1").arg(i),
                QStringLiteral("Group %1").arg(i % 20) });
            if (!peer.writeRoster(contact, { { me, QStringLiteral("Bench"), QStringLiteral("G") } },
                    QStringLiteral("both"))) {
                std::fprintf(stderr, "could not prepare the contacts\n");
                return false;
            }
        }
        if (!peer.registerUser(user, password) || !peer.writeRoster(user, roster, QStringLiteral("both"))) {
            std::fprintf(stderr, "could not prepare the account\n");
            return false;
        }
        return true;
    }

    const ProsodyPeer peer;

private:
    QString m_dir;
};
