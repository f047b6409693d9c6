/*
 * Answers HTTP requests on the loopback address with replies a test has set, and records each
 * request and its departures from the expected form. readRequest() gathers bytes up to a blank
 * line, splits out script and query, lets replyFor() choose an answer and cuts it into pieces.
 * sendNext() writes one piece per call, driven by a timer or by releaseChunk(), and finish()
 * closes the connection if the reply asks for it. A connection serves one request, and its record
 * stays in the list until the service is destroyed.
 */
#include "tests/fakes/FakeWebService.h"

#include <QTcpSocket>
#include <QTimer>

namespace
{

constexpr qsizetype MaxRequestSize = 16 * 1024;
// Removed from the path before lookup, so /messenger/bin/ip.php is found as ip.php. A path outside
// this folder keeps its leading slash as the key.
const QByteArray ScriptFolder("/messenger/bin/");

void appendLittleEndian16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Packs codes of a fixed bit width, least significant bit first, as GIF's
// LZW stream wants them.
class BitWriter
{
public:
    // The code must fit in width bits, or its upper bits would spoil the codes after it. Fewer
    // than 8 bits remain between calls, which leaves ample room in 32. Putting 4, 1 and 4 at width
    // 3 gives 4 + 8 + 256 = 0x10c: byte 0c goes out and one bit stays.
    void put(int code, int width)
    {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        // A last partial byte is padded with zero bits above the code. The state is not reset, so
        // each stream needs its own writer.
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

QByteArray printable(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            out += "\\x" + QByteArray::number(uchar(c), 16);
        else
            out += c;
    }
    return out;
}

} // namespace

// Content-Length is taken from the whole body. A reply shortened later by stopAfter therefore
// still announces the full size, as a broken transfer would.
QByteArray FakeWebService::Reply::bytes() const
{
    if (noHeader)
        return body;
    QByteArray out = status + lineEnd;
    for (const QByteArray &header : headers)
        out += header + lineEnd;
    if (contentLength)
        out += "Content-Length: " + QByteArray::number(body.size()) + lineEnd;
    out += lineEnd;
    out += body;
    return out;
}

QByteArray FakeWebService::Request::value(const QByteArray &key) const
{
    // The first matching key wins, and only the value is decoded: b in a=1&b=x%20y gives "x y",
    // while a plus sign stays a plus. A missing key gives a null array, which compares equal to an
    // empty value.
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals >= 0 && pair.left(equals) == key)
            return QByteArray::fromPercentEncoding(pair.mid(equals + 1));
    }
    return QByteArray();
}

FakeWebService::FakeWebService(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeWebService::accept);

    // The strings 101 and 102 in the banners below are the keys of these two images, so
    // get_img.php can serve them by id.
    setImage("101", gifImage(8, 4, { 0xff0000, 0x0000ff }));
    setImage("102", gifImage(8, 4, { 0x00ff00 }));
    setReply("ads_server_test.php",
        okReply(adsReply("ads-1", "1:2.5:30:20",
            { { "http://www.example.com/spring", "Spring sale", "1", "101" },
                { "weather", "Weather", "0", "102" } })));
    setReply("get_version.php", okReply("105"));
    QByteArray package("PK\x03\x04", 4);
    // A fixed pattern (3, 10, 17 and so on) fills the package to exactly 64 KiB, so every run
    // serves the same bytes.
    for (int i = 0; package.size() < 64 * 1024; ++i)
        package.append(char((i * 7 + 3) & 0xff));
    setReply("get_co_brand.php", okReply(package));
    setReply("registration.php", okReply(QByteArray()));
    setReply("mail_passwd.php", okReply("OK"));
    setReply("mail_notice.php", okReply("OK"));
    setReply("ip.php", okReply("127.0.0.1"));
}

FakeWebService::~FakeWebService()
{
    for (Connection *connection : std::as_const(m_connections)) {
        // The handlers hold plain connection pointers. Sockets are aborted first, and no event
        // loop runs between the delete and the end of the server that owns them.
        if (connection->socket)
            connection->socket->abort();
        delete connection;
    }
}

