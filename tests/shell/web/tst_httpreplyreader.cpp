/*
 * Feeds hand-written HTTP replies to HttpReplyReader and checks what it makes of the header, the
 * body and the close, and at which byte it refuses a bad reply. The table rows hold the reply's
 * bytes and the expected outcome; cutsOf lists the ways to split those bytes, and feedInPieces
 * passes the pieces to a new reader for each split. A reader carries its state from feed to feed,
 * so the order counts: the header's end, then a feed that takes the body, then closed(), which may
 * itself complete a reply. The two static parsers, for lengths and chunk sizes, are also tested on
 * their own.
 */
#include <QtTest>

#include "shell/web/HttpReplyReader.h"

// Qt Test stores table cells by meta type, so State is declared as one to serve as a column in
// addColumn and QFETCH.
Q_DECLARE_METATYPE(HttpReplyReader::State)

namespace
{

// The bounds a server must keep to, written out so that a changed bound is
// noticed.
constexpr qsizetype LargestHeader = 16 * 1024;
// Counts the line without its line end. The bound on the header serves for the trailer after the
// last chunk as well.
constexpr qsizetype LargestChunkLine = 1024;

// Gives failure messages a readable state, since the enum's number would say little.
const char *stateName(HttpReplyReader::State state)
{
    switch (state) {
    case HttpReplyReader::State::Header:
        return "Header";
    case HttpReplyReader::State::Body:
        return "Body";
    case HttpReplyReader::State::Complete:
        return "Complete";
    case HttpReplyReader::State::Failed:
        return "Failed";
    }
    // Reached only by a value outside the four states. With no default label above, a compiler
    // that checks switches over enums can point out a state added later.
    return "?";
}

// How a reply is cut into the pieces the connection hands over.
struct Cuts {
    // Shown in failure messages, as the row's name does not tell which split went wrong.
    QString name;
    // The first piece begins at 0, which is not listed, because feedInPieces adds it. On a reply
    // of ten bytes { 3, 7 } gives the pieces 0 to 3, 3 to 7 and 7 to 10, each without its end
    // offset.
    QList<qsizetype> at; // offsets where a new piece begins, ascending
};

// Splits depend on the size alone, not on the content. A reply of 40 bytes gives 41 of them:
// whole, byte by byte, and 39 cuts into two.
QList<Cuts> cutsOf(qsizetype size)
{
    QList<Cuts> all { { QStringLiteral("whole"), {} } };
    Cuts bytes { QStringLiteral("byte by byte"), {} };
    // Starts at 1 and stops before size, so that no piece is empty: n bytes get n - 1 cuts and so
    // n pieces.
    for (qsizetype i = 1; i < size; ++i)
        bytes.at.append(i);
    all.append(bytes);
    // Every cut into two pieces, or, for the long replies, those near their
    // start and their end (where their bounds lie).
    for (qsizetype i = 1; i < size; ++i) {
        // Keeps the long replies affordable, since each cut reads the whole reply anew. For 16500
        // bytes this leaves 64 cuts at the start, 64 at the end and 16 multiples of 997, 144 in
        // place of 16499.
        if (size <= 2048 || i <= 64 || i >= size - 64 || i % 997 == 0)
            all.append({ QStringLiteral("cut at %1").arg(i), { i } });
    }
    return all;
}

// What came of feeding one reply. The piece offsets mean something only when refused is set, and
// the end offset is one past the piece's last byte.
struct Fed {
    bool refused = false;
    qsizetype pieceStart = 0; // of the piece that was refused
    qsizetype pieceEnd = 0;
    // Collected over all the feeds, as the same array is passed each time; it holds the whole body
    // only if the reader appends to it.
    QByteArray body;
};

// Hands the reply over in pieces as the download dialog does: once a piece
// completes the header, an empty feed takes the body that came with it.
Fed feedInPieces(HttpReplyReader *reader, const QByteArray &reply, const QList<qsizetype> &cuts)
{
    Fed fed;
    // Puts the implied start 0 before the cuts, so that piece i runs from starts[i] to the next
    // start, and the last one to the reply's end.
    QList<qsizetype> starts { 0 };
    starts += cuts;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype start = starts.at(i);
        const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : reply.size();
        // Has to be read before the feed: comparing it with the answer afterwards tells the one
        // piece that completed the header from those that follow.
        const bool hadHeader = reader->headerDone();
        bool ok = reader->feed(reply.mid(start, end - start), &fed.body);
        // Without this feed, body bytes that came in the header's own piece would stay in the
        // reader when no further piece follows, as with the whole reply in one piece. Bytes past
        // the end would go unnoticed for the same reason.
        if (ok && !hadHeader && reader->headerDone())
            ok = reader->feed(QByteArray(), &fed.body);
        // A refusal by the empty feed counts for the piece just handed over, because that piece
        // brought the bytes. Nothing more is fed after it, so the offsets stay those of the first
        // refusal.
        if (!ok) {
            fed.refused = true;
            fed.pieceStart = start;
            fed.pieceEnd = end;
            return fed;
        }
    }
    return fed;
}

