#pragma once

#include <QString>

// SHA-1 of the text's UTF-8 bytes (up to a first zero byte) as 40 lower-case
// hexadecimal digits: the digest that proves a password at Jabber login,
// taken over the stream id followed by the password.
QString sha1Hex(const QString &text);
