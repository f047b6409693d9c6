#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QTcpSocket;

// Writes to one socket in order, optionally in chunks: each chunk is written
// and flushed in its own turn of the event loop, so that a client on the same
// loop reads it on its own. Later writes queue behind unfinished chunks.
class PacedWriter : public QObject
{
    Q_OBJECT
public:
    // Lives as a child of the socket.
    explicit PacedWriter(QTcpSocket *socket);

    // chunkSize 0 writes the bytes at once (behind whatever is queued).
    void write(const QByteArray &bytes, int chunkSize = 0);
    // Once the queue is empty: close gracefully, or drop the connection.
    void closeWhenDone();
    void abortWhenDone();
    bool isIdle() const { return m_queue.isEmpty(); }

private:
    enum class End { None, Close, Abort };
    void pump();
    void finish();

    QTcpSocket *m_socket;
    QList<QByteArray> m_queue;
    bool m_scheduled = false;
    End m_end = End::None;
};
