#pragma once

#include <QByteArray>
#include <QString>

// Reads one HTTP/1.x reply from the bytes of a connection as they come: the
// status line and header, then the body as the header frames it (a
// Content-Length, chunks, or everything up to the server's close). Every
// length and line comes from the peer and is checked: a header, a chunk's
// size line and the trailer are bounded, a chunk size or length that does
// not fit is refused, a body longer than its length is an error as soon as
// the first byte too many arrives.
//
// feed() stops once the header is complete, so the caller can look at the
// status before any of the body is handed out; the next feed() (with more
// bytes or none) goes on with what was already received.
class HttpReplyReader
{
public:
    static constexpr qsizetype MaxHeaderBytes = 16 * 1024;
    static constexpr qsizetype MaxChunkLineBytes = 1024;

    enum class State { Header, Body, Complete, Failed };

    // Takes the next bytes of the connection; the body bytes they (and what
    // was held back) make are appended to body. False once the reply is
    // malformed or goes on past its end.
    [[nodiscard]] bool feed(const QByteArray &bytes, QByteArray *body);
    // The server closed the connection: true when the reply was whole. A
    // body without length or chunks ends here.
    [[nodiscard]] bool closed();

    State state() const { return m_state; }
    bool headerDone() const { return m_state == State::Body || m_state == State::Complete; }
    bool isComplete() const { return m_state == State::Complete; }
    int status() const { return m_status; }
    // The reason phrase, printable ASCII only and at most 80 characters.
    QString reason() const { return m_reason; }
    // -1 when the header gives none (chunks, or a body to the close).
    qint64 contentLength() const { return m_length; }
    bool isChunked() const { return m_chunked; }
    QByteArray location() const { return m_location; }

    // A non-negative decimal number of at most 19 digits that fits 63 bits,
    // nothing else.
    [[nodiscard]] static bool parseLength(const QByteArray &text, qint64 *length);
    // A chunk size line: 1 to 15 hex digits, then nothing, blanks or an
    // extension after ";".
    [[nodiscard]] static bool parseChunkSize(const QByteArray &line, qint64 *size);

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };

    [[nodiscard]] bool takeHeader(const QByteArray &header);
    [[nodiscard]] bool takeBody(QByteArray *body);
    [[nodiscard]] bool takeChunks(QByteArray *body);
    // The next line of the held bytes, without its line end; false while
    // it has not ended.
    bool nextLine(QByteArray *line);
    bool failed();

    State m_state = State::Header;
    QByteArray m_held;
    int m_status = 0;
    QString m_reason;
    qint64 m_length = -1;
    qint64 m_received = 0;
    bool m_chunked = false;
    bool m_toClose = false;
    QByteArray m_location;
    Chunk m_chunk = Chunk::Size;
    qint64 m_chunkLeft = 0;
    qsizetype m_trailerBytes = 0;
};
