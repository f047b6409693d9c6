#pragma once

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// A loopback peer for transport sessions: accepts every connection, keeps
// what each one sends and lets the test write to the latest one.
class Listener : public QObject
{
public:
    Listener()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                m_clients.append(client);
                connect(
                    client, &QIODevice::readyRead, this, [this, client] { received += client->readAll(); });
                connect(client, &QAbstractSocket::disconnected, this, [this] { ++disconnects; });
            }
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_clients.size()); }
    QTcpSocket *last() const { return m_clients.isEmpty() ? nullptr : m_clients.last().data(); }
    void send(const QByteArray &bytes)
    {
        QVERIFY(last());
        last()->write(bytes);
        last()->flush();
    }

    QByteArray received;
    int disconnects = 0;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
};
