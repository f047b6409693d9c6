/*
 * Speaks the Jabber protocol straight over a Qt socket, to give the bare cost of a login or of
 * opening a stream. The login goes through the old digest authentication, the roster and the
 * presence, while the other entry stops at the server's stream header, in the clear or after
 * STARTTLS. Each step writes a request and then blocks in one of the wait helpers, so no event
 * loop is needed. The helpers share the caller's buffer and differ in what they leave in it, which
 * is why it is cleared between some steps and kept between others.
 */
#include "RawLogin.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>

namespace
{

// Bounds each wait for data and is also checked between waits, so one step can last nearly twice
// as long: a wait begun at 59.9 s may run another 60 s.
constexpr int TimeoutMs = 60000;

// The version goes in as ready attribute text with its leading space. An empty one gives the
// header of a pre-1.0 stream, while version 1.0 is what makes a server offer its stream features.
QByteArray streamHeader(const RawAccount &account, const char *version)
{
    return QStringLiteral("<stream:stream to=\"%1\" xmlns=\"jabber:client\" "
                          "xmlns:stream=\"http://etherx.jabber.org/streams\"%2>\n")
        .arg(account.domain, QLatin1String(version))
        .toUtf8();
}

// Reads until the pattern matches what has arrived; the match, or an empty
// string on time-out.
QRegularExpressionMatch waitFor(QTcpSocket &socket, QByteArray &buffer, const QRegularExpression &pattern)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Used for the short header and auth replies only.
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(buffer));
        if (match.hasMatch())
            return match;
        // waitForReadyRead() also returns false when the connection closes, so a server that hangs
        // up ends the wait at once.
        if (timer.elapsed() > TimeoutMs || !socket.waitForReadyRead(TimeoutMs))
            return QRegularExpressionMatch();
        buffer += socket.readAll();
    }
}

// Reads until the marks have arrived, each after the one before it; false
// on time-out. A plain search: the client reads its stream without regular
// expressions, and the bare program's memory must not hold the regular
// expression engine's pages that the client does not touch.
bool waitForMarks(QTcpSocket &socket, QByteArray &buffer, std::initializer_list<const char *> marks)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        qsizetype at = 0;
        for (const char *mark : marks) {
            // Once a mark is missing, -1 sticks for the rest of the pass, and the next pass starts
            // again from the front, so a mark cut across two reads is found. The order matters:
            // for "<stream:stream" and then ">", the ">" that ends an XML declaration before the
            // header does not count.
            at = at < 0 ? at : buffer.indexOf(mark, at);
            if (at >= 0)
                at += qsizetype(qstrlen(mark));
        }
        if (at >= 0)
            return true;
        if (timer.elapsed() > TimeoutMs || !socket.waitForReadyRead(TimeoutMs))
            return false;
        buffer += socket.readAll();
    }
}

// Waits until the pattern has been seen that many times; scans only the new
// bytes (a pattern cut across two reads is found too).
bool waitForCount(QTcpSocket &socket, QByteArray &buffer, const QByteArray &pattern, int count)
{
    QElapsedTimer timer;
    timer.start();
    int seen = 0;
    for (;;) {
        qsizetype at = 0;
        while ((at = buffer.indexOf(pattern, at)) >= 0) {
            ++seen;
            at += pattern.size();
        }
        if (seen >= count)
            return true;
        // Keeps one byte less than the pattern: enough to complete a cut one, too little to count
        // one twice. For "<presence" that is 8 bytes, so "<pres" followed by "ence" counts once.
        buffer = buffer.right(pattern.size() - 1);
        if (timer.elapsed() > TimeoutMs || !socket.waitForReadyRead(TimeoutMs))
            return false;
        buffer += socket.readAll();
    }
}

// Waits for a closing tag after the reply's id; scans only the new bytes.
bool waitForReplyEnd(QTcpSocket &socket, QByteArray &buffer, const QByteArray &id)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype idAt = -1;
    qsizetype scanned = 0;
    for (;;) {
        if (idAt < 0) {
            // The quotes are part of the search, so the id does not match inside a longer one;
            // servers may use either kind.
            idAt = buffer.indexOf("'" + id + "'");
            if (idAt < 0)
                idAt = buffer.indexOf("\"" + id + "\"");
            if (idAt >= 0)
                scanned = idAt;
        }
        if (idAt >= 0) {
            const qsizetype end = buffer.indexOf("</iq>", std::max(scanned, idAt));
            if (end >= 0) {
                // Only the bytes up to the end of the reply go. Whatever came behind it in the
                // same read stays for the next wait.
                buffer.remove(0, end + 5);
                return true;
            }
            // The closing tag has 5 bytes, so the next scan goes back 5 in case it was cut: with
            // 1,000 bytes in, it resumes at 995. It never goes back before the id, where an
            // earlier stanza's closing tag could be taken for this one.
            scanned = std::max(idAt, buffer.size() - 5);
        }
        if (timer.elapsed() > TimeoutMs || !socket.waitForReadyRead(TimeoutMs))
            return false;
        buffer += socket.readAll();
    }
}

} // namespace