bool FakeWebService::listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    // Kept apart from the server, whose port reads 0 once refuse() has closed it; baseUrl() then
    // still names the refused address.
    m_port = m_server.serverPort();
    return true;
}

QString FakeWebService::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(host()).arg(m_port);
}

FakeWebService::Reply FakeWebService::okReply(const QByteArray &body)
{
    Reply reply;
    reply.body = body;
    return reply;
}

void FakeWebService::setReply(const QByteArray &script, const Reply &reply)
{
    m_replies.insert(script, reply);
}

void FakeWebService::setResponder(const QByteArray &script, Responder responder)
{
    m_responders.insert(script, std::move(responder));
}

void FakeWebService::setQueryReply(
    const QByteArray &script, const QByteArray &key, const QByteArray &value, const Reply &reply)
{
    // Entries are added, not replaced; replyFor() searches from the newest, so a later entry for
    // the same key and value wins.
    m_queryReplies.append({ script, key, value, reply });
}

void FakeWebService::setImage(const QByteArray &id, const QByteArray &bytes)
{
    Reply reply = okReply(bytes);
    reply.headers.append("Content-Type: image/gif");
    m_images.insert(id, reply);
}

void FakeWebService::setImageReply(const QByteArray &id, const Reply &reply)
{
    // Shares the table with setImage(), so the last call of either for an id decides.
    m_images.insert(id, reply);
}

QByteArray FakeWebService::adsReply(
    const QByteArray &id, const QByteArray &settings, const QList<Banner> &banners)
{
    QByteArray out;
    // Each entry is one line with its key between tildes, such as ~~ID~ads-1. An empty id or
    // settings string leaves its line out.
    if (!id.isEmpty())
        out += "~~ID~" + id + '\n';
    if (!settings.isEmpty())
        out += "~~Settings~" + settings + '\n';
    for (const Banner &banner : banners) {
        out += "~~Banner_url~" + banner.url + '\n';
        out += "~~Banner_name~" + banner.name + '\n';
        out += "~~Banner_id~" + banner.id + '\n';
        out += "~~Banner_boss~" + banner.boss + '\n';
    }
    return out;
}

void FakeWebService::refuse()
{
    // Closes only the listener: new connections are refused, while accepted ones carry on to their
    // end.
    m_server.close();
}

void FakeWebService::releaseChunk()
{
    // Walks a copy, so a change to the list while a piece is being sent cannot upset the loop.
    // Each held connection gets one piece per call. The first piece goes out unasked, so a reply
    // in three pieces needs two calls.
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        if (connection->answered && !connection->pieces.isEmpty() && connection->delayMs == HoldChunks)
            sendNext(connection);
    }
}

int FakeWebService::heldConnections() const
{
    int held = 0;
    for (const Connection *connection : m_connections) {
        if (connection->socket && connection->answered && !connection->pieces.isEmpty()
            && connection->delayMs == HoldChunks)
            ++held;
    }
    return held;
}

QList<QByteArray> FakeWebService::requestLines() const
{
    QList<QByteArray> lines;
    for (const Request &request : m_requests)
        lines.append(request.line);
    return lines;
}

int FakeWebService::openConnections() const
{
    int open = 0;
    for (const Connection *connection : m_connections) {
        // A socket that is still closing is not counted as open.
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void FakeWebService::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new Connection;
        connection->socket = socket;
        m_connections.append(connection);
        connect(socket, &QIODevice::readyRead, this, [this, connection] { readRequest(connection); });
    }
}

