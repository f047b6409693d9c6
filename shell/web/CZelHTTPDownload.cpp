#include "shell/web/CZelHTTPDownload.h"

#include "Common/base/DebugLog.h"
#include "jabber/CSocksSocket.h"
#include "shell/web/HttpReplyHeader.h"

#include <limits>

namespace
{

constexpr qsizetype HeaderPending = -1;
constexpr qsizetype NoHeader = -2;

// Where the body starts in the bytes received so far: after the header's
// blank line ("\n\n" or "\r\n\r\n", whichever comes first). HeaderPending
// while a header has begun and not yet ended; NoHeader when the reply does
// not start with a status line, holds a zero byte before the blank line or
// has grown too long for a header: then all of it is body.
qsizetype headerEnd(const QByteArray &bytes)
{
    static const QByteArray statusStart("HTTP/");
    const qsizetype compared = qMin(bytes.size(), statusStart.size());
    if (bytes.left(compared) != statusStart.left(compared))
        return NoHeader;

    const qsizetype zero = bytes.indexOf('\0');
    const qsizetype limit = zero < 0 ? bytes.size() : zero;
    const qsizetype end = findHttpHeaderEnd(bytes).bodyStart;
    if (end >= 0 && end <= limit)
        return end;
    if (zero >= 0 || bytes.size() > CZelHTTPDownload::MaxHeaderSize)
        return NoHeader;
    return HeaderPending;
}

// Leading decimal digits as a size; 0 when there are none or too many.
qint64 leadingSize(const QByteArray &text, qsizetype from)
{
    qint64 value = 0;
    for (qsizetype i = from; i < text.size() && text.at(i) >= '0' && text.at(i) <= '9'; ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return 0;
        value = value * 10 + (text.at(i) - '0');
    }
    return value;
}

// The URL as one request-line token: blanks, control characters and bytes
// beyond ASCII are percent-encoded, so no URL can add lines to the request.
QByteArray requestTarget(const QByteArray &url)
{
    QByteArray out;
    out.reserve(url.size());
    for (const char c : url) {
        const uchar u = uchar(c);
        if (u <= 0x20 || u >= 0x7f) {
            out.append('%');
            out.append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

CZelHTTPDownload::CZelHTTPDownload(QObject *parent)
    : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(IdleTimeout);
    connect(&m_idle, &QTimer::timeout, this, &CZelHTTPDownload::onIdle);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &CZelHTTPDownload::onTimeLimit);
}

CZelHTTPDownload::~CZelHTTPDownload()
{
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket;
    }
}

void CZelHTTPDownload::SetCallback(Callback fn, void *user)
{
    m_callback = fn;
    m_user = user;
}

void CZelHTTPDownload::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idle.setInterval(timeout);
}

void CZelHTTPDownload::setTimeLimit(std::chrono::milliseconds limit)
{
    m_timeLimit = limit;
    if (m_limit.isActive()) {
        const auto spent = std::chrono::milliseconds(m_started.elapsed());
        m_limit.start(qMax(std::chrono::milliseconds(0), limit - spent));
    }
}

void CZelHTTPDownload::ParseUrl(const QByteArray &url, QString &host, quint16 &port)
{
    port = 80;
    host.clear();
    const qsizetype scheme = url.indexOf("://");
    if (scheme < 0)
        return;
    const qsizetype start = scheme + 3;
    qsizetype end = start;
    while (end < url.size() && url.at(end) != '/' && url.at(end) != '\\' && url.at(end) != ':')
        ++end;
    host = QString::fromLatin1(url.mid(start, end - start));
    if (end < url.size() && url.at(end) == ':') {
        const qint64 value = leadingSize(url, end + 1);
        port = value > 0 && value <= 65535 ? quint16(value) : 0;
    }
}

void CZelHTTPDownload::dropSocket()
{
    m_idle.stop();
    m_limit.stop();
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    // Download() may run inside one of this socket's signals.
    m_socket->deleteLater();
    m_socket = nullptr;
}

void CZelHTTPDownload::Download(const char *url)
{
    ++m_generation;
    dropSocket();
    m_body = QByteArray();
    m_contentLength = 0;
    m_reported = false;
    m_url = QByteArray(url);
    m_header.clear();
    m_phase = Phase::Header;
    m_cutOff = false;

    m_socket = new CSocksSocket(this);
    connect(m_socket, &CSocksSocket::connected2, this, &CZelHTTPDownload::OnConnected);
    connect(m_socket, &CSocksSocket::readyRead2, this, &CZelHTTPDownload::OnReadyRead);
    connect(m_socket, &CSocksSocket::error, this, &CZelHTTPDownload::OnError);
    connect(m_socket, &CSocksSocket::connectionClosed, this, &CZelHTTPDownload::OnConnectionClosed);

    QString host;
    quint16 port = 0;
    ParseUrl(m_url, host, port);
    restartIdle();
    m_started.start();
    m_limit.start(m_timeLimit);
    m_socket->connectToHost(host, port);
}

