/*
 * Builds YMSG packets as raw bytes, works out the login answers a client owes, and turns both into
 * steps of the inherited script. packet() encodes the fields and hands them to rawPacket() for the
 * 20-byte header; challenge(), list() and authResponse() are thin layers over it. signOn() queues
 * the whole login exchange, using one challenge for both the packet sent and the answers expected.
 * The constructor registers describePackets() as the readable form of packet bytes.
 */
#include "tests/fakes/FakeYahooServer.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <crypt.h>

namespace
{

// Plain bytes, so packets can be built during static initialization too.
constexpr char Separator[] = "\xc0\x80";

QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

QString serviceName(int service)
{
    switch (service) {
    case 1:
        return QStringLiteral("LOGON");
    case 2:
        return QStringLiteral("LOGOFF");
    case 6:
        return QStringLiteral("MESSAGE");
    case 84:
        return QStringLiteral("AUTHRESP");
    case 85:
        return QStringLiteral("LIST");
    case 87:
        return QStringLiteral("AUTH");
    case 131:
        return QStringLiteral("ADDBUDDY");
    case 132:
        return QStringLiteral("REMBUDDY");
    default:
        return QStringLiteral("SERVICE");
    }
}

} // namespace

FakeYahooServer::FakeYahooServer(QObject *parent)
    : ScriptedListener(parent)
{
    setDescribe(&FakeYahooServer::describePackets);
}

QByteArray FakeYahooServer::packet(int service, quint32 status, const Fields &fields, quint32 sessionId)
{
    // Each field is its key in decimal, the separator, the value and the separator again, so { 1,
    // "alice" } takes 1 + 2 + 5 + 2 = 10 bytes and its packet 30.
    QByteArray body;
    for (const auto &[key, value] : fields)
        body += QByteArray::number(key) + Separator + value + Separator;
    return rawPacket(service, status, body, sessionId);
}

QByteArray FakeYahooServer::rawPacket(int service, quint32 status, const QByteArray &body, quint32 sessionId)
{
    QByteArray header(20, '\0');
    memcpy(header.data(), "YMSG\x09\x00\x00\x00", 8);
    // The length counts the body without the header and has 16 bits, so a body over 65535 bytes
    // would wrap it.
    qToBigEndian<quint16>(quint16(body.size()), header.data() + 8);
    qToBigEndian<quint16>(quint16(service), header.data() + 10);
    qToBigEndian<quint32>(status, header.data() + 12);
    qToBigEndian<quint32>(sessionId, header.data() + 16);
    return header + body;
}

QByteArray FakeYahooServer::referenceCrypt(const QByteArray &password, const QByteArray &salt)
{
    crypt_data data {};
    const char *result = crypt_r(password.constData(), salt.constData(), &data);
    // The result can point into data, which ends with this call, so it is copied out; a null
    // result becomes an empty array.
    return result ? QByteArray(result) : QByteArray();
}

QByteArray FakeYahooServer::referenceY64(const QByteArray &bytes)
{
    QByteArray text = bytes.toBase64();
    // The padding is kept, so a 16-byte MD5 gives 24 characters ending in "--".
    text.replace('+', '.').replace('/', '_').replace('=', '-');
    return text;
}

QByteArray FakeYahooServer::challenge(const QByteArray &login, const QByteArray &challenge)
{
    return packet(87, 1, { { 1, login }, { 94, challenge } });
}

QByteArray FakeYahooServer::list(const QByteArray &buddies)
{
    return packet(85, 0, { { 87, buddies } });
}

