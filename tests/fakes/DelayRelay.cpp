/*
 * Relays a TCP connection through two delayed queues, one per direction. Accepting a client opens
 * a second socket to the target port; arriving bytes are stamped with a due time, and a
 * single-shot timer per lane writes them out when due. Both lanes share one clock, and listen()
 * must succeed before port() is useful.
 */
#include "tests/fakes/DelayRelay.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

DelayRelay::DelayRelay(quint16 targetPort, int delayMs, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_targetPort(targetPort)
    , m_delayMs(delayMs)
{
    m_clock.start();
    for (Lane *lane : { &m_up, &m_down }) {
        lane->timer = new QTimer(this);
        lane->timer->setSingleShot(true);
        connect(lane->timer, &QTimer::timeout, this, [this, lane] { deliver(*lane); });
    }
    connect(m_server, &QTcpServer::newConnection, this, &DelayRelay::accept);
}

DelayRelay::~DelayRelay()
{
    for (Lane *lane : { &m_up, &m_down }) {
        if (lane->from)
            lane->from->abort();
    }
}

bool DelayRelay::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 DelayRelay::port() const
{
    return m_server->serverPort();
}

void DelayRelay::accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        for (Lane *lane : { &m_up, &m_down }) {
            if (lane->from)
                lane->from->abort();
            // Cleared after the abort, which can emit disconnected at once and so queue an end for
            // the old connection.
            lane->pending.clear();
            lane->timer->stop();
        }
        auto *server = new QTcpSocket(client);
        m_up.from = client;
        m_up.to = server;
        m_down.from = server;
        m_down.to = client;
        for (Lane *lane : { &m_up, &m_down }) {
            connect(lane->from, &QIODevice::readyRead, this, [this, lane] { read(*lane); });
            connect(lane->from, &QAbstractSocket::disconnected, this, [this, lane] { ended(*lane); });
        }
        // The client's bytes wait in its socket until the server answers.
        connect(server, &QAbstractSocket::connected, this, [this] { read(m_up); });
        server->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

void DelayRelay::read(Lane &lane)
{
    // Until the other side is connected, bytes stay unread in the socket.
    if (!lane.from || !lane.to || lane.to->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray bytes = lane.from->readAll();
    if (bytes.isEmpty())
        return;
    // Read at 120 ms with a delay of 50, a chunk is due at 170.
    lane.pending.push_back({ m_clock.elapsed() + m_delayMs, bytes });
    schedule(lane);
}

void DelayRelay::ended(Lane &lane)
{
    // Leftover bytes must be queued before the end marker.
    read(lane);
    lane.pending.push_back({ m_clock.elapsed() + m_delayMs, QByteArray() });
    schedule(lane);
}

void DelayRelay::schedule(Lane &lane)
{
    // The delay is constant, so a running timer already waits for the earliest chunk.
    if (lane.pending.empty() || lane.timer->isActive())
        return;
    lane.timer->start(int(qMax<qint64>(0, lane.pending.front().due - m_clock.elapsed())));
}

void DelayRelay::deliver(Lane &lane)
{
    const qint64 now = m_clock.elapsed();
    while (!lane.pending.empty() && lane.pending.front().due <= now) {
        const QByteArray bytes = std::move(lane.pending.front().bytes);
        lane.pending.pop_front();
        if (!lane.to)
            continue;
        // disconnectFromHost() still sends what was written before it.
        if (bytes.isEmpty())
            lane.to->disconnectFromHost();
        else
            lane.to->write(bytes);
    }
    // A timer firing early, say at 168 for 170, leaves the chunk queued and is restarted for 2 ms.
    schedule(lane);
}
