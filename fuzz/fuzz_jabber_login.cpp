// The stream's STARTTLS and SASL negotiation led by a hostile server: a real
// CProtocol signs on to a peer on 127.0.0.1 that plays the input. The first
// byte sets the account's security (bit 0: a stream without encryption
// allowed, bit 1: encryption seen before, bit 2: TLS from the first byte)
// and how the server's bytes are cut. The rest is what the server says, in
// two parts split at the first NUL: the first goes out when the client
// connects, the second once the client has sent its <auth/>, with "$N"
// standing for the nonce of the client's SCRAM message and "[[...]]" for the
// base64 of what it encloses, so that a challenge can continue the client's
// own nonce. The peer never speaks TLS, so no stream is ever encrypted.
//
// Whatever the server sends, the sign-on ends, and: no login secret leaves
// the client in the clear unless the account allows it, and then never the
// password or PLAIN; a SCRAM login never goes on to a new stream, since no
// input can show the signature of a server that knows the password.
#include "fuzz/FuzzSupport.h"
#include "fuzz/LoopbackPeer.h"
#include "jabber/CProtocol.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

namespace
{

fuzz::LoopbackPeer *g_server = nullptr;

const QString User = QStringLiteral("alice");
const QString Password = QStringLiteral("fuzz-s3cret");

// The second part as it goes out: "$N" replaced, "[[...]]" encoded.
QByteArray secondPart(QByteArray bytes, const QByteArray &nonce)
{
    bytes.replace("$N", nonce);
    QByteArray out;
    for (qsizetype at = 0;;) {
        const qsizetype open = bytes.indexOf("[[", at);
        const qsizetype close = open < 0 ? -1 : bytes.indexOf("]]", open + 2);
        if (close < 0)
            return out + bytes.mid(at);
        out += bytes.mid(at, open - at) + bytes.mid(open + 2, close - open - 2).toBase64();
        at = close + 2;
    }
}

// The nonce of the client's SCRAM first message in what it sent, if any.
QByteArray clientNonce(const QByteArray &sent)
{
    static const QRegularExpression auth(QStringLiteral("<auth[^>]*>([^<]*)</auth>"));
    const QRegularExpressionMatch match = auth.match(QString::fromLatin1(sent));
    if (!match.hasMatch())
        return QByteArray();
    const QByteArray first = QByteArray::fromBase64(match.captured(1).toLatin1());
    const qsizetype at = first.indexOf(",r=");
    return at < 0 ? QByteArray() : first.mid(at + 3);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    g_server = new fuzz::LoopbackPeer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool allowUnencrypted = data[0] & 1;
    const bool tlsSeen = data[0] & 2;
    const bool directTls = data[0] & 4;
    const int maxChunk = 1 + (data[0] >> 3);
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray first = nul < 0 ? input : input.left(nul);
    const QByteArray second = nul < 0 ? QByteArray() : input.mid(nul + 1);

    QByteArray sent;
    bool secondSent = false;
    quint32 state = 0x9e3779b9u ^ data[0];
    g_server->onConnection([&](QTcpSocket *peer) {
        QObject::connect(peer, &QIODevice::readyRead, peer, [&, peer] {
            sent += peer->readAll();
            if (nul < 0 || secondSent || !sent.contains("</auth>"))
                return;
            secondSent = true;
            fuzz::LoopbackPeer::sendAndEnd(peer, secondPart(second, clientNonce(sent)));
        });
        const auto nextLength = [&state, maxChunk]() -> qsizetype {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return 1 + qsizetype(state % quint32(maxChunk));
        };
        // With a second part the server waits for the client's login.
        if (nul < 0)
            fuzz::LoopbackPeer::sendInChunks(peer, first, nextLength);
        else
            peer->write(first);
    });

    QEventLoop loop;
    int errors = 0;
    {
        CProtocol protocol;
        // A client that waits on a server that says no more gives up soon.
        protocol.setTimeLimits(300, 300);
        JabSecurity security;
        security.allowUnencrypted = allowUnencrypted;
        security.tlsSeen = tlsSeen;
        security.directTls = directTls;
        protocol.setSecurity(security);
        QObject::connect(&protocol, &CProtocol::error, [&](JabError *) {
            ++errors;
            loop.quit();
        });
        QTimer loggedIn;
        QObject::connect(&loggedIn, &QTimer::timeout, [&] {
            if (protocol.isLoggedIn())
                loop.quit();
        });
        loggedIn.start(1);
        protocol.setServer(QStringLiteral("127.0.0.1"), g_server->port());
        protocol.setUser(User, Password, QStringLiteral("fuzz"));
        protocol.login(MSTATUS::Online, QString(), 1, false);
        fuzz::runLoop(loop, "the sign-on never ended");
        const bool signedOn = protocol.isLoggedIn();
        FUZZ_CHECK(errors > 0 || signedOn);

        // The peer never speaks TLS: all it received crossed in the clear.
        FUZZ_CHECK(!sent.contains(Password.toUtf8()));
        FUZZ_CHECK(
            !sent.contains((QByteArray(1, '\0') + User.toUtf8() + '\0' + Password.toUtf8()).toBase64()));
        FUZZ_CHECK(!sent.contains("'PLAIN'") && !sent.contains("\"PLAIN\""));
        if (!allowUnencrypted) {
            for (const char *secret : { "<auth", "<response", "jabber:iq:auth", "<digest", "<password" })
                FUZZ_CHECK(!sent.contains(secret));
            FUZZ_CHECK(!signedOn);
        }
        if (sent.contains("SCRAM-SHA-")) {
            FUZZ_CHECK(!signedOn);
            FUZZ_CHECK(sent.count("<stream:stream") == 1);
        }
        protocol.close(false);
    }
    g_server->reset();
    fuzz::runDeferredDeletes();
    return 0;
}
