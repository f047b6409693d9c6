/*
 * Takes one accepted connection from its request line to the last byte of the file. start ties the
 * socket and two timers to the slots; sock_readyRead gathers bytes until a line end and hands the
 * line to handleRequest, which refuses it or sends the header and the first chunk. From there
 * processChunk and sock_bytesWritten alternate. Refusals, errors, time-outs and the normal end
 * meet in discard, whose flag turns away signals that arrive before the deletion. The descriptor
 * and the number must be set before start, which logs the number and the peer.
 */
#include "core/FileTransfer.h"

#include "Common/TextUtils.h"

#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/FileServerLog.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace
{

const QString MaskedKey = QStringLiteral("********");

} // namespace

FileTransfer::FileTransfer(FileServer *server)
    : QObject(server)
    , m_server(server)
{
    // Only the request line is ever read; the rest a peer sends waits in
    // the kernel instead of growing our buffer.
    m_socket.setReadBufferSize(RequestBufferSize);
    m_requestTimer.setSingleShot(true);
    m_stallTimer.setSingleShot(true);
}

FileTransfer::~FileTransfer()
{
    // abort can emit disconnected at once; its slot would then log and call discard on an object
    // already being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

bool FileTransfer::setSocketDescriptor(qintptr socket)
{
    return m_socket.setSocketDescriptor(socket);
}

QHostAddress FileTransfer::peer() const
{
    const QHostAddress peer = m_socket.peerAddress();
    bool mapped = false;
    const QHostAddress v4(peer.toIPv4Address(&mapped));
    return mapped ? v4 : peer;
}

void FileTransfer::start(std::chrono::milliseconds requestTimeout)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &FileTransfer::sock_readyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &FileTransfer::sock_connectionClosed);
    // A reset or a failed write ends the transfer as a close does.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &FileTransfer::sock_connectionClosed);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &FileTransfer::sock_bytesWritten);
    connect(&m_requestTimer, &QTimer::timeout, this, &FileTransfer::requestTimedOut);
    connect(&m_stallTimer, &QTimer::timeout, this, &FileTransfer::readerStalled);
    m_requestTimer.start(requestTimeout);
    log(QStringLiteral(": new transfer: ip=[") + peer().toString() + QStringLiteral("]\n"));
}

// Only ever shortens the wait: with 30 s left and a limit of 5 s the timer starts anew at 5 s,
// with 2 s left it runs on. Once the line has come the timer is stopped, so a transfer being
// served is not touched.
void FileTransfer::hurryRequest(std::chrono::milliseconds limit)
{
    if (m_requestTimer.isActive() && m_requestTimer.remainingTimeAsDuration() > limit)
        m_requestTimer.start(limit);
}

void FileTransfer::discard()
{
    if (m_discarded)
        return;
    m_discarded = true;
    m_requestTimer.stop();
    m_stallTimer.stop();
    // Emitted while the object is whole. The deletion has to wait for the event loop because
    // discard can be called from a slot of m_socket, a member that would be destroyed in the
    // middle of its own signal.
    emit discarding();
    deleteLater();
}

void FileTransfer::sock_readyRead()
{
    if (m_discarded)
        return;
    log(QStringLiteral(": data ready\n"));
    if (m_serving) {
        // Whatever follows the request plays no part.
        m_socket.skip(m_socket.bytesAvailable());
        return;
    }
    // Reads no more than is missing to 1024 bytes: with 1000 held, 24. The amount cannot reach
    // zero, since a full buffer goes to handleRequest, which either sets m_serving or discards.
    const QByteArray data = m_socket.read(RequestBufferSize - m_request.size());
    if (data.isEmpty())
        return;
    m_request += data;

    QByteArray line;
    if (m_request.size() >= RequestBufferSize) {
        line = m_request.left(RequestBufferSize - 1);
    } else {
        const qsizetype cr = m_request.indexOf('\r');
        const qsizetype lf = m_request.indexOf('\n');
        if (cr < 0 && lf < 0)
            return; // the line may come in several pieces
        // Either character ends the line and the earlier one wins: "GET /k/a\r\n" has cr 8 and lf
        // 9, so 8 characters are kept.
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : qMin(cr, lf);
        line = m_request.left(end);
    }
    m_requestTimer.stop();
    handleRequest(line);
}

