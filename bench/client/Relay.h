#pragma once

// A loopback relay between a Jabber client and the server, on a thread of
// its own: it passes every byte on unchanged and notes, on the runner's
// steady clock, when the client connected, when the server's roster reply
// had passed in full, how many presences the server sent after it and when
// the last byte went either way.

#include <QObject>
#include <QThread>

#include <atomic>

class QTcpServer;
class QTcpSocket;

class Relay : public QObject
{
    Q_OBJECT
public:
    // Listens on 127.0.0.1 and connects each client to 127.0.0.1:serverPort.
    explicit Relay(quint16 serverPort);
    ~Relay() override;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }

    // Forgets the moments of the last connection.
    void reset();

    // -1 until they happened.
    qint64 connectedNs() const { return m_connected; }
    qint64 rosterNs() const { return m_roster; }
    qint64 lastTrafficNs() const { return m_traffic; }
    // The items of that roster reply, and whether the client sent its
    // presence after it.
    int rosterItems() const { return m_items; }
    bool presenceSent() const { return m_presence; }
    // Presences from the server since the roster reply.
    int presencesPassed() const { return m_presences; }

private:
    void listen();
    void accept();
    void fromServer(QTcpSocket *server, QTcpSocket *client);
    void fromClient(QTcpSocket *client, QTcpSocket *server);

    QThread m_thread;
    QTcpServer *m_listener = nullptr;
    quint16 m_serverPort;
    quint16 m_port = 0;
    std::atomic<qint64> m_connected { -1 };
    std::atomic<qint64> m_roster { -1 };
    std::atomic<qint64> m_traffic { -1 };
    std::atomic<int> m_items { 0 };
    std::atomic<bool> m_presence { false };
    std::atomic<int> m_presences { 0 };
    // Touched on the relay's thread only: the roster reply so far, and the
    // end of the server's last bytes, where a presence tag may be cut.
    QByteArray m_rosterBytes;
    QByteArray m_serverTail;
};
