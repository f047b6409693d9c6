/*
 * Turns the bytes of one reply into a status, a few header values and a body, however the reads
 * happen to be cut. Bytes collect in m_held until a header, a line or a piece of body can be taken
 * off its front. takeHeader() settles how the body is framed, and takeBody() then follows that:
 * chunks, a counted length, or everything until closed() is called. A malformed reply ends in
 * failed(), after which feed() keeps returning false, so one reader serves one reply.
 */
#include "shell/web/HttpReplyReader.h"

#include "shell/web/HttpReplyHeader.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace
{

constexpr qsizetype MaxReasonLength = 80;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

QString printable(const QByteArray &text)
{
    QString out;
    for (const char c : text) {
        if (out.size() >= MaxReasonLength)
            break;
        if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(c);
    }
    return out.trimmed();
}

} // namespace

bool HttpReplyReader::parseLength(const QByteArray &text, qint64 *length)
{
    // The digit test comes first because toLongLong() would also accept a sign or surrounding
    // blanks. Nineteen digits can still overflow: 9999999999999999999 passes this line and is
    // refused through ok.
    if (text.isEmpty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    bool ok = false;
    *length = text.toLongLong(&ok);
    return ok;
}

bool HttpReplyReader::parseChunkSize(const QByteArray &line, qint64 *size)
{
    qsizetype end = 0;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line.at(end))))
        ++end;
    // Fifteen hex digits are 60 bits, so the value always fits a qint64. "1a;x=1" gives 26, while
    // "1a x" is refused below.
    if (end == 0 || end > 15)
        return false;
    const QByteArray rest = line.mid(end).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(';'))
        return false;
    bool ok = false;
    *size = line.left(end).toLongLong(&ok, 16);
    return ok;
}

// Returns false so that callers can end with it directly. Body bytes appended earlier stay with
// the caller.
bool HttpReplyReader::failed()
{
    m_state = State::Failed;
    m_held.clear();
    return false;
}

bool HttpReplyReader::feed(const QByteArray &bytes, QByteArray *body)
{
    if (m_state == State::Failed)
        return false;
    m_held += bytes;
    if (m_state == State::Header) {
        const HttpHeaderEnd end = findHttpHeaderEnd(m_held);
        // Needed even though growth is bounded below: one large read can bring an oversized header
        // together with its blank line.
        if (end.found() && end.headerSize > MaxHeaderBytes)
            return failed();
        // A blank line may still end a header of the largest size.
        if (!end.found())
            return m_held.size() < MaxHeaderBytes + 4 || failed();
        const QByteArray header = m_held.left(end.headerSize);
        // What follows the blank line stays in m_held as the start of the body, for the next
        // feed().
        m_held.remove(0, end.bodyStart);
        if (!takeHeader(header))
            return failed();
        // The caller looks at the status before any body is handed out.
        return true;
    }
    return takeBody(body);
}

bool HttpReplyReader::takeHeader(const QByteArray &header)
{
    QList<QByteArray> lines = header.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[0-9] ([0-9]{3})(?: (.*))?$"));
    const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(lines.first()));
    if (!match.hasMatch())
        return false;
    m_status = match.captured(1).toInt();
    m_reason = printable(match.captured(2).toLatin1());
    bool hasLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Two lengths leave the body's end in doubt.
            if (hasLength || !parseLength(value, &m_length))
                return false;
            hasLength = true;
        } else if (name == "transfer-encoding") {
            // The codings may come as a list or over several lines; an empty element, as in
            // "chunked,", is refused too.
            for (const QByteArray &coding : value.toLower().split(',')) {
                const QByteArray trimmed = coding.trimmed();
                if (trimmed == "chunked")
                    m_chunked = true;
                else if (trimmed != "identity")
                    return false; // a coding this reader cannot undo
            }
        } else if (name == "location" && m_location.isEmpty()) {
            m_location = value;
        }
    }
    // Chunks frame the body whatever length is announced beside them.
    if (m_chunked)
        m_length = -1;
    // These replies never have a body.
    if (m_status == 204 || m_status == 304 || (m_status >= 100 && m_status < 200)) {
        m_chunked = false;
        m_length = 0;
    }
    // Without chunks or a length, only the server's close can end the body. A length of 0
    // completes the reply at once, so any further byte is an error.
    m_toClose = !m_chunked && m_length < 0;
    m_state = m_length == 0 ? State::Complete : State::Body;
    return true;
}

bool HttpReplyReader::takeBody(QByteArray *body)
{
    if (m_held.isEmpty())
        return true;
    if (m_state == State::Complete)
        return failed(); // bytes past the reply's end
    if (m_chunked)
        return takeChunks(body);
    // Checked before appending, so no part of an overlong piece is handed out: with length 10 and
    // 8 received, 3 held bytes fail.
    if (m_length >= 0 && m_held.size() > m_length - m_received)
        return failed();
    m_received += m_held.size();
    body->append(m_held);
    m_held.clear();
    if (m_length >= 0 && m_received == m_length)
        m_state = State::Complete;
    return true;
}

bool HttpReplyReader::nextLine(QByteArray *line)
{
    const qsizetype lf = m_held.indexOf('\n');
    if (lf < 0)
        return false;
    *line = m_held.left(lf);
    if (line->endsWith('\r'))
        line->chop(1);
    m_held.remove(0, lf + 1);
    return true;
}

bool HttpReplyReader::takeChunks(QByteArray *body)
{
    // "5\r\nhello\r\n0\r\n\r\n" runs Size, Data, DataEnd, Size, Trailer: the 0 leads to the
    // trailer, whose empty line completes the reply. A read may stop anywhere, since m_chunk and
    // m_chunkLeft keep the place.
    while (!m_held.isEmpty()) {
        if (m_chunk == Chunk::Data) {
            const qsizetype take = qsizetype(std::min<qint64>(m_chunkLeft, m_held.size()));
            body->append(m_held.constData(), take);
            m_held.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft == 0)
                m_chunk = Chunk::DataEnd;
            continue;
        }
        // The loop only comes back here with bytes left over after the trailer's empty line.
        if (m_state == State::Complete)
            return failed();
        QByteArray line;
        if (!nextLine(&line)) {
            // A chunk line of the largest size may still wait for the LF
            // after its CR; a trailer line's CR is counted as its line end.
            const qsizetype bound
                = m_chunk == Chunk::Trailer ? MaxHeaderBytes - m_trailerBytes : MaxChunkLineBytes + 1;
            return m_held.size() <= bound || failed();
        }
        switch (m_chunk) {
        case Chunk::Size:
            if (line.size() > MaxChunkLineBytes || !parseChunkSize(line, &m_chunkLeft))
                return failed();
            m_chunk = m_chunkLeft == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        case Chunk::DataEnd:
            if (!line.isEmpty())
                return failed();
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer:
            // The added 1 stands for the LF; nextLine() has already removed a CR. The sum runs
            // over all trailer lines, so many short ones meet the same bound as one long one.
            m_trailerBytes += line.size() + 1;
            if (m_trailerBytes > MaxHeaderBytes)
                return failed();
            if (line.isEmpty())
                m_state = State::Complete;
            break;
        case Chunk::Data:
            break;
        }
    }
    return true;
}

// Does not look at m_held, so body bytes that came with the header must be drawn out by another
// feed() first. A counted or chunked body still in progress gives false.
bool HttpReplyReader::closed()
{
    if (m_state == State::Body && m_toClose) {
        m_state = State::Complete;
        return true;
    }
    return m_state == State::Complete;
}
