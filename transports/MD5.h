#pragma once

#include <QCryptographicHash>
#include <QtGlobal>

// The MD5 digest of the native logins, in the two shapes their callers are
// written against; both give the same 16 bytes for the same input. The
// contexts are plain records on the caller's side; the digest itself is the
// toolkit's.

// What both contexts hold.
struct Md5Context {
    // Bits absorbed so far modulo 2^64, low word first.
    quint32 count[2] = { 0, 0 };
    QCryptographicHash hash { QCryptographicHash::Md5 };
};

// The MSN login's shape: MD5Init, MD5Update..., MD5Final.
struct MD5_CTX : Md5Context {
};

void MD5Init(MD5_CTX *context);
// Any length, 0 included.
void MD5Update(MD5_CTX *context, const unsigned char *input, unsigned int inputLen);
// Writes the digest and clears the context: nothing absorbed stays in it.
void MD5Final(unsigned char digest[16], MD5_CTX *context);

// The Yahoo login's shape: md5_init, md5_append..., md5_finish.
typedef unsigned char md5_byte_t;

struct md5_state_t : Md5Context {
};

void md5_init(md5_state_t *pms);
// A count of 0 or less absorbs nothing.
void md5_append(md5_state_t *pms, const md5_byte_t *data, int nbytes);
// Writes the digest and leaves the state as it is; a caller starting over
// runs md5_init first.
void md5_finish(md5_state_t *pms, md5_byte_t digest[16]);