// Called, when set, after the roster has arrived and before the presence is sent. The login timer
// is still running then, so the time the function takes counts in loginMs.
void (*rawRosterRead)() = nullptr;

// Fills times.loginMs once the own presence is sent, and times.presencesMs only when presences are
// asked for. If just the last wait fails, the result is false although loginMs is already set.
bool rawLogin(const RawAccount &account, int presences, RawTimes &times)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.connectToHost(account.host, quint16(account.port));
    if (!socket.waitForConnected(TimeoutMs))
        return false;
    socket.write(streamHeader(account, ""));
    QByteArray buffer;
    static const QRegularExpression header(
        QStringLiteral("<stream:stream[^>]*\\sid=['\"]([^'\"]*)['\"][^>]*>"));
    const QRegularExpressionMatch m = waitFor(socket, buffer, header);
    if (!m.hasMatch())
        return false;
    // The digest is the hexadecimal SHA-1 of the stream id followed directly by the password: id
    // "ab12" and password "pw" hash "ab12pw". The id belongs to this connection, so the server's
    // header has to be read first.
    const QByteArray digest
        = QCryptographicHash::hash((m.captured(1) + account.password).toUtf8(), QCryptographicHash::Sha1)
              .toHex();
    buffer.clear();
    socket.write("<iq type=\"set\" id=\"aabdd\"><query xmlns=\"jabber:iq:auth\"><username>"
        + account.user.toUtf8() + "</username><digest>" + digest + "</digest><resource>"
        + account.resource.toUtf8() + "</resource></query></iq>");
    static const QRegularExpression authResult(QStringLiteral("<iq[^>]*type=['\"]result['\"][^>]*>"));
    if (!waitFor(socket, buffer, authResult).hasMatch())
        return false;
    buffer.clear();
    socket.write("<iq type=\"get\" id=\"aabed\"><query xmlns=\"jabber:iq:roster\"/></iq>");
    if (!waitForReplyEnd(socket, buffer, "aabed"))
        return false;
    if (rawRosterRead)
        rawRosterRead();
    socket.write("<presence><priority>0</priority></presence>");
    socket.flush();
    times.loginMs = timer.nsecsElapsed() / 1e6;
    if (presences > 0) {
        QElapsedTimer presenceTimer;
        presenceTimer.start();
        // The buffer is not cleared before this, so presences that came in along with the roster
        // reply are counted too.
        if (!waitForCount(socket, buffer, "<presence", presences))
            return false;
        times.presencesMs = presenceTimer.nsecsElapsed() / 1e6;
    }
    socket.write("</stream:stream>\n");
    socket.flush();
    socket.disconnectFromHost();
    return true;
}

bool rawStreamOpen(const RawAccount &account, bool tls)
{
    // In the clear a plain socket, as the client's until STARTTLS: a TLS
    // socket loads the TLS library the moment it is made.
    const std::unique_ptr<QTcpSocket> made(tls ? new QSslSocket : new QTcpSocket);
    QTcpSocket &socket = *made;
    const char *const side = tls ? "bare TLS" : "bare stream";
    const auto failed = [&socket, side](const char *step) {
        std::fprintf(stderr, "%s: %s failed: %s\n", side, step, qPrintable(socket.errorString()));
        return false;
    };
    socket.connectToHost(account.host, quint16(account.port));
    if (!socket.waitForConnected(TimeoutMs))
        return failed("connecting");
    const QByteArray header = streamHeader(account, " version=\"1.0\"");
    socket.write(header);
    QByteArray buffer;
    if (tls) {
        // Waiting for the closing tag as well means the whole offer is in, so clearing the buffer
        // leaves no tail of it to arrive later.
        if (!waitForMarks(socket, buffer, { "<stream:features", "<starttls", "</stream:features>" }))
            return failed("the STARTTLS offer");
        buffer.clear();
        socket.write("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>");
        if (!waitForMarks(socket, buffer, { "<proceed" }))
            return failed("STARTTLS");
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const QString authorities = qEnvironmentVariable("TLM_CA_FILE");
        // Adds to the default authorities rather than replacing them, so a test server's own
        // certificate can pass the peer verification, which stays on.
        if (!authorities.isEmpty())
            configuration.addCaCertificates(QSslCertificate::fromPath(authorities, QSsl::Pem));
        auto &secured = static_cast<QSslSocket &>(socket);
        secured.setSslConfiguration(configuration);
        secured.startClientEncryption();
        if (!secured.waitForEncrypted(TimeoutMs))
            return failed("the TLS handshake");
        // The stream starts anew after the handshake, so the header is sent again. Clearing the
        // buffer keeps anything read before encryption from passing for the reply to it.
        buffer.clear();
        socket.write(header);
    }
    if (!waitForMarks(socket, buffer, { "<stream:stream", ">" }))
        return failed(tls ? "the stream header over TLS" : "the stream header");
    socket.write("</stream:stream>\n");
    socket.flush();
    socket.disconnectFromHost();
    return true;
}
