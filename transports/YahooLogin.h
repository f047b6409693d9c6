#pragma once

#include <QByteArray>
#include <optional>

// The pieces of the Yahoo challenge login: pure computations on bytes.

// Base64 with "._" in place of "+/" and "-" as the padding: 16 digest
// bytes give 24 characters.
QByteArray y64Encode(const QByteArray &bytes);

// The MD5-based crypt of the "$1$" scheme: "$1$", the salt proper (after a
// leading "$1$", up to the first "$", at most 8 characters), "$" and 22
// characters of the digest.
QByteArray md5Crypt(const QByteArray &password, const QByteArray &salt);

// The two answers of AUTHRESP, sent in fields 6 and 96.
struct YahooAuthResponse {
    QByteArray response6;
    QByteArray response96;
};

// What the answers take from the password: its hash and the hash of its
// crypt with the configured fixed salt. They are the same for every
// challenge, and the crypt is a thousand rounds of MD5, so a session keeps
// them and update works the crypt out again only for another password or
// salt.
struct YahooPasswordHashes {
    void update(const QByteArray &password, const QByteArray &salt);

    QByteArray salt;
    QByteArray passwordHash;
    QByteArray cryptHash;
};

// The answers to a challenge (field 94 of AUTH) for the login and the
// password's hashes. None for a challenge under 16 characters; the
// characters the digest picks by are read as unsigned byte values.
[[nodiscard]] std::optional<YahooAuthResponse> yahooAuthResponse(
    const QByteArray &login, const YahooPasswordHashes &hashes, const QByteArray &challenge);
// The same for the password and salt themselves.
[[nodiscard]] std::optional<YahooAuthResponse> yahooAuthResponse(
    const QByteArray &login, const QByteArray &password, const QByteArray &challenge, const QByteArray &salt);
