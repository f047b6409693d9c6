#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class CSocksSocket;

// What a download has so far, handed to the owner's callback.
struct HTTPDownloadInfo {
    // The reply's Content-Length, 0 when it announced none; in the completion
    // record of a reply without one that the server ended by closing the
    // connection, the number of bytes received.
    qint64 total = 0;
    qint64 received = 0;
    void *user = nullptr;
    // The body received so far (exactly `received` bytes, no terminating zero
    // promised); null while nothing arrived. Owned by the downloader and valid
    // until its next download or its destruction.
    const char *data = nullptr;
    bool completed = false;
};

// Fetches one URL with a bare HTTP/1.0 GET through a CSocksSocket, so the
// program-wide proxy applies. The body is kept whole in memory and reported
// after each read and once at the end, through a plain callback or the
// signals. Every way a download ends (the server's close, an error, an idle
// connection, a body over its cap, the time limit) is reported the same
// way: aFinished() and one completion record; the owner tells success from
// the data and from received against total, which an error or a forced end
// leaves unknown (0) for a reply without a length, and from cutOff().
//
// Every download is bounded: its body by the caller's cap (a reply that
// announces more, or sends more, is ended at once, before the excess is
// kept), its length by the announced Content-Length (the download is whole
// once that much arrived), its run by an overall time limit, and a quiet
// connection by the idle limit, which only real progress (IdleProgress
// bytes) restarts, so a server dripping a byte at a time cannot hold it.
//
// Callbacks and signals come from inside the socket's signal handlers: the
// owner must not delete the downloader from inside them (deleteLater is
// fine). Calling Download() from inside them is allowed.
class CZelHTTPDownload : public QObject
{
    Q_OBJECT
public:
    using Callback = void (*)(HTTPDownloadInfo *info);

    // A download that receives less than IdleProgress bytes for this long is
    // ended as failed.
    static constexpr std::chrono::milliseconds IdleTimeout { 30000 };
    static constexpr qint64 IdleProgress = 1024;
    // What a download may take unless its caller sets otherwise: web-service
    // replies are short words, lists and small images.
    static constexpr qint64 DefaultMaxSize = 256 * 1024;
    static constexpr std::chrono::milliseconds DefaultTimeLimit { 120000 };
    // A header that has not ended after this many bytes is no header.
    static constexpr qsizetype MaxHeaderSize = 64 * 1024;

    explicit CZelHTTPDownload(QObject *parent = nullptr);
    ~CZelHTTPDownload() override;

    // Both may be changed between downloads; a null callback reports only
    // through the signals.
    void SetCallback(Callback fn, void *user);
    // Starts afresh: a download still running on this object is dropped
    // without callback or signal.
    void Download(const char *url);
    void Download(const QByteArray &url) { Download(url.constData()); }

    // Host and port of an absolute URL: the host runs from after "://" up to
    // the first '/', '\\' or ':'; a ':' gives the port by its leading digits.
    // No "://" gives an empty host; the port is 80 unless given, and 0 when
    // the given one is not a valid port.
    static void ParseUrl(const QByteArray &url, QString &host, quint16 &port);

    // Drops the running download without callback or signal.
    void Abort();

    // The body cap and the overall time limit of the next downloads; a
    // change while a download runs applies to it too.
    void setMaxSize(qint64 bytes) { m_maxSize = bytes; }
    qint64 maxSize() const { return m_maxSize; }
    void setTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    // True when the last download was ended by its cap or a time limit: its
    // body is not the whole reply.
    bool cutOff() const { return m_cutOff; }

    QByteArray url() const { return m_url; }
    // For tests that cannot wait for the real time-out.
    void setIdleTimeout(std::chrono::milliseconds timeout);

signals:
    // The body bytes of each read once the header is behind (possibly none).
    void aData(const QByteArray &data);
    // The connection has ended, by the server's close, an error or idleness.
    void aFinished();

public slots:
    void OnConnected();
    void OnReadyRead();
    void OnError(int code);
    void OnConnectionClosed();

private:
    enum class Phase { Idle, Header, Body, Ended };

    void dropSocket();
    void takeBody(const QByteArray &bytes);
    void parseHeader(const QByteArray &header);
    void onIdle();
    void onTimeLimit();
    void restartIdle();
    void cutShort(const QString &why);
    void end(bool closedByServer);
    HTTPDownloadInfo record(bool completed, bool closedByServer = false) const;

    QByteArray m_url;
    bool m_reported = false;
    QByteArray m_body;
    qint64 m_contentLength = 0;
    CSocksSocket *m_socket = nullptr;
    Callback m_callback = nullptr;
    void *m_user = nullptr;

    Phase m_phase = Phase::Idle;
    QByteArray m_header; // the reply's start while its blank line is awaited
    QTimer m_idle;
    qint64 m_sinceIdleStart = 0; // bytes received since the idle timer last started
    QTimer m_limit;
    QElapsedTimer m_started;
    qint64 m_maxSize = DefaultMaxSize;
    std::chrono::milliseconds m_timeLimit = DefaultTimeLimit;
    bool m_cutOff = false;
    // Counts downloads, so a callback that starts a new one stops the
    // reporting of the old one.
    quint64 m_generation = 0;
};