void FileTransfer::handleRequest(const QByteArray &line)
{
    const QString text = QString::fromLatin1(line);
    log(QStringLiteral(": request: [") + fileServerLogSafe(maskKey(text)) + QStringLiteral("]\n"));
    QString resource;
    QString version;
    if (!parseRequestLine(text, &resource, &version))
        return discard();
    log(QStringLiteral(": res: [") + fileServerLogSafe(maskKey(resource)) + QStringLiteral("], http_ver: [")
        + fileServerLogSafe(version) + QStringLiteral("]\n"));

    QString path;
    QString key;
    if (!splitResource(resource, &path, &key))
        return discard();
    const FileServerItem *offer = m_server->findOffer(key);
    if (!offer)
        return discard();
    // Connected before the first processChunk below, or the owner would miss the first progress
    // and, for a file of one chunk, the finish too.
    connectOwner(offer->owner());
    log(QStringLiteral(": validated: key=[") + MaskedKey + QStringLiteral("]\n"));

    const QString served = resolvePath(*offer, path);
    if (served.isEmpty())
        return discard();
    log(QStringLiteral(": serving: [") + fileServerLogSafe(served) + QStringLiteral("]\n"));
    m_file.setFileName(served);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return discard();

    // Set before valid, whose receivers may ask isServing, and before any write, since
    // sock_bytesWritten ignores what goes out earlier.
    m_serving = true;
    m_total = m_file.size();
    emit valid();
    // Each line ends with a bare line feed: the receiving side of this client
    // looks for the first "\n\n".
    const QString header = QStringLiteral("HTTP/1.0 200 OK\nContent-Type: ")
        + mimeType(QFileInfo(served).fileName()) + QStringLiteral("\nContent-Length: ")
        + QString::number(m_total) + QStringLiteral("\nConnection: close\n\n");
    fileServerLog(QStringLiteral("Sending header:\n") + header);
    m_socket.write(header.toLatin1());
    m_stallTimer.start(m_server->stallTimeout());
    processChunk();
}

void FileTransfer::connectOwner(QObject *owner)
{
    if (!owner)
        return;
    // The owner lives in another part of the client; its slots are matched by name.
    connect(this, SIGNAL(aProgress(qint64, qint64)), owner, SLOT(slotProgress(qint64, qint64)));
    connect(this, SIGNAL(aFinish()), owner, SLOT(slotFinish()));
}

QString FileTransfer::resolvePath(const FileServerItem &offer, const QString &path)
{
    if (path.contains(QChar(0)))
        return {};
    const QFileInfo &offered = offer.fileInfo();
    QString resolved;
    if (!offer.isFolder()) {
        // The request is only compared with the offered name and never joined to a path, so
        // separators and ".." in it lead nowhere.
        if (path != offered.fileName())
            return {};
        resolved = offered.absoluteFilePath();
    } else {
        // For the offered folder "docs", "docs/a/b.txt" splits into "docs" and "/a/b.txt". A bare
        // "docs" gets "/", which resolves to the folder itself and is refused by the isFile test
        // at the end.
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        const QString folderName = slash < 0 ? path : path.left(slash);
        const QString remainder = slash < 0 ? QStringLiteral("/") : path.mid(slash);
        if (folderName != offered.fileName())
            return {};
        // Every link resolved, the last component included, on both sides:
        // a link inside the folder must not lead out of it.
        const QString root = QFileInfo(offered.absoluteFilePath()).canonicalFilePath();
        // canonicalFilePath is empty for what does not exist, so a missing file or a broken link
        // is refused here too.
        resolved = QFileInfo(offered.absoluteFilePath() + remainder).canonicalFilePath();
        if (root.isEmpty() || resolved.isEmpty())
            return {};
        // With the slash on the end, root "/s/docs" does not let "/s/docs2/x" through; a root of
        // "/" has it already.
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (resolved != root && !resolved.startsWith(prefix)) {
            log(QStringLiteral(": illegal path.  hacking attempt?\n"));
            return {};
        }
    }
    // Folders are not served, nor anything but a plain file (a pipe would
    // block the open).
    if (!QFileInfo(resolved).isFile())
        return {};
    return resolved;
}

void FileTransfer::processChunk()
{
    if (m_finished || m_discarded)
        return;
    // A chunk of its own each time: the socket keeps it without a copy.
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    const qint64 count = m_file.read(chunk.data(), ChunkSize);
    if (count < 0) {
        log(QStringLiteral(": read error: ") + m_file.errorString() + QStringLiteral("\n"));
        return discard();
    }
    // atEnd marks the last chunk as it is read, without an empty pass after it: 150000 bytes go as
    // 65536, 65536 and 18928, and the third sets m_finished. An empty file finishes on the first
    // pass, with count 0.
    if (count == 0 || m_file.atEnd()) {
        m_file.close();
        m_finished = true;
    }
    m_sent += count;
    fileServerLog(QStringLiteral("\r%1: sent %2 bytes                    ")
                      .arg(fileServerNumber(m_number), QString::number(m_sent)));
    // The buffer was never initialised, so the part beyond the bytes read must not go out.
    chunk.truncate(count);
    m_socket.write(chunk);
    // The owner's slots may run a nested event loop that deletes us.
    const QPointer<FileTransfer> alive(this);
    emit aProgress(m_sent, m_total);
    if (m_finished)
        emit aFinish();
    // Hands the chunk to the system now rather than on the next pass of
    // the event loop.
    if (alive)
        m_socket.flush();
}