// The filler holds no CR, LF or colon, so it lengthens a line without ending it or changing its
// parts.
QByteArray padding(qsizetype size)
{
    return QByteArray(size, 'x');
}

// A header of exactly size bytes before its blank line.
QByteArray headerOfSize(qsizetype size, const QByteArray &lines)
{
    // The padding line comes last and has no line end; the caller adds the CRLF or LF pairs that
    // end the header. With "Content-Length: 5\r\n" as lines the start takes 17 + 19 + 11 = 47
    // bytes, so 16337 bytes of padding make 16384. The size must not be less than the start's own.
    const QByteArray start = "HTTP/1.1 200 OK\r\n" + lines + "X-Padding: ";
    return start + padding(size - start.size());
}

// Ends with the blank line, so rows append their chunks directly and count the refused byte from
// this array's size.
const QByteArray ChunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A trailer of lines of the given lengths, each ended by CRLF, and its blank
// line.
QByteArray trailerOf(const QList<qsizetype> &lengths)
{
    // A length counts the "X-" but not the CRLF, so it must be at least 2. One line of 8000 gives
    // 8002 bytes, and the blank line makes it 8004.
    QByteArray trailer;
    for (const qsizetype length : lengths)
        trailer += "X-" + padding(length - 2) + "\r\n";
    return trailer + "\r\n";
}

} // namespace

// Qt Test runs each private slot as a test, and takes the rows for a slot from the one with the
// same name and _data added. The tests share no reader, so they can run alone or in any order.
class TestHttpReplyReader : public QObject
{
    Q_OBJECT

private slots:
    // Pins the values that mean "not known yet": status 0, an empty reason and a length of -1,
    // which keeps an unknown length apart from a real length of 0.
    void aFreshReaderHasReadNothing()
    {
        HttpReplyReader reader;
        QCOMPARE(reader.state(), HttpReplyReader::State::Header);
        QVERIFY(!reader.headerDone());
        QVERIFY(!reader.isComplete());
        QCOMPARE(reader.status(), 0);
        QCOMPARE(reader.reason(), QString());
        QCOMPARE(reader.contentLength(), qint64(-1));
        QVERIFY(!reader.isChunked());
        QCOMPARE(reader.location(), QByteArray());
        // A connection closed before any byte came brought no reply.
        QVERIFY(!reader.closed());
        // Asking closed() must leave the state alone here. It completes a reply only where the
        // body runs to the close, and no header has come yet.
        QCOMPARE(reader.state(), HttpReplyReader::State::Header);
    }

