#pragma once

#include <QByteArray>
#include <QString>

// Checks an update package against the Ed25519 signature the update service
// publishes beside it, with the public key the client is configured with.
// Both travel as hex text: the key as 64 digits (the 32-byte raw key), the
// signature as 128 digits (64 bytes), surrounding white space ignored.
// Anything else is no key or no signature, and nothing verifies.
class UpdateSignature
{
public:
    static constexpr int KeySize = 32;
    static constexpr int SignatureSize = 64;

    // The configured key (Endpoints: TLM_UPDATE_PUBKEY or co-brand.ini's
    // "Update key").
    UpdateSignature();
    explicit UpdateSignature(const QString &publicKeyHex);

    bool hasKey() const { return !m_key.isEmpty(); }
    // False without a key, with a signature text that is not 128 hex digits,
    // or when the signature does not match the package's bytes.
    [[nodiscard]] bool verify(const QByteArray &package, const QByteArray &signatureText) const;

    // The bytes of exactly `size` hex digits after trimming; empty otherwise.
    static QByteArray fromHex(const QByteArray &text, int size);

private:
    QByteArray m_key; // raw key, empty when none is configured
};
