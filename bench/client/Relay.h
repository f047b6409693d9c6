#pragma once

// A loopback relay between a Jabber client and the server, on a thread of
// its own: it passes every byte on unchanged and notes, on the runner's
// steady clock, when the client connected, when the server's roster reply
// had passed in full, how many presences the server sent after it and when
// the last byte went either way. After the sign-on it can flood the
// client's stream with presences of its contacts, as a server passes them
// on, with pings from the server among them, and time each answer.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>

class QTcpServer;
class QTcpSocket;
class QTimer;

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

    // What the flood writes: presences of contact00000@domain to the
    // contacts'th, in turn, each coming online (with a show and a status)
    // and going offline again, perSecond of them, and every pingEveryMs a
    // ping from the server to the account's resource.
    struct Flood {
        QString domain;
        QString to; // the client's full address
        int contacts = 0;
        int presences = 0;
        int perSecond = 0;
        int pingEveryMs = 0;
    };
    // Starts the flood into the last client's stream; the server's bytes
    // wait until it is written, so no stanza of the server's is cut. False
    // when no client is connected.
    bool startFlood(const Flood &flood);
    // Whether every presence has been written and every ping answered.
    bool floodDone() const { return m_floodDone; }
    // Each ping's time until the client's answer passed the relay, in
    // milliseconds, in the order sent; -1 for a ping not answered yet.
    QList<double> pingAnswers() const;

private:
    void listen();
    void accept();
    void fromServer(QTcpSocket *server, QTcpSocket *client);
    void fromClient(QTcpSocket *client, QTcpSocket *server);
    void floodTick();
    void notePingAnswers(const QByteArray &bytes);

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

    // The flood's state, on the relay's thread; the answers are read under
    // a blocking call.
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_server;
    Flood m_flood;
    QTimer *m_floodTimer = nullptr;
    qint64 m_floodStart = 0;
    int m_written = 0;
    QList<qint64> m_pingSent;
    QList<qint64> m_pingAnswered;
    QByteArray m_clientTail;
    QByteArray m_held; // from the server while the flood is written
    bool m_flooding = false;
    std::atomic<bool> m_floodDone { false };
};