    // The length column is what contentLength() returns, which is -1 for chunks and for a body
    // without a length. State and whole are separate because a body that runs to the close is
    // still in Body after its last byte, and yet closed() accepts it.
    void readsReply_data()
    {
        // QFETCH in readsReply looks the columns up by these names and types, so the two lists
        // must change together, and each row must fill the columns in this order.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<HttpReplyReader::State>("state"); // once every byte is in
        QTest::addColumn<bool>("whole"); // what closed() says then

        using S = HttpReplyReader::State;
        const QString ok = QStringLiteral("OK");

        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 200
                                << ok << qint64(5) << false << QByteArray() << QByteArray("hello")
                                << S::Complete << true;
        // A bare LF must end lines as well as CRLF does, the blank line included.
        QTest::newRow("length, lines ended by LF")
            << QByteArray("HTTP/1.0 200 OK\nContent-Length: 5\n\nhello") << 200 << ok << qint64(5) << false
            << QByteArray() << QByteArray("hello") << S::Complete << true;
        QTest::newRow("length of nine")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n123456789") << 200 << ok << qint64(9)
            << false << QByteArray() << QByteArray("123456789") << S::Complete << true;
        QTest::newRow("length, names in any case, blanks around, no blank after the colon")
            << QByteArray("HTTP/1.1 200 OK\r\nserver:x\r\nCONTENT-length :5  \r\n\r\nhello") << 200 << ok
            << qint64(5) << false << QByteArray() << QByteArray("hello") << S::Complete << true;
        // Such a line must neither fail the reply nor hide the Content-Length that follows it.
        QTest::newRow("a line without a colon is passed over")
            << QByteArray("HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 5\r\n\r\nhello") << 200 << ok
            << qint64(5) << false << QByteArray() << QByteArray("hello") << S::Complete << true;
        QTest::newRow("length zero") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << 200
                                     << ok << qint64(0) << false << QByteArray() << QByteArray()
                                     << S::Complete << true;
        // Five of ten bytes are in, so the reader still waits in Body, and a close at this point
        // does not make the reply whole.
        QTest::newRow("length cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << 200 << ok << qint64(10)
            << false << QByteArray() << QByteArray("hello") << S::Body << false;
        // 9223372036854775807 is the largest qint64. The reader must accept it as a length and
        // simply go on waiting; nothing may be added to it, or it would overflow.
        QTest::newRow("length of 19 digits")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nhello") << 200 << ok
            << qint64(9223372036854775807) << false << QByteArray() << QByteArray("hello") << S::Body
            << false;
        // With neither a length nor chunks only the close can end the body, which is why the state
        // is Body and whole is true.
        QTest::newRow("body to the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello world") << 200 << ok << qint64(-1) << false
            << QByteArray() << QByteArray("hello world") << S::Body << true;
        QTest::newRow("empty body to the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << 200 << ok << qint64(-1) << false << QByteArray()
            << QByteArray() << S::Body << true;
        // Although the status line is complete, status and reason keep their first values: nothing
        // is given out until the blank line is in.
        QTest::newRow("header cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n") << 0 << QString() << qint64(-1) << false
            << QByteArray() << QByteArray() << S::Header << false;
        QTest::newRow("header of the largest size")
            << headerOfSize(LargestHeader, "Content-Length: 5\r\n") + "\r\n\r\nhello" << 200 << ok
            << qint64(5) << false << QByteArray() << QByteArray("hello") << S::Complete << true;
        // The bound covers the bytes before the blank line, so the same 16384 pass whether two or
        // four bytes end them.
        QTest::newRow("header of the largest size, lines ended by LF")
            << headerOfSize(LargestHeader, "Content-Length: 5\r\n") + "\n\nhello" << 200 << ok << qint64(5)
            << false << QByteArray() << QByteArray("hello") << S::Complete << true;

        // Chunks
        const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz";
        // The size 1a is hexadecimal for 26, the length of the alphabet; read as a decimal number
        // it would fail.
        QTest::newRow("chunks") << ChunkedHeader + "5\r\nhello\r\n1a\r\n" + alphabet + "\r\n0\r\n\r\n"
                                << 200 << ok << qint64(-1) << true << QByteArray() << "hello" + alphabet
                                << S::Complete << true;
        QTest::newRow("chunks, lines ended by LF")
            << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n5\nhello\n3\nabc\n0\n\n") << 200
            << ok << qint64(-1) << true << QByteArray() << QByteArray("helloabc") << S::Complete << true;
        // A is 10 for the ten digits, and 1F is 31 for the 26 letters and ABCDE. Blanks may stand
        // after the number, before an extension or the line's end.
        QTest::newRow("chunk sizes in capitals, with blanks and extensions")
            << ChunkedHeader + "A;name=value\r\n0123456789\r\n1F \r\n" + alphabet
                + "ABCDE\r\n0 ; last\r\n\r\n"
            << 200 << ok << qint64(-1) << true << QByteArray() << "0123456789" + alphabet + "ABCDE"
            << S::Complete << true;
        // Leading zeros count as digits, and 15 is the most a size may have; the same value
        // written with 16 digits is among the refused replies.
        QTest::newRow("chunk size of 15 digits")
            << ChunkedHeader + "000000000000005\r\nhello\r\n0\r\n\r\n"
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Complete << true;
        // "5;" and 1022 bytes of padding make a line of 1024, the bound itself, with its CRLF not
        // counted.
        QTest::newRow("chunk size line of the largest size")
            << ChunkedHeader + "5;" + padding(LargestChunkLine - 2) + "\r\nhello\r\n0\r\n\r\n"
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Complete << true;
        QTest::newRow("chunks with a trailer")
            << ChunkedHeader + "5\r\nhello\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n"
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Complete << true;
        // The figures count a finished line as its length plus one, and the blank line's CR as one
        // more: 8001 + 8382 + 1 = 16384, which just fits.
        QTest::newRow("trailer of the largest size")
            << ChunkedHeader + "0\r\n" + trailerOf({ 8000, LargestHeader - 8001 - 2 }) << 200 << ok
            << qint64(-1) << true << QByteArray() << QByteArray() << S::Complete << true;
        // One line alone may take up the whole bound: 16382 + 1 for the line and 1 for the blank
        // line's CR make 16384. The bound for chunk size lines does not apply here.
        QTest::newRow("trailer of one line of the largest size")
            << ChunkedHeader + "0\r\n" + trailerOf({ LargestHeader - 2 }) << 200 << ok << qint64(-1) << true
            << QByteArray() << QByteArray() << S::Complete << true;
        // The chunks decide where the body ends. The length of 99 must not be waited for, nor be
        // reported by contentLength().
        QTest::newRow("chunks with a length beside them")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n")
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Complete << true;
        QTest::newRow("chunks, coding names in any case and identity beside them")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: Identity ,CHUNKED\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Complete << true;
        QTest::newRow("chunk cut short") << ChunkedHeader + "5\r\nhel" << 200 << ok << qint64(-1) << true
                                         << QByteArray() << QByteArray("hel") << S::Body << false;
        // Fifteen hex digits are at most 2^60 - 1, which fits a qint64. The five bytes are handed
        // out at once, without waiting for the rest of the chunk.
        QTest::newRow("chunk of an endless size")
            << ChunkedHeader + "fffffffffffffff\r\nhello" << 200 << ok << qint64(-1) << true << QByteArray()
            << QByteArray("hello") << S::Body << false;
        // A chunk that is whole does not end the body; only the chunk of size 0 and the blank line
        // after it do.
        QTest::newRow("no last chunk")
            << ChunkedHeader + "5\r\nhello\r\n"
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Body << false;
        // The last chunk is in but the blank line after the trailer is not, so the reply is still
        // unfinished.
        QTest::newRow("trailer cut short")
            << ChunkedHeader + "5\r\nhello\r\n0\r\nX-Sum: 1\r\n"
            << 200 << ok << qint64(-1) << true << QByteArray() << QByteArray("hello") << S::Body << false;
        // The identity coding changes nothing, so the length beside it still counts, unlike a
        // length beside chunks.
        QTest::newRow("identity coding")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n"
                          "Content-Length: 5\r\n\r\nhello")
            << 200 << ok << qint64(5) << false << QByteArray() << QByteArray("hello") << S::Complete << true;
        QTest::newRow("identity coding to the close")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\nhello") << 200 << ok
            << qint64(-1) << false << QByteArray() << QByteArray("hello") << S::Body << true;

        // Replies that never have a body, whatever their header says
        QTest::newRow("100") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << 100
                             << QStringLiteral("Continue") << qint64(0) << false << QByteArray()
                             << QByteArray() << S::Complete << true;
        // The status outranks the header: the reply is complete at the blank line, with length 0
        // and not chunked. Waiting for a chunk here would never end.
        QTest::newRow("101 with chunks") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n"
                                                       "Transfer-Encoding: chunked\r\n\r\n")
                                         << 101 << QStringLiteral("Switching Protocols") << qint64(0) << false
                                         << QByteArray() << QByteArray() << S::Complete << true;
        // The upper end of the range of statuses without a body.
        QTest::newRow("199") << QByteArray("HTTP/1.1 199 Early\r\n\r\n") << 199 << QStringLiteral("Early")
                             << qint64(0) << false << QByteArray() << QByteArray() << S::Complete << true;
        // The length of 5 must be dropped, or the reader would wait for bytes that never come. The
        // status line may also end right after the number, with no blank and no reason.
        QTest::newRow("204 with a length, no reason")
            << QByteArray("HTTP/1.1 204\r\nContent-Length: 5\r\n\r\n") << 204 << QString() << qint64(0)
            << false << QByteArray() << QByteArray() << S::Complete << true;
        QTest::newRow("304 with chunks") << QByteArray("HTTP/1.1 304 Not Modified\r\n"
                                                       "Transfer-Encoding: chunked\r\n\r\n")
                                         << 304 << QStringLiteral("Not Modified") << qint64(0) << false
                                         << QByteArray() << QByteArray() << S::Complete << true;
        // and replies that do
        QTest::newRow("099") << QByteArray("HTTP/1.1 099 Odd\r\n\r\nhello") << 99 << QStringLiteral("Odd")
                             << qint64(-1) << false << QByteArray() << QByteArray("hello") << S::Body << true;
        // A redirect has a body like other replies; of the statuses in the 300s tested here, only
        // 304 goes without one.
        QTest::newRow("303 with a length")
            << QByteArray("HTTP/1.1 303 See Other\r\nLocation: /a\r\nContent-Length: 3\r\n\r\nabc") << 303
            << QStringLiteral("See Other") << qint64(3) << false << QByteArray("/a") << QByteArray("abc")
            << S::Complete << true;
        QTest::newRow("404 with chunks")
            << QByteArray("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nnot\r\n0\r\n\r\n")
            << 404 << QStringLiteral("Not Found") << qint64(-1) << true << QByteArray() << QByteArray("not")
            << S::Complete << true;

        // Location
        QTest::newRow("the first location only")
            << QByteArray("HTTP/1.1 302 Found\r\nServer: x\r\nLocation:  http://127.0.0.1:8/a b \r\n"
                          "Location: http://127.0.0.1:9/b\r\nContent-Length: 0\r\n\r\n")
            << 302 << QStringLiteral("Found") << qint64(0) << false << QByteArray("http://127.0.0.1:8/a b")
            << QByteArray() << S::Complete << true;

        // The reason
        const QByteArray eighty = padding(78) + "yz";
        // The 80 characters end in "yz", unlike the padding before them, so a reason that loses
        // its last character or is cut at the wrong place does not compare equal.
        QTest::newRow("reason of 80 characters") << "HTTP/1.1 500 " + eighty + "\r\nContent-Length: 0\r\n\r\n"
                                                 << 500 << QString::fromLatin1(eighty) << qint64(0) << false
                                                 << QByteArray() << QByteArray() << S::Complete << true;
        // The 81st character is dropped, and the reply is still accepted: too long a reason is
        // shortened, not refused.
        QTest::newRow("reason of 81 characters")
            << "HTTP/1.1 500 " + eighty + "!\r\nContent-Length: 0\r\n\r\n"
            << 500 << QString::fromLatin1(eighty) << qint64(0) << false << QByteArray() << QByteArray()
            << S::Complete << true;
        // Unprintable bytes go before the characters are counted. If they used up places among the
        // 80, the three in front would push "yz" out.
        QTest::newRow("reason of 80 characters among unprintable ones")
            << "HTTP/1.1 500 \x01\x02\x03" + eighty + "\x7f!\r\nContent-Length: 0\r\n\r\n"
            << 500 << QString::fromLatin1(eighty) << qint64(0) << false << QByteArray() << QByteArray()
            << S::Complete << true;
        // The literal is split after \x1f because a hex escape takes in every hex digit that
        // follows, and the F of "Found" is one. The control bytes, \x7f and \xe9 are dropped and
        // the blanks around trimmed, while the blank between the words stays.
        QTest::newRow("reason with unprintable characters and blanks around")
            << QByteArray("HTTP/1.1 404   Not\x01 \x1f"
                          "Fo\x7fund\xe9~\t  \r\nContent-Length: 0\r\n\r\n")
            << 404 << QStringLiteral("Not Found~") << qint64(0) << false << QByteArray() << QByteArray()
            << S::Complete << true;
        QTest::newRow("reason of blanks")
            << QByteArray("HTTP/1.1 500    \r\nContent-Length: 0\r\n\r\n") << 500 << QString() << qint64(0)
            << false << QByteArray() << QByteArray() << S::Complete << true;
    }

