#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

class FileServer;
class FileServerItem;

// One connection accepted by the file server: reads one request line
// ("GET /key/name [version]"), checks key and path against the offer, answers
// with an HTTP/1.0 header and the file's bytes, reports progress to the
// offer's owner and removes itself. A refusal closes the connection without
// a reply. Each step is logged, prefixed with the transfer number.
class FileTransfer : public QObject
{
    Q_OBJECT
public:
    // The file goes out in pieces of this size, one per pass of the event loop.
    static constexpr qint64 ChunkSize = 64 * 1024;
    // A request line longer than this, less one, is cut there.
    static constexpr int RequestBufferSize = 1024;

    explicit FileTransfer(FileServer *server);
    ~FileTransfer() override;

    [[nodiscard]] bool setSocketDescriptor(qintptr socket);
    // The peer's address, an IPv4 one mapped into IPv6 given as IPv4.
    QHostAddress peer() const;
    int number() const { return m_number; }
    void setNumber(int number) { m_number = number; }

    // Hooks up the socket, starts the request time-out and logs the peer.
    void start(std::chrono::milliseconds requestTimeout);
    // A request is being served: the line came and named an open offer.
    bool isServing() const { return m_serving; }
    // A connection still waiting for its request line gets at most this
    // long from now.
    void hurryRequest(std::chrono::milliseconds limit);
    // Tells the server (discarding) and deletes this object on the next pass
    // of the event loop, which closes its connection. Only the first call counts.
    void discard();

    // "GET " (simplified, case-sensitive) first; the resource runs from the
    // fifth character of the line to the first blank, the version after it.
    [[nodiscard]] static bool parseRequestLine(const QString &line, QString *resource, QString *version);
    // "/key/path": the key undecoded, the path through urlDecode.
    [[nodiscard]] static bool splitResource(const QString &resource, QString *path, QString *key);
    // A request line or resource with the offer key masked: the resource's
    // first segment, up to a "/" or blank. Whoever reads the log must not be
    // able to fetch the offer with it.
    static QString maskKey(const QString &text);
    // %XX escapes become bytes and "+" a blank; the bytes are read as UTF-8
    // when they are valid UTF-8, else as Latin-1.
    static QString urlDecode(const QString &text);
    static QString mimeType(const QString &fileName);

signals:
    void valid();
    void discarding();
    void aProgress(qint64 sent, qint64 total);
    void aFinish();

private slots:
    void sock_readyRead();
    void sock_connectionClosed();
    void sock_bytesWritten(qint64 bytes);
    void processChunk();
    void requestTimedOut();
    void readerStalled();

private:
    void handleRequest(const QByteArray &line);
    void connectOwner(QObject *owner);
    // The file a request names, or empty when it must be refused.
    QString resolvePath(const FileServerItem &offer, const QString &path);
    void log(const QString &text) const;

    QTcpSocket m_socket;
    int m_number = 0;
    QFile m_file;
    bool m_serving = false;
    bool m_finished = false;
    bool m_discarded = false;
    FileServer *m_server;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    QByteArray m_request;
    QTimer m_requestTimer;
    QTimer m_stallTimer; // restarted whenever the reader takes bytes
};