void FakeWebService::readRequest(Connection *connection)
{
    if (!connection->socket)
        return;
    const QByteArray bytes = connection->socket->readAll();
    if (connection->answered) {
        fail(QStringLiteral("bytes after the request: %1").arg(QString::fromLatin1(printable(bytes))));
        return;
    }
    connection->input += bytes;
    const qsizetype lf = connection->input.indexOf("\n\n");
    const qsizetype crlf = connection->input.indexOf("\r\n\r\n");
    qsizetype end = -1;
    if (lf >= 0)
        end = lf + 2;
    // The earlier of the two blank-line forms ends the request. CRLF is recognised too, so that a
    // client using it gets a recorded failure and an answer instead of waiting forever.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        end = crlf + 4;
    if (end < 0) {
        if (connection->input.size() > MaxRequestSize) {
            fail(QStringLiteral("request without an end"));
            connection->socket->abort();
        }
        return;
    }

    Request request;
    request.raw = connection->input.left(end);
    const qsizetype lineEnd = request.raw.indexOf('\n');
    request.line = request.raw.left(lineEnd);
    if (request.line.endsWith('\r'))
        request.line.chop(1);
    // The line has lost its CR by now, so any CR or header line makes this comparison fail.
    // Failures here are only recorded, and the client is still answered.
    if (request.raw != request.line + "\n\n")
        fail(QStringLiteral("not a bare request line and one blank line, both ending in LF: %1")
                 .arg(QString::fromLatin1(printable(request.raw))));
    if (end != connection->input.size())
        fail(QStringLiteral("bytes after the request: %1")
                 .arg(QString::fromLatin1(printable(connection->input.mid(end)))));

    const QList<QByteArray> parts = request.line.split(' ');
    QByteArray path;
    if (parts.size() != 3 || parts.at(0) != "GET" || parts.at(2) != "HTTP/1.0"
        || !parts.at(1).startsWith("http://")) {
        fail(QStringLiteral("not \"GET <absolute URL> HTTP/1.0\": %1")
                 .arg(QString::fromLatin1(printable(request.line))));
    } else {
        const QByteArray target = parts.at(1);
        const qsizetype slash = target.indexOf('/', 7);
        path = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    const qsizetype question = path.indexOf('?');
    if (question >= 0) {
        request.query = path.mid(question + 1);
        path.truncate(question);
    }
    request.script = path.startsWith(ScriptFolder) ? path.mid(ScriptFolder.size()) : path;

    m_requests.append(request);
    connection->answered = true;
    // Emitted after the request is recorded and before the answer is chosen, so a directly
    // connected slot can still set the reply.
    emit requestReceived(request.line);

    const Reply reply = replyFor(request);
    QByteArray out = reply.bytes();
    // The limit counts status line and headers as well as the body; a negative value sends
    // everything.
    if (reply.stopAfter >= 0)
        out.truncate(reply.stopAfter);
    if (!reply.cutAt.isEmpty()) {
        qsizetype from = 0;
        for (qsizetype cut : reply.cutAt) {
            // Cuts are offsets into the whole reply, kept in rising order and within its size.
            // With 10 bytes, cuts at 4 and 20 give pieces of 4, 6 and 0 bytes; the empty one still
            // takes a turn in sendNext().
            cut = qBound(from, cut, out.size());
            connection->pieces.append(out.mid(from, cut - from));
            from = cut;
        }
        connection->pieces.append(out.mid(from));
    } else if (reply.chunkSize > 0) {
        // A 10-byte reply with chunk size 4 goes out as 4, 4 and 2 bytes.
        for (qsizetype at = 0; at < out.size(); at += reply.chunkSize)
            connection->pieces.append(out.mid(at, reply.chunkSize));
    } else if (!out.isEmpty()) {
        connection->pieces.append(out);
    }
    connection->end = reply.end;
    connection->delayMs = reply.chunkDelayMs;
    connection->endlessPiece = reply.endlessPiece;
    sendNext(connection);
}

FakeWebService::Reply FakeWebService::replyFor(const Request &request) const
{
    // The most specific answer wins: a responder, then a query match, then the script's fixed
    // reply, then an image by id, then 404. A fixed reply for get_img.php therefore hides all
    // images.
    const auto responder = m_responders.constFind(request.script);
    if (responder != m_responders.constEnd())
        return responder.value()(request);
    for (auto q = m_queryReplies.crbegin(); q != m_queryReplies.crend(); ++q) {
        if (q->script == request.script && request.value(q->key) == q->value)
            return q->reply;
    }
    const auto it = m_replies.constFind(request.script);
    if (it != m_replies.constEnd())
        return it.value();
    if (request.script == "get_img.php") {
        const auto image = m_images.constFind(request.value("id"));
        if (image != m_images.constEnd())
            return image.value();
    }
    Reply notFound = okReply("not found");
    notFound.status = "HTTP/1.0 404 Not Found";
    return notFound;
}

void FakeWebService::sendNext(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    if (!connection->pieces.isEmpty()) {
        socket->write(connection->pieces.takeFirst());
        // Hands the piece to the system now; otherwise it could wait in the socket's buffer and
        // leave together with the next one.
        socket->flush();
    }
    if (connection->pieces.isEmpty() && connection->endlessPiece > 0) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        // Never more than a little waits in our own buffer.
        constexpr qint64 queued = 256 * 1024;
        // With a full buffer nothing is written and the check repeats after 1 ms, so a slow reader
        // cannot make memory grow without end.
        const bool room = socket->bytesToWrite() < queued;
        if (room)
            socket->write(QByteArray(connection->endlessPiece, 'x'));
        QTimer::singleShot(
            room ? qMax(connection->delayMs, 0) : 1, socket, [this, connection] { sendNext(connection); });
        // An endless reply never reaches finish(); it stops when the client disconnects or the
        // socket, which is the timer's context, is destroyed.
        return;
    }
    // Tested before the hold, so releasing the last piece also ends the reply without another
    // call.
    if (connection->pieces.isEmpty()) {
        finish(connection);
        return;
    }
    if (connection->delayMs == HoldChunks)
        return;
    QTimer::singleShot(qMax(connection->delayMs, 0), socket, [this, connection] { sendNext(connection); });
}

