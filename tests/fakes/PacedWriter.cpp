/*
 * Drains a queue of chunks into a socket, with m_scheduled set while another pump() is due. Writes
 * and end requests made meanwhile only join the queue or set m_end. The pump() that empties the
 * queue calls finish(), which carries out the requested end.
 */
#include "tests/fakes/PacedWriter.h"

#include <QTcpSocket>
#include <QTimer>

PacedWriter::PacedWriter(QTcpSocket *socket)
    : QObject(socket)
    , m_socket(socket)
{
}

void PacedWriter::write(const QByteArray &bytes, int chunkSize)
{
    if (bytes.isEmpty())
        return;
    if (chunkSize <= 0) {
        m_queue.append(bytes);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += chunkSize)
            m_queue.append(bytes.mid(at, chunkSize));
    }
    if (!m_scheduled)
        pump();
}

void PacedWriter::pump()
{
    m_scheduled = false;
    if (m_queue.isEmpty()) {
        finish();
        return;
    }
    m_socket->write(m_queue.takeFirst());
    m_socket->flush();
    if (m_queue.isEmpty()) {
        finish();
        return;
    }
    m_scheduled = true;
    QTimer::singleShot(0, this, &PacedWriter::pump);
}

void PacedWriter::closeWhenDone()
{
    m_end = End::Close;
    if (!m_scheduled)
        finish();
}

void PacedWriter::abortWhenDone()
{
    m_end = End::Abort;
    if (!m_scheduled)
        finish();
}

void PacedWriter::finish()
{
    if (!m_queue.isEmpty())
        return;
    // Cleared before acting, so that a call coming back here from the socket's disconnected()
    // signal doesn't end the connection twice.
    const End end = m_end;
    m_end = End::None;
    if (end == End::Close)
        m_socket->disconnectFromHost();
    else if (end == End::Abort)
        m_socket->abort();
}