void FileTransfer::sock_bytesWritten(qint64)
{
    if (m_discarded || !m_serving)
        return;
    // Counts anew from each piece the system accepts, so a slow reader is kept and only one that
    // takes nothing is dropped.
    m_stallTimer.start(m_server->stallTimeout());
    // The next chunk waits until the socket's buffer is empty, which holds memory to about one
    // chunk however large the file.
    if (m_socket.bytesToWrite() > 0)
        return;
    if (m_finished) {
        fileServerLog(
            QStringLiteral("\n") + fileServerNumber(m_number) + QStringLiteral(": transfer finished.\n"));
        // Cut off first, or the disconnected signal of the orderly close would log "connection
        // closed" as well.
        m_socket.disconnect(this);
        m_socket.disconnectFromHost();
        return discard();
    }
    // Through the event loop, since the flush in processChunk can bring us here and a direct call
    // would nest one chunk in the next.
    QTimer::singleShot(0, this, &FileTransfer::processChunk);
}

void FileTransfer::sock_connectionClosed()
{
    // A reset brings both errorOccurred and disconnected; the second finds the flag set.
    if (m_discarded)
        return;
    fileServerLog(
        QStringLiteral("\n") + fileServerNumber(m_number) + QStringLiteral(": connection closed\n"));
    discard();
}

void FileTransfer::requestTimedOut()
{
    // Pieces of a line do not restart the timer, so the limit covers the whole request.
    log(QStringLiteral(": no complete request in time\n"));
    discard();
}

void FileTransfer::readerStalled()
{
    log(QStringLiteral(": the reader took nothing in time\n"));
    discard();
}

void FileTransfer::log(const QString &text) const
{
    fileServerLog(fileServerNumber(m_number) + text);
}

bool FileTransfer::parseRequestLine(const QString &line, QString *resource, QString *version)
{
    // simplified drops the blank at the end, so a bare "GET " is refused. "GET /k/a HTTP/1.0"
    // gives resource "/k/a" and version "HTTP/1.0"; without a second blank the version is empty.
    if (!line.simplified().startsWith(QLatin1String("GET ")))
        return false;
    const QString rest = line.mid(4);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    *resource = blank < 0 ? rest : rest.left(blank);
    *version = blank < 0 ? QString() : rest.mid(blank + 1);
    return true;
}

bool FileTransfer::splitResource(const QString &resource, QString *path, QString *key)
{
    if (!resource.startsWith(QLatin1Char('/')))
        return false;
    // "/abc/my%20file.txt" gives key "abc" and path "my file.txt". The split comes before the
    // decoding, so a %2F cannot move the end of the key.
    const qsizetype slash = resource.indexOf(QLatin1Char('/'), 1);
    if (slash < 0)
        return false;
    *key = resource.mid(1, slash - 1);
    *path = urlDecode(resource.mid(slash + 1));
    return true;
}

QString FileTransfer::maskKey(const QString &text)
{
    // The resource follows the first blank of a request line; its first
    // segment, after one "/" where there is one, is what a key would be.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    qsizetype start = blank < 0 ? 0 : blank + 1;
    if (start < text.size() && text.at(start) == QLatin1Char('/'))
        ++start;
    qsizetype end = start;
    while (end < text.size() && text.at(end) != QLatin1Char('/') && text.at(end) != QLatin1Char(' '))
        ++end;
    if (end == start)
        return text;
    return text.left(start) + MaskedKey + text.mid(end);
}

QString FileTransfer::urlDecode(const QString &text)
{
    return decodeUrlName(text);
}

QString FileTransfer::mimeType(const QString &fileName)
{
    // A dot in first place starts no extension: ".txt" gets the fallback type, "a.b.PNG" gets
    // image/png.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
    if (extension == QLatin1String("txt") || extension == QLatin1String("c")
        || extension == QLatin1String("h") || extension == QLatin1String("cpp"))
        return QStringLiteral("text/plain");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (extension == QLatin1String("jpeg") || extension == QLatin1String("jpg")
        || extension == QLatin1String("jpe"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    return QStringLiteral("application/octet-stream");
}