void FakeWebService::finish(Connection *connection)
{
    // disconnectFromHost() sends what is still buffered before closing. With any other end the
    // connection stays open for the client to close.
    if (connection->end == Reply::Close && connection->socket)
        connection->socket->disconnectFromHost();
}

void FakeWebService::fail(const QString &why)
{
    m_failures.append(why);
}

QByteArray FakeWebService::gifImage(int width, int height, const QList<quint32> &frameColours, int delayCs)
{
    // One frame is made per colour. Four is the limit because the colour table has four entries,
    // and pixel codes 0 to 3 must stay below the clear code.
    const int colours = int(qMin<qsizetype>(frameColours.size(), 4));
    QByteArray out("GIF89a");
    appendLittleEndian16(out, width);
    appendLittleEndian16(out, height);
    out.append(char(0x91)); // global table of 4 colours, 2 bits of colour resolution
    out.append(char(0)); // background colour index
    out.append(char(0)); // pixel aspect ratio
    // The header byte promises four entries, so unused ones are written as black to keep the later
    // blocks in place.
    for (int i = 0; i < 4; ++i) {
        const quint32 rgb = i < colours ? frameColours.at(i) : 0;
        out.append(char((rgb >> 16) & 0xff));
        out.append(char((rgb >> 8) & 0xff));
        out.append(char(rgb & 0xff));
    }
    // Several frames get the looping extension, whose zero count means repeat forever. The length
    // is explicit because the data contains zero bytes.
    if (colours > 1)
        out.append(QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19));

    for (int frame = 0; frame < colours; ++frame) {
        // Graphic control: dispose to background, the delay, no transparency.
        out.append(QByteArray("\x21\xf9\x04\x04", 4));
        appendLittleEndian16(out, delayCs);
        out.append(char(0));
        out.append(char(0));
        // Image descriptor: the whole canvas, no local colour table.
        out.append(char(0x2c));
        appendLittleEndian16(out, 0);
        appendLittleEndian16(out, 0);
        appendLittleEndian16(out, width);
        appendLittleEndian16(out, height);
        out.append(char(0));
        // A clear code before every pixel keeps the code width at 3 bits,
        // so the stream needs no real compression.
        constexpr int minimumCodeSize = 2;
        constexpr int clear = 4;
        constexpr int endOfImage = 5;
        // Each pixel costs 6 bits and the end code 3. An 8 by 4 frame needs 32 * 6 + 3 = 195 bits,
        // so 25 bytes.
        BitWriter bits;
        for (int pixel = 0; pixel < width * height; ++pixel) {
            bits.put(clear, 3);
            bits.put(frame, 3);
        }
        bits.put(endOfImage, 3);
        const QByteArray data = bits.finish();
        out.append(char(minimumCodeSize));
        // A block's length is a single byte, so the data is split at 255. The zero length after
        // the loop marks the end of the frame's data.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}
