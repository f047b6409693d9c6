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

// The answers to a challenge (field 94 of AUTH) for the login and password,
// with the configured fixed salt of the crypt step. None for a challenge
// under 16 characters; the characters the digest picks by are read as
// unsigned byte values.
std::optional<YahooAuthResponse> yahooAuthResponse(
    const QByteArray &login, const QByteArray &password, const QByteArray &challenge, const QByteArray &salt);
