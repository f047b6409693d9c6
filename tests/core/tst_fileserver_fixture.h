#pragma once

// Shared pieces of the file-server tests: the log as the server writes it,
// an offer owner that records what its downloads report, a raw client on
// 127.0.0.1 and a scratch folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "core/FileServerLog.h"

class FileServerLogCapture : public FileServerLogSink
{
public:
    FileServerLogCapture() { setFileServerLogSink(this); }
    ~FileServerLogCapture() override { setFileServerLogSink(nullptr); }

    void write(const QString &text) override { all += text; }
    // Lines that hold text (the progress line rewrites itself with "\r").
    int count(const QString &text) const { return all.count(text); }
    bool has(const QString &text) const { return all.contains(text); }

    QString all;
};

// Any object with these two slots may own an offer.
class OfferOwner : public QObject
{
    Q_OBJECT
public:
    QList<QPair<qint64, qint64>> progress;
    int finished = 0;

public slots:
    void slotProgress(qint64 sent, qint64 total) { progress.append({ sent, total }); }
    void slotFinish() { ++finished; }
};

// A client that writes pieces of a request and collects every byte until
// the server closes the connection.
class RawClient
{
public:
    explicit RawClient(quint16 port)
        : m_closed(&socket, &QTcpSocket::disconnected)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    bool connected()
    {
        return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Whether the server closed the connection within the time.
    bool waitClosed(int ms = 10000)
    {
        if (!m_closed.isEmpty() || m_closed.wait(ms)) {
            received += socket.readAll();
            return true;
        }
        return false;
    }
    bool waitFor(const QByteArray &text, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return received.contains(text); }, ms);
    }

    QTcpSocket socket;
    QByteArray received;

private:
    QSignalSpy m_closed;
};

// Writes a file below the folder, making the folders on the way.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A file of that size with no data written: a hole the file system fills
// with zeros.
inline QString sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

inline QByteArray header(const QByteArray &type, qint64 length)
{
    return "HTTP/1.0 200 OK\nContent-Type: " + type + "\nContent-Length: " + QByteArray::number(length)
        + "\nConnection: close\n\n";
}
