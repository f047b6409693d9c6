// bench_login [contacts] [rounds]
//
// Logs in to a Prosody of its own whose account holds a roster of 5,000
// contacts (by default), and measures the client's whole login (connect,
// stream, digest authentication, roster fetch and merge, initial presence,
// until the account counts as logged in) against a raw socket that writes
// the same stanzas and waits for the same roster reply without parsing it.
// Rounds alternate between the two; the medians and their ratio are printed.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "jabber/CProtocol.h"

namespace
{

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("bench-pw");
const QString Resource = QStringLiteral("Bench");
constexpr int TimeoutMs = 60000;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// The client: a fresh protocol object per round, so every login merges the
// whole roster into an empty one.
double clientLogin(const ProsodyPeer &peer, int expectedContacts)
{
    CProtocol protocol;
    QEventLoop loop;
    QObject::connect(&protocol, &CProtocol::statusUpdate, &loop, [&] {
        if (protocol.isLoggedIn())
            loop.quit();
    });
    QObject::connect(&protocol, &CProtocol::error, &loop, [&](JabError *e) {
        std::fprintf(stderr, "client login failed: %d %s\n", e->kind, qPrintable(e->text));
        loop.exit(1);
    });
    QTimer::singleShot(TimeoutMs, &loop, [&] { loop.exit(2); });
    QElapsedTimer timer;
    timer.start();
    protocol.setServer(peer.domain, peer.port);
    protocol.setUser(User, Password, Resource);
    protocol.login(MSTATUS::Online, QString(), 0, false);
    if (loop.exec() != 0)
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    if (protocol.roster().count() != expectedContacts) {
        std::fprintf(stderr, "client got %d contacts\n", int(protocol.roster().count()));
        return -1;
    }
    protocol.close(true);
    return ms;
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
        if (timer.elapsed() > TimeoutMs || !socket.waitForReadyRead(TimeoutMs))
            return QRegularExpressionMatch();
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
            idAt = buffer.indexOf("'" + id + "'");
            if (idAt < 0)
                idAt = buffer.indexOf("\"" + id + "\"");
            if (idAt >= 0)
                scanned = idAt;
        }
        if (idAt >= 0) {
            const qsizetype end = buffer.indexOf("</iq>", std::max(scanned, idAt));
            if (end >= 0) {
                buffer.remove(0, end + 5);
                return true;
            }
            scanned = std::max(idAt, buffer.size() - 5);
        }
        if (timer.elapsed() > TimeoutMs || !socket.waitForReadyRead(TimeoutMs))
            return false;
        buffer += socket.readAll();
    }
}

// The baseline: the same bytes on a plain socket, nothing parsed beyond
// what is needed to know the replies have arrived.
double rawLogin(const ProsodyPeer &peer)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.connectToHost(peer.domain, peer.port);
    if (!socket.waitForConnected(TimeoutMs))
        return -1;
    socket.write(QStringLiteral("<stream:stream to=\"%1\" xmlns=\"jabber:client\" "
                                "xmlns:stream=\"http://etherx.jabber.org/streams\">\n")
                     .arg(peer.domain)
                     .toUtf8());
    QByteArray buffer;
    static const QRegularExpression header(
        QStringLiteral("<stream:stream[^>]*\\sid=['\"]([^'\"]*)['\"][^>]*>"));
    const QRegularExpressionMatch m = waitFor(socket, buffer, header);
    if (!m.hasMatch())
        return -1;
    const QByteArray digest
        = QCryptographicHash::hash((m.captured(1) + Password).toUtf8(), QCryptographicHash::Sha1).toHex();
    buffer.clear();
    socket.write("<iq type=\"set\" id=\"aabdd\"><query xmlns=\"jabber:iq:auth\"><username>" + User.toUtf8()
        + "</username><digest>" + digest + "</digest><resource>" + Resource.toUtf8()
        + "</resource></query></iq>");
    static const QRegularExpression authResult(QStringLiteral("<iq[^>]*type=['\"]result['\"][^>]*>"));
    if (!waitFor(socket, buffer, authResult).hasMatch())
        return -1;
    buffer.clear();
    socket.write("<iq type=\"get\" id=\"aabed\"><query xmlns=\"jabber:iq:roster\"/></iq>");
    if (!waitForReplyEnd(socket, buffer, "aabed"))
        return -1;
    socket.write("<presence><priority>0</priority></presence>");
    socket.flush();
    const double ms = timer.nsecsElapsed() / 1e6;
    socket.write("</stream:stream>\n");
    socket.flush();
    socket.disconnectFromHost();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7;

    QTemporaryDir state;
    const ProsodyPeer peer = ProsodyPeer::startOwn(state.path());
    if (!peer.isValid()) {
        std::fprintf(stderr, "could not start prosody\n");
        return 1;
    }
    // The server is stopped however the run ends below.
    struct Stop {
        QString dir;
        ~Stop() { ProsodyPeer::stopOwn(dir); }
    } stop { state.path() };

    Endpoints::setOverride(Endpoints::Key::HomeDomain, peer.domain);
    QList<QStringList> roster;
    for (int i = 0; i < contacts; ++i) {
        roster.append({ QStringLiteral("contact%1@%2").arg(i, 5, 10, QLatin1Char('0')).arg(peer.domain),
            QStringLiteral("Contact %1").arg(i), QStringLiteral("Group %1").arg(i % 20) });
    }
    if (!peer.registerUser(User, Password) || !peer.writeRoster(User, roster, QStringLiteral("both"))) {
        std::fprintf(stderr, "could not prepare the account\n");
        return 1;
    }

    // One of each first, so neither side pays for the server's first load.
    if (clientLogin(peer, contacts) < 0 || rawLogin(peer) < 0)
        return 1;
    QList<double> client, raw;
    for (int i = 0; i < rounds; ++i) {
        const double c = clientLogin(peer, contacts);
        const double r = rawLogin(peer);
        if (c < 0 || r < 0)
            return 1;
        client.append(c);
        raw.append(r);
    }

    const double clientMs = median(client);
    const double rawMs = median(raw);
    std::printf("login with %d roster contacts, median of %d rounds\n", contacts, rounds);
    std::printf("client login:       %8.1f ms\n", clientMs);
    std::printf("raw-socket baseline: %7.1f ms\n", rawMs);
    std::printf("ratio client/baseline: %.2f (goal: at most 1.50)\n", clientMs / rawMs);
    return 0;
}
