#pragma once

// The run's real Prosody as the tests see it: its port and domain, and
// accounts made on it through prosodyctl. A test that uses it registers with
// `FIXTURES_REQUIRED prosody` so the server is up before it starts. The
// server offers STARTTLS (not required) with the test authority's
// certificate for "localhost" (clients trust TLM_CA_FILE) and takes SASL and
// legacy logins; startOwn can also bring up the legacy set-up, with or
// without TLS.

#include <QDir>

#include "StateFile.h"
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

struct ProsodyPeer {
    quint16 port = 0;
    QString domain;
    QString dir;
    qint64 pid = 0;
    QString config;
    QString certs; // the test certificate folder the server's certificate comes from
    bool tls = true; // STARTTLS offered

    // The server set-ups startOwn can start.
    enum class Setup {
        Default, // STARTTLS offered, SASL and legacy logins (the run's fixture)
        Legacy, // the legacy login alone, STARTTLS offered
        LegacyNoTls, // the legacy login alone on plain TCP
    };

    bool isValid() const { return port != 0; }

    static ProsodyPeer fromState(const QString &stateDir = QStringLiteral(TLM_PROSODY_STATE))
    {
        const QHash<QString, QString> state = readStateFile(stateDir + QStringLiteral("/prosody.env"));
        ProsodyPeer peer;
        peer.port = state.value(QStringLiteral("PORT")).toUShort();
        peer.domain = state.value(QStringLiteral("DOMAIN"));
        peer.dir = state.value(QStringLiteral("DIR"));
        peer.pid = state.value(QStringLiteral("PID")).toLongLong();
        peer.config = state.value(QStringLiteral("CONFIG"));
        peer.certs = state.value(QStringLiteral("CERTS"));
        peer.tls = state.value(QStringLiteral("TLS")) != QLatin1String("0");
        return peer;
    }

    // A user name no other test of the run uses.
    static QString uniqueUser(const QString &prefix)
    {
        return prefix + QUuid::createUuid().toString(QUuid::Id128).left(10);
    }

    // Runs prosodyctl with the server's own environment; true on success.
    bool prosodyctl(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JP_DIR"), dir);
        env.insert(QStringLiteral("JP_PORT"), QString::number(port));
        env.insert(QStringLiteral("JP_DOMAIN"), domain);
        env.insert(QStringLiteral("JP_CERTS"), certs);
        env.insert(QStringLiteral("JP_TLS"), tls ? QStringLiteral("1") : QStringLiteral("0"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("prosodyctl"), QStringList { QStringLiteral("--config"), config } + args);
        if (!p.waitForFinished(30000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool registerUser(const QString &user, const QString &password) const
    {
        return prosodyctl({ QStringLiteral("register"), user, domain, password });
    }

    // A server of the caller's own, for a test that must stop or kill it and
    // for benchmarks: started by the run's fixture script with its state in
    // stateDir; invalid when it did not come up. (The sasl flag is from the
    // time only one set-up took SASL logins; every default server does now.)
    static ProsodyPeer startOwn(const QString &stateDir, bool sasl = false)
    {
        Q_UNUSED(sasl);
        return startOwn(stateDir, Setup::Default);
    }
    static ProsodyPeer startOwn(const QString &stateDir, Setup setup)
    {
        QStringList options;
        if (setup != Setup::Default)
            options << QStringLiteral("--legacy");
        if (setup == Setup::LegacyNoTls)
            options << QStringLiteral("--no-tls");
        if (!fixtureScript(QStringLiteral("start"), stateDir, options))
            return ProsodyPeer();
        return fromState(stateDir);
    }
    // Ends a server started with startOwn (by PID) and removes its data.
    static bool stopOwn(const QString &stateDir) { return fixtureScript(QStringLiteral("stop"), stateDir); }

    // The roster of a user who has not logged in since the server started:
    // the server reads it from its store at the user's next login. Each
    // contact is (address, name, group); every item has the subscription.
    bool writeRoster(
        const QString &user, const QList<QStringList> &contacts, const QString &subscription) const
    {
        const QString folder
            = dir + QStringLiteral("/data/") + prosodyStoreName(domain) + QStringLiteral("/roster");
        if (!QDir().mkpath(folder))
            return false;
        QFile f(folder + QLatin1Char('/') + prosodyStoreName(user) + QStringLiteral(".dat"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray lua = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
        for (const QStringList &c : contacts) {
            lua += "\t[" + luaString(c.value(0)) + "] = { [\"subscription\"] = " + luaString(subscription)
                + "; [\"name\"] = " + luaString(c.value(1)) + "; [\"groups\"] = { [" + luaString(c.value(2))
                + "] = true; }; };\n";
        }
        lua += "};\n";
        return f.write(lua) == lua.size();
    }

private:
    static bool fixtureScript(
        const QString &command, const QString &stateDir, const QStringList &options = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = QStringList { command, stateDir } + options;
        if (command == QLatin1String("start"))
            args << QStringLiteral("--certs") << QStringLiteral(TLM_PROSODY_CERTS);
        p.start(QStringLiteral(TLM_PROSODY_FIXTURE), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static QByteArray luaString(const QString &text)
    {
        QByteArray out = "\"";
        for (const char c : text.toUtf8()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + '"';
    }
};
