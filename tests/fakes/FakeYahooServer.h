#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "tests/fakes/ScriptedListener.h"

// A scripted YMSG login server on 127.0.0.1. It builds and checks packets
// on its own, without the client's code: every packet the client sends is
// compared byte for byte (the header with 09 00 00 00 and session id 0, the
// fields in order), and the expected login answers are computed here from
// the toolkit's MD5, libcrypt's crypt() and the toolkit's Base64.
//
//     FakeYahooServer server;
//     server.listen();
//     server.signOn("alice", "secret");
//     server.send(FakeYahooServer::list("Friends:bob\n"));
//     ... connect the session to 127.0.0.1:server.port() ...
//     QVERIFY2(server.waitForScript(), qPrintable(server.failures().join('\n')));
class FakeYahooServer : public ScriptedListener
{
    Q_OBJECT
public:
    using Fields = QList<QPair<int, QByteArray>>;

    static constexpr char DefaultChallenge[] = "ABCDEFGHIJKLMNOPQRST";
    static constexpr char DefaultSalt[] = "$1$Qw7Lm0Rz$";

    explicit FakeYahooServer(QObject *parent = nullptr);

    // One packet in wire format.
    static QByteArray packet(int service, quint32 status, const Fields &fields, quint32 sessionId = 0);
    // One packet around a body given as it stands, sound or not.
    static QByteArray rawPacket(int service, quint32 status, const QByteArray &body, quint32 sessionId = 0);
    // The challenge packet: AUTH with the login in field 1 and the challenge in 94.
    static QByteArray challenge(const QByteArray &login, const QByteArray &challenge = DefaultChallenge);
    // LIST with the buddy list in field 87.
    static QByteArray list(const QByteArray &buddies);
    // The AUTHRESP the client must send for these.
    static QByteArray authResponse(const QByteArray &login, const QByteArray &password,
        const QByteArray &challenge = DefaultChallenge, const QByteArray &salt = DefaultSalt);
    // The two answers alone (fields 6 and 96), for checks that they stay secret.
    static QPair<QByteArray, QByteArray> loginAnswers(const QByteArray &login, const QByteArray &password,
        const QByteArray &challenge = DefaultChallenge, const QByteArray &salt = DefaultSalt);
    // The independent forms the answers are computed with: libcrypt's crypt
    // and the toolkit's Base64 with "._-" for "+/=".
    static QByteArray referenceCrypt(const QByteArray &password, const QByteArray &salt);
    static QByteArray referenceY64(const QByteArray &bytes);
    // Packets as "AUTH(87) status 0 id 0 {1=alice}", one per line; what is
    // left over is shown in hex.
    static QString describePackets(const QByteArray &bytes);

    // AUTH from the client, the challenge back, and the client's AUTHRESP.
    FakeYahooServer &signOn(const QByteArray &login, const QByteArray &password,
        const QByteArray &challengeText = DefaultChallenge);
    // The client's next packet must be this one.
    FakeYahooServer &expectPacket(int service, quint32 status, const Fields &fields, const QString &what);
};
