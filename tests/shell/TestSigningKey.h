#pragma once

// An Ed25519 key pair made with libcrypto when the test starts, so that no
// private key lies in the repository; it signs packages as the update
// service would. A test using it links OpenSSL::Crypto.

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

class TestSigningKey
{
public:
    TestSigningKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
    }

    bool isValid() const { return m_key != nullptr; }

    // The 32-byte raw public key as 64 hex digits, as the client is configured with it.
    QByteArray publicHex() const
    {
        unsigned char raw[32];
        size_t size = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size) != 1)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(size)).toHex();
    }

    // The 64-byte signature of the message as 128 hex digits.
    QByteArray signHex(const QByteArray &message) const
    {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t size = sizeof signature;
        if (!m_key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
            || EVP_DigestSign(ctx.get(), signature, &size,
                   reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
                != 1)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(size)).toHex();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};