QPair<QByteArray, QByteArray> FakeYahooServer::loginAnswers(
    const QByteArray &login, const QByteArray &password, const QByteArray &challenge, const QByteArray &salt)
{
    // Read through quint8, since a plain char above 0x7f may be negative and would make the
    // remainders below negative too.
    const auto at = [&challenge](int i) { return int(quint8(challenge.at(i))); };
    const QByteArray passwordHash = referenceY64(md5(password));
    const QByteArray cryptHash = referenceY64(md5(referenceCrypt(password, salt)));
    // Byte 15 picks one of five orders for compose() and the index k of the byte that selects the
    // check character. With the default challenge, 'P' is 80, so sv is 0 and k is 7; 'H' is 72, 72
    // % 16 is 8, and check is 'I'. The challenge must have at least 16 bytes.
    const int sv = at(15) % 8;
    int k = 0;
    switch (sv) {
    case 0:
    case 5:
        k = 7;
        break;
    case 1:
    case 6:
        k = 9;
        break;
    case 2:
    case 7:
        k = 15;
        break;
    case 3:
        k = 1;
        break;
    default:
        k = 3;
        break;
    }
    const char check = challenge.at(at(k) % 16);
    const auto compose = [&](const QByteArray &hash) {
        if (sv == 0 || sv == 5)
            return check + hash + login + challenge;
        if (sv == 1 || sv == 6)
            return check + login + challenge + hash;
        if (sv == 2 || sv == 7)
            return check + challenge + hash + login;
        if (sv == 3)
            return check + login + hash + challenge;
        return check + hash + challenge + login;
    };
    return { referenceY64(md5(compose(passwordHash))), referenceY64(md5(compose(cryptHash))) };
}

QByteArray FakeYahooServer::authResponse(
    const QByteArray &login, const QByteArray &password, const QByteArray &challenge, const QByteArray &salt)
{
    const auto answers = loginAnswers(login, password, challenge, salt);
    // The login goes in twice, and the order of the fields counts, because the script compares
    // bytes.
    return packet(84, 0, { { 0, login }, { 6, answers.first }, { 96, answers.second }, { 1, login } });
}

QString FakeYahooServer::describePackets(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype at = 0;
    while (bytes.size() - at >= 20) {
        const char *header = bytes.constData() + at;
        const int length = qFromBigEndian<quint16>(header + 8);
        // A packet cut short is left for the hex line below: a 30-byte packet with 5 stray bytes
        // behind it gives one packet line and "and 5 more bytes".
        if (bytes.size() - at < 20 + length)
            break;
        const int service = qFromBigEndian<quint16>(header + 10);
        QString line
            = QStringLiteral("%1%2(%3) status %4 id %5 {")
                  .arg(memcmp(header, "YMSG\x09\x00\x00\x00", 8) ? QStringLiteral("BAD HEADER ") : QString())
                  .arg(serviceName(service))
                  .arg(service)
                  .arg(qFromBigEndian<quint32>(header + 12), 0, 16)
                  .arg(qFromBigEndian<quint32>(header + 16));
        // Splitting at C0 leaves the 80 at the start of the next piece, where it is stripped. The
        // body of { 1, "alice" } shows as {1|alice|}, its last piece being empty.
        const QList<QByteArray> pieces = bytes.mid(at + 20, length).split('\xc0');
        QStringList parts;
        for (const QByteArray &piece : pieces)
            parts << QString::fromLatin1(piece.startsWith('\x80') ? piece.mid(1) : piece);
        line += parts.join(QLatin1Char('|')) + QStringLiteral("}");
        lines << line;
        at += 20 + length;
    }
    if (at < bytes.size())
        lines << QStringLiteral("and %1 more bytes: %2")
                     .arg(bytes.size() - at)
                     .arg(QString::fromLatin1(bytes.mid(at).toHex(' ')));
    return lines.isEmpty() ? QStringLiteral("nothing") : lines.join(QLatin1Char('\n'));
}

FakeYahooServer &FakeYahooServer::signOn(
    const QByteArray &login, const QByteArray &password, const QByteArray &challengeText)
{
    // These steps are only queued here. The expected answers use DefaultSalt, so the client has to
    // hash with that salt too.
    expectPacket(87, 0, { { 1, login } }, QStringLiteral("AUTH"));
    send(challenge(login, challengeText));
    expect(authResponse(login, password, challengeText), QStringLiteral("AUTHRESP"));
    return *this;
}

FakeYahooServer &FakeYahooServer::expectPacket(
    int service, quint32 status, const Fields &fields, const QString &what)
{
    expect(packet(service, status, fields), what);
    return *this;
}
