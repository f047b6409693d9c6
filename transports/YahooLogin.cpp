/*
 * Computes the two answers to a Yahoo login challenge. The password is first reduced to two y64
 * texts, one of its MD5 and one of the MD5 of its md5Crypt text, which YahooPasswordHashes keeps
 * between challenges. yahooAuthResponse joins each of them with the login, the challenge and a
 * check character, in an order the challenge itself picks, and hashes the result again. Hashes
 * must have been through update before they are used for an answer.
 */
#include "transports/YahooLogin.h"

#include "transports/MD5.h"

namespace
{

// Streams bytes into one MD5 state. Reading the digest does not clear the state, so restart must
// run before the object takes another message.
class Md5
{
public:
    Md5() { md5_init(&m_state); }
    void restart() { md5_init(&m_state); }
    Md5 &operator<<(QByteArrayView bytes)
    {
        md5_append(&m_state, reinterpret_cast<const md5_byte_t *>(bytes.data()), int(bytes.size()));
        return *this;
    }
    void digestInto(md5_byte_t digest[16]) { md5_finish(&m_state, digest); }
    QByteArray digest()
    {
        md5_byte_t digest[16];
        digestInto(digest);
        return QByteArray(reinterpret_cast<const char *>(digest), 16);
    }

private:
    md5_state_t m_state;
};

QByteArray md5(const QByteArray &bytes)
{
    return (Md5() << bytes).digest();
}

// crypt's own digit order: least significant six bits first.
void appendCryptDigits(QByteArray &out, quint32 value, int count)
{
    static const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    while (count-- > 0) {
        // Value 65 with count 2 gives "//": 65 & 63 is 1, and 65 >> 6 is 1 again.
        out += alphabet[value & 0x3f];
        value >>= 6;
    }
}

} // namespace

QByteArray y64Encode(const QByteArray &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QByteArray out;
    // Each started group of three bytes takes four characters: for 16 bytes, 18 / 3 * 4 = 24.
    out.reserve((size + 2) / 3 * 4);
    qsizetype i = 0;
    for (; i + 2 < size; i += 3) {
        out += alphabet[in[i] >> 2];
        out += alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
        out += alphabet[((in[i + 1] & 0x0f) << 2) | (in[i + 2] >> 6)];
        out += alphabet[in[i + 2] & 0x3f];
    }
    // One byte left over gives two characters and two dashes, two bytes give three and one dash;
    // the missing low bits go out as zeros.
    if (size - i == 1) {
        out += alphabet[in[i] >> 2];
        out += alphabet[(in[i] & 0x03) << 4];
        out += "--";
    } else if (size - i == 2) {
        out += alphabet[in[i] >> 2];
        out += alphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
        out += alphabet[(in[i + 1] & 0x0f) << 2];
        out += '-';
    }
    return out;
}

