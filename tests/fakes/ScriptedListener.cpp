/*
 * Plays a scripted server for one client at a time: steps wait in m_steps, and advance() works
 * through them from m_next for as long as the client's bytes allow. New steps, connections,
 * arriving data and disconnection each lead to advance(), so a step that can't go on just returns
 * and is tried again on the next event. Expect takes its bytes from m_inbox, while Send, Close and
 * Abort go to the PacedWriter of the current connection. A failure stops the script, and
 * waitForScript() spins an event loop until the script is done, failed or out of time.
 */
#include "tests/fakes/ScriptedListener.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include "tests/fakes/PacedWriter.h"

namespace
{

// Hex with the printable bytes beside it, so a wrong byte is easy to spot.
QString hexAndText(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes)
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'.');
    // The last two texts go in with one arg() call, so a "%1" sent by the client isn't taken for a
    // placeholder.
    return QStringLiteral("%1 bytes: %2 \"%3\"")
        .arg(bytes.size())
        .arg(QString::fromLatin1(bytes.toHex(' ')), text);
}

} // namespace

ScriptedListener::ScriptedListener(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedListener::accept);
}

ScriptedListener::~ScriptedListener()
{
    // The socket is a child and outlives this body, so its signals are cut before the members its
    // slots use are destroyed.
    if (m_client)
        m_client->disconnect(this);
}

bool ScriptedListener::listen()
{
    // Port 0 lets the system pick a free one.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

ScriptedListener &ScriptedListener::expect(const QByteArray &bytes, const QString &what)
{
    return addStep({ Step::Expect, bytes, what });
}

ScriptedListener &ScriptedListener::send(const QByteArray &bytes, int chunkSize)
{
    return addStep({ Step::Send, bytes, QString(), chunkSize });
}

ScriptedListener &ScriptedListener::expectClose()
{
    return addStep({ Step::ExpectClose, {}, QString() });
}

ScriptedListener &ScriptedListener::close()
{
    return addStep({ Step::Close, {}, QString() });
}

ScriptedListener &ScriptedListener::abort()
{
    return addStep({ Step::Abort, {}, QString() });
}

ScriptedListener &ScriptedListener::addStep(Step step)
{
    m_steps.append(std::move(step));
    // Run it at the next turn of the loop, not inside the caller's code.
    QTimer::singleShot(0, this, &ScriptedListener::advance);
    return *this;
}

bool ScriptedListener::scriptDone() const
{
    // A Send step counts as passed once the writer has its bytes, so chunks still queued there
    // have to be checked as well.
    return !m_failed && m_next == m_steps.size() && (!m_writer || m_writer->isIdle());
}

bool ScriptedListener::waitForScript(int timeoutMs)
{
    if (!scriptDone() && !m_failed) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll; // the writer finishes its chunks without telling
        connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (scriptDone() || m_failed)
                loop.quit();
        });
        deadline.start(timeoutMs);
        poll.start(10);
        loop.exec();
    }
    if (!scriptDone() && !m_failed) {
        // With every step passed, only the writer's queue can be holding the script up, and there
        // is no step left to name.
        const QString pending
            = m_next < m_steps.size() ? stepName(m_steps.at(m_next)) : QStringLiteral("the last write");
        fail(QStringLiteral("script not done after %1 ms, at %2").arg(timeoutMs).arg(pending));
    }
    return scriptDone();
}

// Counts the bytes no Expect step has consumed yet. Running out of time returns false but doesn't
// fail the script.
bool ScriptedListener::waitForUnexpected(qsizetype size, int timeoutMs)
{
    if (m_inbox.size() < size) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [this, &loop, size] {
            if (m_inbox.size() >= size)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    return m_inbox.size() >= size;
}

bool ScriptedListener::isClientConnected() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void ScriptedListener::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // A newer client takes over: the older socket stays open but no longer reaches these
        // slots.
        if (m_client)
            m_client->disconnect(this);
        m_client = client;
        client->setParent(this);
        m_writer = new PacedWriter(client);
        ++m_connections;
        // The buffers belong to one connection, but m_next stays, so the script goes on from where
        // it stands.
        m_received.clear();
        m_inbox.clear();
        m_clientClosed = false;
        connect(client, &QIODevice::readyRead, this, &ScriptedListener::clientData);
        connect(client, &QAbstractSocket::disconnected, this, &ScriptedListener::clientGone);
        emit clientConnected();
    }
    // Steps added before a client came have been standing still, since advance() does nothing
    // without m_client.
    advance();
}

void ScriptedListener::clientData()
{
    const QByteArray bytes = m_client->readAll();
    m_received += bytes;
    m_inbox += bytes;
    advance();
}