    // Each reply gives the same, whether it comes whole, byte by byte or cut
    // anywhere.
    void readsReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(qint64, length);
        QFETCH(bool, chunked);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, body);
        QFETCH(HttpReplyReader::State, state);
        QFETCH(bool, whole);

        // A reader reads a single reply, so each split gets a new one. The first check that fails
        // ends the test for this row, and later splits are not tried.
        for (const Cuts &cuts : cutsOf(reply.size())) {
            HttpReplyReader reader;
            const Fed fed = feedInPieces(&reader, reply, cuts.at);
            // QVERIFY2 takes a message where QCOMPARE does not, so the checks below can name the
            // split.
            const QByteArray where = cuts.name.toUtf8();
            QVERIFY2(!fed.refused, where.constData());
            QVERIFY2(reader.state() == state, (where + ": state " + stateName(reader.state())).constData());
            // The header counts as done in both Body and Complete; rows here do not end in Failed,
            // where headerDone() is false.
            QVERIFY2(reader.headerDone() == (state != HttpReplyReader::State::Header), where.constData());
            QVERIFY2(reader.isComplete() == (state == HttpReplyReader::State::Complete), where.constData());
            QVERIFY2(reader.status() == status,
                (where + ": status " + QByteArray::number(reader.status())).constData());
            QVERIFY2(
                reader.reason() == reason, (where + ": reason " + reader.reason().toLatin1()).constData());
            QVERIFY2(reader.contentLength() == length,
                (where + ": length " + QByteArray::number(reader.contentLength())).constData());
            QVERIFY2(reader.isChunked() == chunked, where.constData());
            QVERIFY2(reader.location() == location, (where + ": location " + reader.location()).constData());
            // Only the first 100 bytes of the body go into the message, to keep it readable.
            QVERIFY2(fed.body == body, (where + ": body " + fed.body.left(100)).constData());
            // Must come after the checks of the state: for a body that runs to the close this call
            // moves the reader from Body to Complete.
            QVERIFY2(reader.closed() == whole, where.constData());
            if (whole) {
                QVERIFY2(reader.isComplete(), where.constData());
                // A second call must give the same answer as the first, although the first may
                // have changed the state.
                QVERIFY2(reader.closed(), (where + ": asked again").constData());
            }
        }
    }

    void refusesReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // How many bytes are in when the reply is refused: fed byte by
        // byte, the last of them is refused; fed in pieces, the piece that
        // holds it.
        QTest::addColumn<qsizetype>("refusedAt");

        // For replies whose very last byte settles the matter. Those with more bytes after it use
        // refusedAt, which shows that the reader does not wait for them.
        const auto refusedAtEnd
            = [](const char *name, const QByteArray &reply) { QTest::newRow(name) << reply << reply.size(); };
        const auto refusedAt = [](const char *name, const QByteArray &reply, qsizetype at) {
            QTest::newRow(name) << reply << at;
        };

        // The status line
        refusedAtEnd("HTTP/2", "HTTP/2 200 OK\r\n\r\n");
        refusedAtEnd("HTTP/1.10", "HTTP/1.10 200 OK\r\n\r\n");
        refusedAtEnd("status of two digits", "HTTP/1.1 20 OK\r\n\r\n");
        refusedAtEnd("status of four digits", "HTTP/1.1 2000 OK\r\n\r\n");
        refusedAtEnd("status of letters", "HTTP/1.1 2x0 OK\r\n\r\n");
        refusedAtEnd("no blank before the reason", "HTTP/1.1 200OK\r\n\r\n");
        refusedAtEnd("bytes before the status line", " HTTP/1.1 200 OK\r\n\r\n");
        refusedAtEnd("no status line", "\r\n\r\n");
        refusedAtEnd("no status line, lines ended by LF", "Content-Length: 0\n\n");

        // The header's size
        const QByteArray tooLarge = headerOfSize(LargestHeader + 1, "Content-Length: 0\r\n");
        // Four bytes more can no longer hold the blank line that would end
        // a header of the largest size.
        refusedAt("header one byte too large", tooLarge + "\r\n\r\n", LargestHeader + 4);
        // The header ends at byte 16387, one before the point where waiting for an end is given
        // up, so here it is the size of a complete header that is refused.
        refusedAt("header one byte too large, lines ended by LF", tooLarge + "\n\n", LargestHeader + 3);
        // No blank line ever comes. The reader must stop at byte 16388 and not go on storing what
        // a server sends.
        refusedAt("header without an end", headerOfSize(LargestHeader + 100, ""), LargestHeader + 4);

        // The length and the codings
        const auto withLength = [](const QByteArray &value) {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + value + "\r\n\r\n";
        };
        // The two values agree, and the reply is refused all the same.
        refusedAtEnd("two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n");
        refusedAtEnd("empty length", withLength(""));
        refusedAtEnd("negative length", withLength("-1"));
        refusedAtEnd("length with a sign", withLength("+5"));
        refusedAtEnd("length with letters", withLength("5a"));
        refusedAtEnd("length in hex", withLength("0x5"));
        refusedAtEnd("length with a blank inside", withLength("1 5"));
        // This is 2^63, one more than a qint64 can hold.
        refusedAtEnd("length past 63 bits", withLength("9223372036854775808"));
        // The value is only 5; it is the number of digits, over 19, that is refused.
        refusedAtEnd("length of 20 digits", withLength("00000000000000000005"));
        refusedAtEnd("gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n");
        // Chunks could be taken apart here, but the bytes inside them would still be gzip, so
        // chunked beside it does not save the reply.
        refusedAtEnd("gzip, then chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n");
        refusedAtEnd("chunks, then gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n");
        refusedAtEnd("empty coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: \r\n\r\n");

        // Bytes past the end
        const QByteArray five = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
        refusedAtEnd("one byte past the length", five + "hello!");
        // The first "!" is the sixth byte of a body of five, and it is refused without regard to
        // the two after it.
        refusedAt("bytes past the length", five + "hello!!!", five.size() + 6);
        // When the surplus arrives in the header's own piece, a refusal may come from the empty
        // feed that follows; feedInPieces counts it for the same piece.
        refusedAt("bytes past length zero", withLength("0") + "!!", withLength("0").size() + 1);
        // A 204 is complete at its blank line, so even one byte is past the end.
        refusedAtEnd("a body to 204", "HTTP/1.1 204 No Content\r\n\r\n!");
        refusedAtEnd(
            "a body to 304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 1\r\n\r\n!");
        refusedAtEnd("a byte past the last chunk", ChunkedHeader + "5\r\nhello\r\n0\r\n\r\n!");
        refusedAt(
            "bytes past the trailer", ChunkedHeader + "0\r\nX-Sum: 1\r\n\r\n!!", ChunkedHeader.size() + 16);

        // Chunks
        const auto atLineEnd = [](const QByteArray &reply, const QByteArray &line) {
            // Finds the first place where line occurs, so its text must not turn up earlier in the
            // reply. For "helloX" after "5\r\n" the result is 3 + 6 + 2 = 11 bytes past the
            // header.
            return reply.indexOf(line) + line.size() + 2; // and its CRLF
        };
        QByteArray reply = ChunkedHeader + "5\r\nhelloX\r\n0\r\n\r\n";
        // The X is wrong already, but the rest of the line after a chunk is judged as a whole, so
        // the refusal waits for its LF.
        refusedAt("chunk not followed by a line end", reply, atLineEnd(reply, "helloX"));
        reply = ChunkedHeader + "5\r\nhello0\r\n\r\n";
        refusedAt("chunk followed by the next size", reply, atLineEnd(reply, "hello0"));
        // Goes wrong at the second chunk, so that the line after a chunk is shown to be checked
        // beyond the first. Not even a blank may stand there.
        reply = ChunkedHeader + "5\r\nhello\r\n2\r\nab \r\n0\r\n\r\n";
        refusedAt("chunk followed by a blank", reply, atLineEnd(reply, "ab "));
        reply = ChunkedHeader + "0000000000000005\r\nhello\r\n0\r\n\r\n";
        // The 16 digits and the CRLF make 18 bytes; the line is judged when its LF comes.
        refusedAt("chunk size of 16 digits", reply, ChunkedHeader.size() + 18);
        reply = ChunkedHeader + "g\r\n";
        refusedAtEnd("chunk size not hex", reply);
        refusedAtEnd("chunk size line empty", ChunkedHeader + "\r\n");
        refusedAt(
            "chunk size with a sign", ChunkedHeader + "+5\r\nhello\r\n0\r\n\r\n", ChunkedHeader.size() + 4);
        // Two bytes and 1023 of padding make 1025, one over the bound.
        const QByteArray longLine = "5;" + padding(LargestChunkLine - 1);
        // The CR after a line of the largest size is still awaited, one more
        // byte is not.
        refusedAt("chunk size line one byte too long", ChunkedHeader + longLine + "\r\nhello\r\n0\r\n\r\n",
            ChunkedHeader.size() + LargestChunkLine + 2);
        refusedAt("chunk size line without an end", ChunkedHeader + longLine + "xx",
            ChunkedHeader.size() + LargestChunkLine + 2);
        // The line that should be empty after a chunk has the same bound as a size line, so it
        // cannot grow without end either. "1\r\na" takes the 4 bytes before it.
        refusedAt("line after a chunk without an end",
            ChunkedHeader + "1\r\na" + padding(LargestChunkLine + 10),
            ChunkedHeader.size() + 4 + LargestChunkLine + 2);

        // The trailer's size
        const QByteArray lastChunk = ChunkedHeader + "0\r\n";
        // One byte more than the largest trailer that is read: 8001 + 8383 + 1 = 16385. The LF
        // after that CR is the reply's last byte, hence the size less one.
        reply = lastChunk + trailerOf({ 8000, LargestHeader - 8001 - 1 });
        // Its blank line's CR is one byte too many.
        refusedAt("trailer one byte too large", reply, reply.size() - 1);
        reply = lastChunk + trailerOf({ LargestHeader - 1 });
        refusedAt("trailer of one line one byte too large", reply, reply.size() - 1);
        // No line is finished, so the bytes are counted as they come, and the first one past 16384
        // is refused.
        refusedAt("trailer line without an end", lastChunk + padding(LargestHeader + 10),
            lastChunk.size() + LargestHeader + 1);
        // Cutting off two bytes removes the blank line and leaves 8002, which count as 8001.
        // Another 8383 bytes reach 16384 and the next is refused, at byte 8002 + 8384 = 16386.
        refusedAt("second trailer line without an end",
            lastChunk + trailerOf({ 8000 }).chopped(2) + padding(9000), lastChunk.size() + LargestHeader + 2);
    }

    // Wherever the reply is cut, it is refused as soon as the byte that
    // makes it wrong comes in, and stays refused.
    void refusesReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qsizetype, refusedAt);

        for (const Cuts &cuts : cutsOf(reply.size())) {
            HttpReplyReader reader;
            const Fed fed = feedInPieces(&reader, reply, cuts.at);
            const QByteArray where = cuts.name.toUtf8();
            QVERIFY2(fed.refused, where.constData());
            // Byte by byte a piece is a single byte, so this pins the exact place: for refusedAt
            // 20 only the piece from 19 to 20 passes. For larger pieces it shows that the refusal
            // came neither before nor after the one that holds the byte.
            QVERIFY2(fed.pieceStart < refusedAt && refusedAt <= fed.pieceEnd,
                (where + ": refused in the piece from " + QByteArray::number(fed.pieceStart) + " to "
                    + QByteArray::number(fed.pieceEnd))
                    .constData());
            QVERIFY2(reader.state() == HttpReplyReader::State::Failed,
                (where + ": state " + stateName(reader.state())).constData());
            // Holds even where the header was read well and the body was at fault, so a caller
            // cannot go on using the header of a failed reply.
            QVERIFY2(!reader.headerDone(), where.constData());
            QVERIFY2(!reader.isComplete(), where.constData());
            QByteArray body;
            // Neither an empty feed nor a line end, which might seem to finish something, may
            // bring the reader back from Failed.
            QVERIFY2(!reader.feed(QByteArray(), &body), where.constData());
            QVERIFY2(!reader.feed("\r\n", &body), where.constData());
            QVERIFY2(!reader.closed(), where.constData());
        }
    }

    // Pins the order that feedInPieces relies on: the feed that completes the header returns with
    // the body untouched, so a caller can look at the status before it takes any body.
    void handsOutNoBodyWithTheHeader()
    {
        HttpReplyReader reader;
        QByteArray body;
        // The piece ends inside a header name, so the reader has to keep the unfinished line for
        // the next feed.
        QVERIFY(reader.feed("HTTP/1.1 200 OK\r\nContent-", &body));
        QVERIFY(!reader.headerDone());
        QVERIFY(reader.feed("Length: 5\r\n\r\nhel", &body));
        QVERIFY(reader.headerDone());
        QCOMPARE(reader.state(), HttpReplyReader::State::Body);
        QCOMPARE(body, QByteArray());
        // The bytes that came with the header come with the next feed.
        QVERIFY(reader.feed("lo", &body));
        // The three bytes held back come before the two new ones, in the order they were sent.
        QCOMPARE(body, QByteArray("hello"));
        QVERIFY(reader.isComplete());
    }

    void aBodyToTheCloseEndsThere()
    {
        HttpReplyReader reader;
        QByteArray body;
        QVERIFY(reader.feed("HTTP/1.0 200 OK\r\n\r\nhello", &body));
        // Takes the five bytes that came with the header. An empty feed must not be taken for the
        // close, so the state is still Body after it.
        QVERIFY(reader.feed(QByteArray(), &body));
        QCOMPARE(reader.state(), HttpReplyReader::State::Body);
        // This call is what completes the reply. It tells the reader that the connection has ended
        // as well as asking whether the reply is whole.
        QVERIFY(reader.closed());
        QVERIFY(reader.isComplete());
        QVERIFY(reader.closed());
        // Nothing can come after the close.
        QVERIFY(!reader.feed("!", &body));
        QCOMPARE(reader.state(), HttpReplyReader::State::Failed);
        // The late byte undoes the earlier answer: closed() was true twice and is false once the
        // reader has failed. The body already handed out stays as it was.
        QVERIFY(!reader.closed());
        QCOMPARE(body, QByteArray("hello"));
    }

    // The whole text must be digits, at most 19 of them, with a value that fits a qint64. Blanks
    // are refused here, so those around a header's value must be removed before the call.
    void parseLength_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("length");

        QTest::newRow("0") << QByteArray("0") << true << qint64(0);
        QTest::newRow("9") << QByteArray("9") << true << qint64(9);
        QTest::newRow("1234567890") << QByteArray("1234567890") << true << qint64(1234567890);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << qint64(9223372036854775807);
        QTest::newRow("19 digits, leading zeros") << QByteArray("0000000000000000005") << true << qint64(5);
        QTest::newRow("20 digits") << QByteArray("00000000000000000005") << false << qint64(0);
        QTest::newRow("past 63 bits") << QByteArray("9223372036854775808") << false << qint64(0);
        // Has an allowed number of digits but a value past the largest qint64, so counting digits
        // alone is not enough.
        QTest::newRow("largest 19 digits") << QByteArray("9999999999999999999") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        QTest::newRow("negative") << QByteArray("-1") << false << qint64(0);
        QTest::newRow("sign") << QByteArray("+5") << false << qint64(0);
        QTest::newRow("blank before") << QByteArray(" 5") << false << qint64(0);
        QTest::newRow("blank after") << QByteArray("5 ") << false << qint64(0);
        QTest::newRow("letter") << QByteArray("5a") << false << qint64(0);
        QTest::newRow("exponent") << QByteArray("1e3") << false << qint64(0);
        QTest::newRow("point") << QByteArray("5.0") << false << qint64(0);
    }

    void parseLength()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(qint64, length);
        // No row expects -7, so a parser that reports success without storing a length is caught.
        // What it leaves behind on failure is not checked.
        qint64 parsed = -7;
        QCOMPARE(HttpReplyReader::parseLength(text, &parsed), valid);
        if (valid)
            QCOMPARE(parsed, length);
    }

    // Takes a size line without its line end: one to 15 hex digits, then blanks if any, then the
    // end or a ";" after which the text is not looked at.
    void parseChunkSize_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("size");

        QTest::newRow("0") << QByteArray("0") << true << qint64(0);
        QTest::newRow("5") << QByteArray("5") << true << qint64(5);
        QTest::newRow("a") << QByteArray("a") << true << qint64(10);
        QTest::newRow("F") << QByteArray("F") << true << qint64(15);
        QTest::newRow("10") << QByteArray("10") << true << qint64(16);
        // Mixed case in one number: 256 + 160 + 15 = 431.
        QTest::newRow("1aF") << QByteArray("1aF") << true << qint64(0x1af);
        QTest::newRow("15 digits") << QByteArray("fffffffffffffff") << true << qint64(0xfffffffffffffff);
        QTest::newRow("15 digits, leading zeros") << QByteArray("000000000000005") << true << qint64(5);
        QTest::newRow("extension") << QByteArray("5;name=value") << true << qint64(5);
        QTest::newRow("blanks, then an extension") << QByteArray("5 \t; name") << true << qint64(5);
        QTest::newRow("blanks after") << QByteArray("5  ") << true << qint64(5);
        // The limit is on the digits and not on the value, which would be 5. Sixteen digits can
        // hold 64 bits, more than a qint64 takes.
        QTest::newRow("16 digits") << QByteArray("0000000000000005") << false << qint64(0);
        QTest::newRow("16 digits, past 63 bits") << QByteArray("ffffffffffffffff") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        QTest::newRow("extension only") << QByteArray(";name") << false << qint64(0);
        QTest::newRow("not hex") << QByteArray("g") << false << qint64(0);
        QTest::newRow("hex, then not") << QByteArray("5g") << false << qint64(0);
        // After the blanks only a ";" or the end may follow, so the second number must not be
        // skipped or joined to the first.
        QTest::newRow("two numbers") << QByteArray("5 5") << false << qint64(0);
        QTest::newRow("blank before") << QByteArray(" 5") << false << qint64(0);
        QTest::newRow("sign") << QByteArray("+5") << false << qint64(0);
        QTest::newRow("negative") << QByteArray("-1") << false << qint64(0);
        // A parser that knows the 0x prefix would read this as 5; here the x is simply not a hex
        // digit.
        QTest::newRow("0x") << QByteArray("0x5") << false << qint64(0);
    }

    void parseChunkSize()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(qint64, size);
        // As in parseLength, a value no row expects, to show that the size was really stored.
        qint64 parsed = -7;
        QCOMPARE(HttpReplyReader::parseChunkSize(line, &parsed), valid);
        if (valid)
            QCOMPARE(parsed, size);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file, which is why its moc file has to be included, after the class.
QTEST_GUILESS_MAIN(TestHttpReplyReader)
#include "tst_httpreplyreader.moc"
