#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QtTest>

// Python's standard http.server (tests/fakes/webserver.py, run with Debian's
// /usr/bin/python3) serving a folder on 127.0.0.1 on a free port, plain or
// over TLS. It is stopped, by its own process, when the object goes.
class StandardWebServer
{
public:
    StandardWebServer() = default;
    StandardWebServer(const StandardWebServer &) = delete;
    StandardWebServer &operator=(const StandardWebServer &) = delete;
    ~StandardWebServer() { stop(); }

    // Starts serving the folder and waits until the server listens; with a
    // certificate and key, over TLS.
    bool start(const QString &folder, const QString &certificate = QString(), const QString &key = QString())
    {
        QStringList args { QStringLiteral(TLM_WEBSERVER_SCRIPT), folder };
        m_tls = !certificate.isEmpty();
        if (m_tls)
            args << certificate << key;
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("^port ([0-9]+)$"));
        QByteArray line;
        while (!line.endsWith('\n')) {
            if (!m_process.waitForReadyRead(10000))
                return false;
            line += m_process.readLine();
        }
        const QRegularExpressionMatch match = listening.match(QString::fromLatin1(line.trimmed()));
        m_port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
        return m_port != 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 port() const { return m_port; }
    // The address of a file of the folder, its name as given (escaped).
    QString url(const QString &host, const QString &path) const
    {
        return QStringLiteral("%1://%2:%3%4")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host)
            .arg(m_port)
            .arg(path);
    }
    // Whether the server logged the text (it logs one line a request),
    // waiting for it a while: the line may come after the client is done.
    bool logged(const QString &text, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        m_process.setReadChannel(QProcess::StandardError);
        for (;;) {
            m_log += QString::fromUtf8(m_process.readAllStandardError());
            if (m_log.contains(text))
                return true;
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
    }
    QString log() const { return m_log; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_tls = false;
    QString m_log;
};