void ScriptedListener::clientGone()
{
    // Bytes that came just before the close are taken in first, so a waiting Expect can still
    // match them before m_clientClosed makes it fail.
    if (m_client && m_client->bytesAvailable() > 0)
        clientData();
    m_clientClosed = true;
    emit clientDisconnected();
    advance();
    // Steps that come after the end of this connection wait for the next one.
    if (m_client)
        m_client->disconnect(this);
    m_client = nullptr;
    m_writer = nullptr;
}

void ScriptedListener::advance()
{
    while (!m_failed && m_next < m_steps.size() && m_client) {
        // A copy, which stays valid if a handler run from below appends to m_steps.
        const Step step = m_steps.at(m_next);
        switch (step.kind) {
        case Step::Expect:
            // Nothing is compared until enough bytes are in: for a 30-byte step, 12 bytes wait,
            // while 45 have their first 30 checked and leave 15 for the next step. A wrong message
            // that is too short therefore shows up as a timeout or a close, not as a mismatch.
            if (m_inbox.size() < step.bytes.size()) {
                if (m_clientClosed) {
                    fail(QStringLiteral("the client closed the connection while %1 was expected; it sent %2")
                             .arg(stepName(step), describe(m_inbox)));
                    return;
                }
                armWait();
                return;
            }
            if (!m_inbox.startsWith(step.bytes)) {
                fail(QStringLiteral("%1 expected as %2\nbut the client sent %3")
                         .arg(stepName(step), describe(step.bytes),
                             describe(m_inbox.left(step.bytes.size()))));
                return;
            }
            m_inbox.remove(0, step.bytes.size());
            break;
        case Step::ExpectClose:
            // Leftover bytes fail the step at once, even while the client is still connected.
            if (!m_inbox.isEmpty()) {
                fail(QStringLiteral("a close expected, but the client sent %1").arg(describe(m_inbox)));
                return;
            }
            if (!m_clientClosed) {
                armWait();
                return;
            }
            break;
        case Step::Send:
        case Step::Close:
        case Step::Abort:
            break;
        }
        // Done with the step before acting: closing may report the client's
        // end at once, which runs this loop again from inside.
        ++m_next;
        ++m_stepSerial;
        if (step.kind == Step::Send)
            m_writer->write(step.bytes, step.chunkSize);
        else if (step.kind == Step::Close)
            m_writer->closeWhenDone();
        else if (step.kind == Step::Abort)
            m_writer->abortWhenDone();
    }
}

void ScriptedListener::armWait()
{
    // One wait per step; it began with the step's first wait.
    if (m_waitArmed && m_armedSerial == m_stepSerial)
        return;
    m_waitArmed = true;
    m_armedSerial = m_stepSerial;
    const quint64 serial = m_stepSerial;
    QTimer::singleShot(m_stepWaitMs, this, [this, serial] { waitExpired(serial); });
}

// Timers aren't cancelled when their step passes; the serial tells a stale one apart. A wait armed
// at serial 4 does nothing if the step has passed by then and m_stepSerial is 5.
void ScriptedListener::waitExpired(quint64 stepSerial)
{
    if (m_failed || stepSerial != m_stepSerial || m_next >= m_steps.size())
        return;
    fail(QStringLiteral("no %1 within %2 ms; the client sent %3")
             .arg(stepName(m_steps.at(m_next)))
             .arg(m_stepWaitMs)
             .arg(describe(m_inbox)));
}

QString ScriptedListener::describe(const QByteArray &bytes) const
{
    return m_describe ? m_describe(bytes) : hexAndText(bytes);
}

// The number comes from m_next and not from the step, so this names a step correctly only while it
// is the current one.
QString ScriptedListener::stepName(const Step &step) const
{
    switch (step.kind) {
    case Step::Expect:
        return step.what.isEmpty() ? QStringLiteral("step %1 (bytes)").arg(m_next + 1)
                                   : QStringLiteral("step %1 (%2)").arg(m_next + 1).arg(step.what);
    case Step::Send:
        return QStringLiteral("step %1 (send)").arg(m_next + 1);
    case Step::ExpectClose:
        return QStringLiteral("step %1 (the client's close)").arg(m_next + 1);
    case Step::Close:
    case Step::Abort:
        return QStringLiteral("step %1 (close)").arg(m_next + 1);
    }
    return QString();
}

void ScriptedListener::fail(const QString &why)
{
    // Set before the signal, so that its handlers already see the script as stopped and a nested
    // advance() runs no further step.
    m_failed = true;
    m_failures.append(why);
    emit failed(why);
}