QByteArray md5Crypt(const QByteArray &password, const QByteArray &salt)
{
    static const QByteArray magic("$1$");
    QByteArray saltProper = salt.startsWith(magic) ? salt.mid(magic.size()) : salt;
    const qsizetype end = saltProper.indexOf('$');
    if (end >= 0)
        saltProper.truncate(end);
    // This cut comes after the prefix and the "$" are dealt with, so "$1$abcdefghij$x" gives
    // "abcdefgh".
    saltProper.truncate(8);

    const QByteArray alternate = (Md5() << password << saltProper << password).digest();
    Md5 first;
    first << password << magic << saltProper;
    // One byte of the alternate digest goes in per password byte: a length of 20 takes all 16,
    // then the first 4.
    for (qsizetype left = password.size(); left > 0; left -= 16)
        first << alternate.left(qMin<qsizetype>(left, 16));
    // The scheme's odd rule: a NUL byte for each set bit of the length, the
    // password's first character for each clear one.
    for (qsizetype bits = password.size(); bits != 0; bits >>= 1)
        first << ((bits & 1) ? QByteArray(1, '\0') : password.left(1));
    md5_byte_t digest[16];
    first.digestInto(digest);

    // A thousand rounds: one context and the digest's own bytes serve them
    // all, so a sign-on costs no allocation per round.
    const QByteArrayView digestBytes(digest, sizeof digest);
    Md5 next;
    // Round 0 hashes the digest and the password; round 1 the password, the salt, the password and
    // the digest. The order of these pieces is part of the scheme, and changing it changes the
    // result.
    for (int round = 0; round < 1000; ++round) {
        next.restart();
        next << ((round & 1) ? QByteArrayView(password) : digestBytes);
        if (round % 3)
            next << saltProper;
        if (round % 7)
            next << password;
        next << ((round & 1) ? digestBytes : QByteArrayView(password));
        // digestBytes views this same array, so the next round reads what is written here. The
        // round's input has been absorbed by now and may be overwritten.
        next.digestInto(digest);
    }

    const auto byte = [&digest](int i) { return quint32(digest[i]); };
    QByteArray out = magic + saltProper + '$';
    // The digest bytes go out in the scheme's interleaved order: five groups of three give 20
    // characters and byte 11 alone gives the last 2.
    appendCryptDigits(out, (byte(0) << 16) | (byte(6) << 8) | byte(12), 4);
    appendCryptDigits(out, (byte(1) << 16) | (byte(7) << 8) | byte(13), 4);
    appendCryptDigits(out, (byte(2) << 16) | (byte(8) << 8) | byte(14), 4);
    appendCryptDigits(out, (byte(3) << 16) | (byte(9) << 8) | byte(15), 4);
    appendCryptDigits(out, (byte(4) << 16) | (byte(10) << 8) | byte(5), 4);
    appendCryptDigits(out, byte(11), 2);
    return out;
}

void YahooPasswordHashes::update(const QByteArray &password, const QByteArray &newSalt)
{
    const QByteArray hash = y64Encode(md5(password));
    // The password is compared by its hash, so the object need not hold the password itself. The
    // salt is compared as given, before md5Crypt shortens it.
    if (!cryptHash.isEmpty() && hash == passwordHash && newSalt == salt)
        return;
    salt = newSalt;
    passwordHash = hash;
    cryptHash = y64Encode(md5(md5Crypt(password, salt)));
}

std::optional<YahooAuthResponse> yahooAuthResponse(
    const QByteArray &login, const QByteArray &password, const QByteArray &challenge, const QByteArray &salt)
{
    // Both hashes are worked out afresh on each call, the thousand rounds included, even when the
    // challenge then proves too short.
    YahooPasswordHashes hashes;
    hashes.update(password, salt);
    return yahooAuthResponse(login, hashes, challenge);
}

std::optional<YahooAuthResponse> yahooAuthResponse(
    const QByteArray &login, const YahooPasswordHashes &hashes, const QByteArray &challenge)
{
    // Index 15 is read below and the check position is taken modulo 16, so 16 characters cover
    // every index used.
    if (challenge.size() < 16)
        return std::nullopt;
    // Where char is signed, a byte above 127 would otherwise make the remainders, and so the
    // indexes, negative.
    const auto at = [&challenge](int i) { return int(quint8(challenge.at(i))); };

    const int sv = at(15) % 8;
    static const int checkPositions[8] = { 7, 9, 15, 1, 3, 7, 9, 15 };
    // If the challenge has "A" (65) at 15, sv is 1 and position 9 is consulted; a "2" (50) there
    // makes the check character the one at 50 % 16 = 2.
    const char check = challenge.at(at(checkPositions[sv]) % 16);

    // Both answers use the same order and differ only in the hash. The default branch is sv 4.
    const auto compose = [&](const QByteArray &hash) {
        QByteArray text(1, check);
        switch (sv) {
        case 0:
        case 5:
            return text + hash + login + challenge;
        case 1:
        case 6:
            return text + login + challenge + hash;
        case 2:
        case 7:
            return text + challenge + hash + login;
        case 3:
            return text + login + hash + challenge;
        default:
            return text + hash + challenge + login;
        }
    };
    return YahooAuthResponse { y64Encode(md5(compose(hashes.passwordHash))),
        y64Encode(md5(compose(hashes.cryptHash))) };
}
