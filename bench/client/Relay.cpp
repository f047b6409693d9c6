/*
 * Passes bytes between a client and a local server on a thread of its own, noting when the client
 * connected, when the roster reply passed and how many presences followed. Each accepted client
 * gets its own socket to the server, and the sockets' signals drive fromServer and fromClient.
 * During a flood a timer writes made-up presences and pings to the client, while the server's
 * bytes are held back. The constructor, destructor, reset, startFlood and pingAnswers wait for
 * work queued to the relay's thread, so calling them from that thread would deadlock.
 */
#include "Relay.h"

#include "ProcessWatch.h"

#include <algorithm>
#include <cctype>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace
{

const QByteArray RosterNamespace = "jabber:iq:roster";
const QByteArray PresenceTag = "<presence";
const QByteArray PingId = "flood-ping-";
const char *const Shows[] = { "", "away", "chat", "dnd", "xa" };

} // namespace

Relay::Relay(quint16 serverPort)
    : m_serverPort(serverPort)
{
    m_thread.start();
    moveToThread(&m_thread);
    // Runs after the move, so that the listener and its sockets are made in the thread that serves
    // them. Blocking means the port is known when the constructor returns.
    QMetaObject::invokeMethod(this, &Relay::listen, Qt::BlockingQueuedConnection);
}

Relay::~Relay()
{
    // The sockets and the flood timer are children of the listener and must be deleted in their
    // own thread, while its event loop still runs.
    QMetaObject::invokeMethod(
        this, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void Relay::listen()
{
    m_listener = new QTcpServer;
    QObject::connect(m_listener, &QTcpServer::newConnection, this, &Relay::accept);
    if (m_listener->listen(QHostAddress::LocalHost))
        m_port = m_listener->serverPort();
}

// Begins a new measurement: -1 marks a moment not seen yet, which accept and fromServer test for.
// The flood's state is left to startFlood.
void Relay::reset()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rosterBytes.clear();
            m_connected = -1;
            m_roster = -1;
            m_traffic = -1;
            m_items = 0;
            m_presence = false;
            m_presences = 0;
            m_serverTail.clear();
        },
        Qt::BlockingQueuedConnection);
}

void Relay::accept()
{
    while (QTcpSocket *client = m_listener->nextPendingConnection()) {
        if (m_connected < 0)
            m_connected = nowNs();
        // Both ends belong to the listener, so the relay's destruction ends
        // every connection still open.
        const QPointer<QTcpSocket> server = new QTcpSocket(m_listener);
        client->setParent(m_listener);
        QObject::connect(server, &QTcpSocket::readyRead, this, [=] { fromServer(server, client); });
        QObject::connect(client, &QTcpSocket::readyRead, this, [=] { fromClient(client, server); });
        // What the client writes before the server answers waits in the
        // socket until then.
        QObject::connect(server, &QTcpSocket::connected, this, [=] { fromClient(client, server); });
        m_client = client;
        m_server = server;
        // Runs for each end that disconnects, so either socket may be gone by then; its QPointer
        // reads null.
        const auto close = [client = QPointer<QTcpSocket>(client), server] {
            for (QTcpSocket *end : { client.data(), server.data() }) {
                if (end) {
                    end->disconnectFromHost();
                    end->deleteLater();
                }
            }
        };
        QObject::connect(server, &QTcpSocket::disconnected, this, close);
        QObject::connect(client, &QTcpSocket::disconnected, this, close);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }
}

void Relay::fromServer(QTcpSocket *server, QTcpSocket *client)
{
    const QByteArray bytes = server->readAll();
    // A read may end inside a stanza, and a flood write after it would land in the middle, so
    // these bytes wait for the flood's end.
    if (m_flooding) {
        m_held += bytes;
        return;
    }
    client->write(bytes);
    m_traffic = nowNs();
    if (m_roster >= 0) {
        const QByteArray seen = m_serverTail + bytes;
        m_presences += int(seen.count(PresenceTag));
        // A tag cut at the end is counted with the next bytes.
        m_serverTail = seen.right(PresenceTag.size() - 1);
        // Only the start of a tag is carried over: "<pres" stays and is completed by "ence", while
        // other text is dropped. The tail is shorter than the tag, so none is counted twice.
        if (m_serverTail.contains('<')
            && PresenceTag.startsWith(m_serverTail.mid(m_serverTail.lastIndexOf('<'))))
            m_serverTail = m_serverTail.mid(m_serverTail.lastIndexOf('<'));
        else
            m_serverTail.clear();
        return;
    }
    // The first roster element from the server is the reply to the
    // client's request; it has passed once its iq has closed.
    m_rosterBytes += bytes;
    const qsizetype at = m_rosterBytes.indexOf(RosterNamespace);
    if (at < 0) {
        // Keeps enough of the end to complete a name cut between two reads.
        m_rosterBytes = m_rosterBytes.right(RosterNamespace.size());
        return;
    }
    // Drops what came before, so that the closing tag looked for next is not that of an earlier
    // iq.
    m_rosterBytes.remove(0, at);
    if (!m_rosterBytes.contains("</iq>"))
        return;
    m_items = int(m_rosterBytes.count("<item "));
    m_roster = nowNs();
    // Presences may follow the reply in the same bytes.
    const qsizetype end = m_rosterBytes.indexOf("</iq>") + 5;
    m_presences += int(m_rosterBytes.mid(end).count(PresenceTag));
    m_rosterBytes.clear();
}

