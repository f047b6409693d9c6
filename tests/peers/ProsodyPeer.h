#pragma once

// The run's real Prosody as the tests see it: its port and domain, and
// accounts made on it through prosodyctl. A test that uses it registers with
// `FIXTURES_REQUIRED prosody` so the server is up before it starts.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

struct ProsodyPeer {
    quint16 port = 0;
    QString domain;
    QString dir;
    qint64 pid = 0;
    QString config;

    bool isValid() const { return port != 0; }

    static ProsodyPeer fromState(const QString &stateDir = QStringLiteral(TLM_PROSODY_STATE))
    {
        ProsodyPeer peer;
        QFile f(stateDir + QStringLiteral("/prosody.env"));
        if (!f.open(QIODevice::ReadOnly))
            return peer;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq), value = line.mid(eq + 1);
            if (key == QLatin1String("PORT"))
                peer.port = value.toUShort();
            else if (key == QLatin1String("DOMAIN"))
                peer.domain = value;
            else if (key == QLatin1String("DIR"))
                peer.dir = value;
            else if (key == QLatin1String("PID"))
                peer.pid = value.toLongLong();
            else if (key == QLatin1String("CONFIG"))
                peer.config = value;
        }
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
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("prosodyctl"), QStringList{QStringLiteral("--config"), config} + args);
        if (!p.waitForFinished(30000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool registerUser(const QString &user, const QString &password) const
    {
        return prosodyctl({QStringLiteral("register"), user, domain, password});
    }
};
