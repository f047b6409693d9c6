#include "Relay.h"

#include "ProcessWatch.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace
{

const QByteArray RosterNamespace = "jabber:iq:roster";
const QByteArray PresenceTag = "<presence";

} // namespace

Relay::Relay(quint16 serverPort)
    : m_serverPort(serverPort)
{
    m_thread.start();
    moveToThread(&m_thread);
    QMetaObject::invokeMethod(this, &Relay::listen, Qt::BlockingQueuedConnection);
}

Relay::~Relay()
{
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
    client->write(bytes);
    m_traffic = nowNs();
    if (m_roster >= 0) {
        const QByteArray seen = m_serverTail + bytes;
        m_presences += int(seen.count(PresenceTag));
        // A tag cut at the end is counted with the next bytes.
        m_serverTail = seen.right(PresenceTag.size() - 1);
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
        m_rosterBytes = m_rosterBytes.right(RosterNamespace.size());
        return;
    }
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
    if (m_roster >= 0 && bytes.contains("<presence"))
        m_presence = true;
}