void CZelHTTPDownload::Abort()
{
    ++m_generation;
    dropSocket();
    m_header.clear();
    m_body = QByteArray();
    m_phase = Phase::Idle;
}

void CZelHTTPDownload::restartIdle()
{
    m_sinceIdleStart = 0;
    m_idle.start();
}

void CZelHTTPDownload::OnConnected()
{
    if (!m_socket || m_phase == Phase::Ended)
        return;
    restartIdle();
    m_socket->write("GET " + requestTarget(m_url) + " HTTP/1.0\n\n");
}

void CZelHTTPDownload::OnReadyRead()
{
    if (!m_socket || m_phase == Phase::Ended || m_phase == Phase::Idle)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    // A trickle does not count as life: only real progress restarts the
    // idle limit.
    m_sinceIdleStart += bytes.size();
    if (m_sinceIdleStart >= IdleProgress)
        restartIdle();
    if (m_phase == Phase::Body) {
        takeBody(bytes);
        return;
    }
    m_header += bytes;
    const qsizetype end = headerEnd(m_header);
    if (end == HeaderPending)
        return;
    QByteArray body;
    if (end == NoHeader) {
        body = m_header;
    } else {
        parseHeader(m_header.left(end));
        body = m_header.mid(end);
    }
    m_header.clear();
    m_phase = Phase::Body;
    if (m_contentLength > m_maxSize) {
        cutShort(QStringLiteral("announced %1 bytes, more than the %2 allowed")
                     .arg(m_contentLength)
                     .arg(m_maxSize));
        return;
    }
    // An announced length within the cap is taken at its word: the body is
    // made room for once instead of growing by copies.
    if (m_contentLength > 0)
        m_body.reserve(m_contentLength);
    takeBody(body);
}

void CZelHTTPDownload::parseHeader(const QByteArray &header)
{
    // The status line is not examined: an error page is delivered like any
    // other body, and the owner judges it.
    static const QByteArray key("content-length: ");
    const QByteArray lower = header.toLower();
    const qsizetype at = lower.indexOf(key);
    if (at >= 0)
        m_contentLength = leadingSize(lower, at + key.size());
}

void CZelHTTPDownload::takeBody(const QByteArray &bytes)
{
    // The announced length is the body: once it is in, the download is
    // whole, and whatever a server sends after it is no part of it.
    QByteArray piece = bytes;
    const bool whole = m_contentLength > 0 && m_body.size() + piece.size() >= m_contentLength;
    if (whole)
        piece.truncate(m_contentLength - m_body.size());
    if (m_body.size() + piece.size() > m_maxSize) {
        cutShort(QStringLiteral("sent more than the %1 bytes allowed").arg(m_maxSize));
        return;
    }
    m_body.append(piece);
    const quint64 generation = m_generation;
    if (m_callback && !m_reported) {
        HTTPDownloadInfo info = record(false);
        m_callback(&info);
        if (generation != m_generation)
            return;
    }
    emit aData(piece);
    if (!whole || generation != m_generation)
        return;
    if (m_socket)
        m_socket->close();
    end(true);
}

void CZelHTTPDownload::OnError(int)
{
    end(false);
}

void CZelHTTPDownload::OnConnectionClosed()
{
    end(true);
}

void CZelHTTPDownload::onIdle()
{
    cutShort(QStringLiteral("sent almost nothing for %1 s")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(m_idle.intervalAsDuration()).count()));
}

void CZelHTTPDownload::onTimeLimit()
{
    cutShort(QStringLiteral("did not finish within %1 s")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(m_timeLimit).count()));
}

void CZelHTTPDownload::cutShort(const QString &why)
{
    if (m_phase != Phase::Header && m_phase != Phase::Body)
        return;
    QString host;
    quint16 port = 0;
    ParseUrl(m_url, host, port);
    debugLog(DebugHighLevel,
        QStringLiteral("CZelHTTPDownload: %1:%2 %3, giving up\n").arg(host).arg(port).arg(why));
    m_cutOff = true;
    if (m_socket)
        m_socket->close();
    end(false);
}

void CZelHTTPDownload::end(bool closedByServer)
{
    if (m_phase != Phase::Header && m_phase != Phase::Body)
        return;
    m_idle.stop();
    m_limit.stop();
    // A header that never reached its blank line carries no body.
    m_header.clear();
    m_phase = Phase::Ended;
    const quint64 generation = m_generation;
    emit aFinished();
    if (generation != m_generation)
        return;
    if (m_callback && !m_reported) {
        m_reported = true;
        HTTPDownloadInfo info = record(true, closedByServer);
        m_callback(&info);
    }
}

HTTPDownloadInfo CZelHTTPDownload::record(bool completed, bool closedByServer) const
{
    HTTPDownloadInfo info;
    const qint64 received = m_body.size();
    // Without a length only the server's own close says the body is whole;
    // after an error or a time-out it may be cut anywhere.
    info.total = completed && closedByServer && m_contentLength == 0 ? received : m_contentLength;
    info.received = received;
    info.user = m_user;
    info.data = received > 0 ? m_body.constData() : nullptr;
    info.completed = completed;
    return info;
}
