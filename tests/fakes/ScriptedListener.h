#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;
class PacedWriter;

// A scripted binary peer on 127.0.0.1, on a free port, for the native
// networks' fakes. Its script is a list of steps run in order on the latest
// connection: bytes the client must send next, exactly; bytes to send back
// (whole or in chunks); and ways to end the connection. A step that waits on
// the client waits a bounded time, then fails the script.
//
//     ScriptedListener peer;
//     peer.listen();
//     peer.expect(loginBytes, "login").send(replyBytes).expectClose();
//     ... connect the client to 127.0.0.1:peer.port() ...
//     QVERIFY2(peer.waitForScript(), qPrintable(peer.failures().join('\n')));
//
// Steps may be added at any time; a script that was done runs on with them.
// Steps still to run when a connection ends run on the next connection.
// Failures name the step and show what came instead, through the describe
// function when one is set (a network can show its packets readably).
class ScriptedListener : public QObject
{
    Q_OBJECT
public:
    // Renders bytes for a failure message.
    using Describe = std::function<QString(const QByteArray &bytes)>;

    // How long a step waits on the client unless told otherwise.
    static constexpr int DefaultWaitMs = 5000;

    explicit ScriptedListener(QObject *parent = nullptr);
    ~ScriptedListener() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    static QString host() { return QStringLiteral("127.0.0.1"); }
    void setDescribe(Describe describe) { m_describe = std::move(describe); }
    // How long each later step waits on the client.
    void setStepWait(int ms) { m_stepWaitMs = ms; }

    // The client's next bytes must be exactly these; what it is, for messages.
    ScriptedListener &expect(const QByteArray &bytes, const QString &what = QString());
    // Written at once, or chunkSize bytes per event-loop turn.
    ScriptedListener &send(const QByteArray &bytes, int chunkSize = 0);
    // The client must close the connection and send nothing more before.
    ScriptedListener &expectClose();
    // Close gracefully, or drop the connection, once every byte is written.
    ScriptedListener &close();
    ScriptedListener &abort();

    // Every step ran and every byte of it was written.
    bool scriptDone() const;
    // Runs the event loop until the script is done or a step fails; false
    // (with a failure recorded) when it is neither after timeoutMs.
    bool waitForScript(int timeoutMs = DefaultWaitMs);
    // Runs the event loop until the client sent at least this many bytes
    // beyond what the steps took, or timeoutMs passed.
    bool waitForUnexpected(qsizetype size, int timeoutMs = DefaultWaitMs);

    QStringList failures() const { return m_failures; }
    int connectionCount() const { return m_connections; }
    bool isClientConnected() const;
    // What the client sent on the latest connection, and the part of it no
    // expectation took.
    QByteArray received() const { return m_received; }
    QByteArray unexpected() const { return m_inbox; }

signals:
    void clientConnected();
    void clientDisconnected();
    void failed(const QString &why);

private:
    struct Step {
        enum Kind { Expect, Send, ExpectClose, Close, Abort } kind;
        QByteArray bytes;
        QString what;
        int chunkSize = 0;
    };

    ScriptedListener &addStep(Step step);
    void accept();
    void clientData();
    void clientGone();
    void advance();
    void armWait();
    void waitExpired(quint64 stepSerial);
    QString describe(const QByteArray &bytes) const;
    QString stepName(const Step &step) const;
    void fail(const QString &why);

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    PacedWriter *m_writer = nullptr;
    Describe m_describe;
    int m_stepWaitMs = DefaultWaitMs;

    QList<Step> m_steps;
    qsizetype m_next = 0;
    // Counts the steps started, so a wait that expires knows whether its
    // step is still the current one.
    quint64 m_stepSerial = 0;
    bool m_waitArmed = false;
    quint64 m_armedSerial = 0;
    bool m_clientClosed = false;
    bool m_failed = false;

    int m_connections = 0;
    QByteArray m_received;
    QByteArray m_inbox; // received bytes not yet taken by an expectation
    QStringList m_failures;
};