void Relay::fromClient(QTcpSocket *client, QTcpSocket *server)
{
    if (server->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray bytes = client->readAll();
    server->write(bytes);
    m_traffic = nowNs();
    if (!m_pingSent.isEmpty())
        notePingAnswers(bytes);
    if (m_roster >= 0 && bytes.contains("<presence"))
        m_presence = true;
}

// Floods the client accepted last and returns false when it is not connected. The contacts and
// pingEveryMs of the flood are divisors in floodTick, so neither may be 0.
bool Relay::startFlood(const Flood &flood)
{
    bool started = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
                return;
            m_flood = flood;
            m_written = 0;
            m_pingSent.clear();
            m_pingAnswered.clear();
            m_clientTail.clear();
            m_flooding = true;
            m_floodDone = false;
            m_floodStart = nowNs();
            if (!m_floodTimer) {
                m_floodTimer = new QTimer(m_listener);
                m_floodTimer->setInterval(5);
                QObject::connect(m_floodTimer, &QTimer::timeout, this, &Relay::floodTick);
            }
            m_floodTimer->start();
            started = true;
        },
        Qt::BlockingQueuedConnection);
    return started;
}

QList<double> Relay::pingAnswers() const
{
    QList<double> answers;
    QMetaObject::invokeMethod(
        const_cast<Relay *>(this),
        [&] {
            for (qsizetype i = 0; i < m_pingSent.size(); ++i) {
                const qint64 answered = m_pingAnswered.at(i);
                answers.append(answered < 0 ? -1 : (answered - m_pingSent.at(i)) / 1e6);
            }
        },
        Qt::BlockingQueuedConnection);
    return answers;
}

void Relay::floodTick()
{
    if (!m_client) {
        m_floodTimer->stop();
        return;
    }
    const qint64 now = nowNs();
    const qint64 elapsedMs = (now - m_floodStart) / 1000000;
    // Worked out from the time elapsed, so a late tick catches up: at 500 a second, 605 are due
    // after 1210 ms.
    const int due = int(std::min<qint64>(m_flood.presences, elapsedMs * m_flood.perSecond / 1000));
    // The first ping goes out at once: every 200 ms, 7 are due after 1210 ms.
    const qsizetype pingsDue = m_written < m_flood.presences ? elapsedMs / m_flood.pingEveryMs + 1 : 0;
    QByteArray out;
    while (m_written < due) {
        // Each pass goes once through the contacts, and odd passes sign them off: with 100
        // contacts, number 150 makes contact 50 unavailable and number 250 brings it back as
        // "away".
        const int contact = m_written % m_flood.contacts;
        const int pass = m_written / m_flood.contacts;
        const QByteArray from = QStringLiteral("contact%1@%2/flood")
                                    .arg(contact, 5, 10, QLatin1Char('0'))
                                    .arg(m_flood.domain)
                                    .toUtf8();
        out += "<presence from='" + from + "' to='" + m_flood.to.toUtf8() + "'";
        if (pass % 2) {
            out += " type='unavailable'/>";
        } else {
            out += '>';
            const char *show = Shows[(contact + pass / 2) % 5];
            if (*show)
                out += QByteArray("<show>") + show + "</show>";
            out += "<status>status " + QByteArray::number(m_written) + "</status></presence>";
        }
        ++m_written;
    }
    while (m_pingSent.size() < pingsDue) {
        out += "<iq from='" + m_flood.domain.toUtf8() + "' to='" + m_flood.to.toUtf8() + "' type='get' id='"
            + PingId + QByteArray::number(m_pingSent.size()) + "'><ping xmlns='urn:xmpp:ping'/></iq>";
        m_pingSent.append(now);
        m_pingAnswered.append(-1);
    }
    if (!out.isEmpty())
        m_client->write(out);
    if (m_written < m_flood.presences)
        return;
    m_floodTimer->stop();
    m_flooding = false;
    if (!m_held.isEmpty())
        m_client->write(m_held);
    m_held.clear();
    // The last answer may already be in; otherwise notePingAnswers ends the flood when it comes.
    if (!m_pingAnswered.contains(-1))
        m_floodDone = true;
}

void Relay::notePingAnswers(const QByteArray &bytes)
{
    // An id cut at the end is read with the next bytes.
    const QByteArray seen = m_clientTail + bytes;
    const qint64 now = nowNs();
    qsizetype at = 0;
    qsizetype end = seen.size();
    while ((at = seen.indexOf(PingId, at)) >= 0) {
        qsizetype digits = at + PingId.size();
        while (digits < seen.size() && std::isdigit(static_cast<unsigned char>(seen.at(digits))))
            ++digits;
        // Digits that reach the end may go on in the next read, "1" becoming "12", so the whole id
        // is kept for then.
        if (digits == seen.size()) {
            end = at;
            break;
        }
        const int ping = seen.mid(at + PingId.size(), digits - at - PingId.size()).toInt();
        // Only the first answer to a ping sets its time.
        if (ping >= 0 && ping < m_pingAnswered.size() && m_pingAnswered.at(ping) < 0)
            m_pingAnswered[ping] = now;
        at = digits;
    }
    // Without a cut number, one byte less than the prefix is kept: enough to complete a split
    // prefix, too little to match one again.
    m_clientTail = end < seen.size() ? seen.mid(end) : seen.right(PingId.size() - 1);
    if (!m_flooding && !m_pingAnswered.contains(-1))
        m_floodDone = true;
}
