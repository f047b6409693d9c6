#pragma once

// Another Jabber client for the tests: the scripted slixmpp peer of
// tests/peers/slixmpp/slixpeer.py, run with Debian's /usr/bin/python3 against
// a test server on loopback (the `prosody_sasl` fixture, ProsodyPeer::fromState
// on TLM_PROSODY_SASL_STATE, or a stock server of StockServer.h). It signs on
// as careful clients do: STARTTLS required, the certificate checked against
// TLM_CA_FILE (or setCaFile) alone, then SASL. Everything it receives is kept
// as JSON objects (see the script for their fields); tests wait on them with
// waitFor.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <optional>

class SlixmppPeer
{
public:
    SlixmppPeer() = default;
    SlixmppPeer(const SlixmppPeer &) = delete;
    SlixmppPeer &operator=(const SlixmppPeer &) = delete;
    ~SlixmppPeer() { stop(); }

    // The interpreter that has Debian's python packages.
    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    // True when slixmpp can be imported there.
    static bool available()
    {
        QProcess p;
        p.start(python(), { QStringLiteral("-c"), QStringLiteral("import slixmpp") });
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The authority the server's certificate must come from, for the next
    // start; empty (the default) means TLM_CA_FILE's.
    void setCaFile(const QString &file) { m_caFile = file; }

    // Starts the peer and waits until it has signed in and sent its presence.
    bool start(const QString &jid, const QString &password, quint16 port, int timeoutMs = 20000)
    {
        stop();
        m_events.clear();
        m_buffer.clear();
        m_commands = 0;
        m_process.setProgram(python());
        QStringList args { QStringLiteral(TLM_SLIXMPP_SCRIPT), jid, password, QString::number(port) };
        if (!m_caFile.isEmpty())
            args << m_caFile;
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        return waitFor(
            [](const QJsonObject &e) { return e.value(QLatin1String("event")) == QLatin1String("online"); },
            timeoutMs)
            .has_value();
    }

    // Sends a message (type chat unless given) and waits until the script has
    // written it to the stream.
    bool sendMessage(const QString &to, const QString &body, const QString &type = QStringLiteral("chat"))
    {
        return command({ { QStringLiteral("send"),
            QJsonObject { { QStringLiteral("to"), to }, { QStringLiteral("body"), body },
                { QStringLiteral("type"), type } } } });
    }
    // Starts sending count chat messages "prefix 0" .. "prefix count-1",
    // gapMs apart, and returns at once; waitCommandsDone() tells when the
    // last has been written.
    bool startBurst(const QString &to, const QString &prefix, int count, int gapMs)
    {
        return write({ { QStringLiteral("burst"),
            QJsonObject { { QStringLiteral("to"), to }, { QStringLiteral("prefix"), prefix },
                { QStringLiteral("count"), count }, { QStringLiteral("gap_ms"), gapMs } } } });
    }
    bool waitCommandsDone(int timeoutMs = 10000)
    {
        const int n = m_commands;
        return waitFor(
            [n](const QJsonObject &e) {
                return e.value(QLatin1String("event")) == QLatin1String("sent")
                    && e.value(QLatin1String("n")).toInt() == n;
            },
            timeoutMs)
            .has_value();
    }
    // Writes an XML text to the stream as it stands.
    bool sendRaw(const QString &xml) { return command({ { QStringLiteral("raw"), xml } }); }
    // Offers a link as slixmpp's out-of-band data plugin does: a chat
    // message whose body is the description and the address, with the
    // jabber:x:oob element carrying both.
    bool sendOob(const QString &to, const QString &url, const QString &description)
    {
        return command({ { QStringLiteral("oob"),
            QJsonObject { { QStringLiteral("to"), to }, { QStringLiteral("url"), url },
                { QStringLiteral("desc"), description } } } });
    }

    // Signs off and ends the script; killed (by its own PID) when it does not
    // end in time.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("{\"quit\": true}\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Every event received so far, oldest first.
    const QList<QJsonObject> &events()
    {
        readLines();
        return m_events;
    }
    // The message stanzas received so far.
    QList<QJsonObject> messages()
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : events()) {
            if (e.value(QLatin1String("event")) == QLatin1String("message"))
                out << e;
        }
        return out;
    }

    // The first event (received before or within the time) that matches.
    std::optional<QJsonObject> waitFor(
        const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        int seen = 0;
        for (;;) {
            readLines();
            for (; seen < m_events.size(); ++seen) {
                if (match(m_events.at(seen)))
                    return m_events.at(seen);
            }
            if (clock.elapsed() >= timeoutMs || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            // Keep the caller's event loop turning (its own client runs in it).
            QTest::qWait(20);
        }
    }
    // The first message whose body holds the text.
    std::optional<QJsonObject> waitMessage(const QString &bodyPart, int timeoutMs = 10000)
    {
        return waitFor(
            [&](const QJsonObject &e) {
                return e.value(QLatin1String("event")) == QLatin1String("message")
                    && e.value(QLatin1String("body")).toString().contains(bodyPart);
            },
            timeoutMs);
    }

    // What the script wrote on stderr, for failure messages.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    bool write(const QJsonObject &command)
    {
        if (m_process.state() != QProcess::Running)
            return false;
        ++m_commands;
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return true;
    }
    bool command(const QJsonObject &command) { return write(command) && waitCommandsDone(); }

    void readLines()
    {
        m_buffer += m_process.readAllStandardOutput();
        for (int eol = m_buffer.indexOf('\n'); eol >= 0; eol = m_buffer.indexOf('\n')) {
            const QByteArray line = m_buffer.left(eol);
            m_buffer.remove(0, eol + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                m_events << doc.object();
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    QString m_caFile;
    int m_commands = 0;
};
