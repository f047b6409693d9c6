#pragma once

#include <QString>

// The obfuscated form in which old settings files hold the account password:
// each UTF-16 code unit XORed with the key (the account's own address,
// reused from its start) and written as four lower-case hex digits.
// Passwords now live in the keyring; this only reads what old files still
// hold. With an empty key both functions return their input.
QString encodeStoredPassword(const QString &plain, const QString &key);
QString decodeStoredPassword(const QString &encoded, const QString &key);
