#pragma once

#include "StateFile.h"

// The run's Jabber servers as Debian ships them (tests/peers/stock): Prosody
// and ejabberd with their packaged configs, changed only to live on
// loopback in a folder of their own with the test authority's certificate.
// Both require STARTTLS and take SASL logins only (passwords stored hashed);
// alice/alicepw and bob/bobpw exist on each. A test that uses one registers
// with `FIXTURES_REQUIRED stock_prosody` or `stock_ejabberd` and reads it
// with StockServer::prosody() or StockServer::ejabberd(); clients must
// trust `ca` (the same file as TLM_CA_FILE in every test).

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUuid>

struct StockServer {
    enum class Kind { None, Prosody, Ejabberd };

    Kind kind = Kind::None;
    quint16 port = 0;
    QString domain;
    QString dir;
    qint64 pid = 0;
    QString ca;
    QString config;

    bool isValid() const { return kind != Kind::None && port != 0; }
    QString name() const
    {
        return kind == Kind::Ejabberd ? QStringLiteral("ejabberd") : QStringLiteral("prosody");
    }
    QString jid(const QString &user) const { return user + QLatin1Char('@') + domain; }

    static StockServer prosody() { return fromState(QStringLiteral(TLM_STOCK_PROSODY_STATE)); }
    static StockServer ejabberd() { return fromState(QStringLiteral(TLM_STOCK_EJABBERD_STATE)); }

    static StockServer fromState(const QString &stateDir)
    {
        const QHash<QString, QString> state = readStateFile(stateDir + QStringLiteral("/stock.env"));
        StockServer server;
        const QString kind = state.value(QStringLiteral("KIND"));
        server.kind = kind == QLatin1String("ejabberd") ? Kind::Ejabberd
            : kind == QLatin1String("prosody")          ? Kind::Prosody
                                                        : Kind::None;
        server.port = state.value(QStringLiteral("PORT")).toUShort();
        server.domain = state.value(QStringLiteral("DOMAIN"));
        server.dir = state.value(QStringLiteral("DIR"));
        server.pid = state.value(QStringLiteral("PID")).toLongLong();
        server.ca = state.value(QStringLiteral("CA"));
        server.config = state.value(QStringLiteral("CONFIG"));
        return server;
    }

    // A user name no other test of the run uses (lower case: both servers
    // fold user names, and tests compare addresses as text).
    static QString uniqueUser(const QString &prefix)
    {
        return prefix.toLower() + QUuid::createUuid().toString(QUuid::Id128).left(10);
    }

    // Makes an account while the server runs: with prosodyctl on Prosody,
    // by in-band registration over STARTTLS on ejabberd (its shipped set-up
    // has no other way in without Erlang distribution). False on any
    // failure, an existing account included.
    bool registerUser(const QString &user, const QString &password) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (kind == Kind::Prosody) {
            // prosodyctl would give an existing account the new password.
            if (QFile::exists(dir + QStringLiteral("/data/") + prosodyStoreName(domain)
                    + QStringLiteral("/accounts/") + prosodyStoreName(user.toLower())
                    + QStringLiteral(".dat")))
                return false;
            // --root: as root, prosodyctl would switch to the prosody user,
            // who cannot write the server's folder.
            p.start(QStringLiteral("prosodyctl"),
                { QStringLiteral("--root"), QStringLiteral("--config"), config, QStringLiteral("register"),
                    user, domain, password });
        } else if (kind == Kind::Ejabberd) {
            p.start(QStringLiteral("/usr/bin/python3"),
                { QStringLiteral(TLM_STOCK_REGISTER_SCRIPT), QString::number(port), ca, jid(user),
                    password });
        } else {
            return false;
        }
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};
