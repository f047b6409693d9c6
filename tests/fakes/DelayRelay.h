#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A TCP relay on 127.0.0.1 that holds every byte for a fixed time in each
// direction, as an ordinary Internet path does, between a client and a
// server on this machine. Bytes keep their order, and an end (either side
// closing) travels with the same delay behind the last of them. One
// connection at a time; what it relays is opaque to it (TLS included).
class DelayRelay : public QObject
{
    Q_OBJECT
public:
    DelayRelay(quint16 targetPort, int delayMs, QObject *parent = nullptr);
    ~DelayRelay() override;

    bool listen();
    quint16 port() const;

private:
    // One direction of the connection.
    struct Lane {
        QPointer<QTcpSocket> from;
        QPointer<QTcpSocket> to;
        struct Chunk {
            qint64 due;
            QByteArray bytes; // empty: the end
        };
        std::deque<Chunk> pending;
        QTimer *timer = nullptr;
    };

    void accept();
    void read(Lane &lane);
    void ended(Lane &lane);
    void deliver(Lane &lane);
    void schedule(Lane &lane);

    QTcpServer *m_server;
    quint16 m_targetPort;
    int m_delayMs;
    QElapsedTimer m_clock;
    Lane m_up; // client to server
    Lane m_down; // server to client
};
