#include "shell/web/UpdateSignature.h"

#include "Common/config/Endpoints.h"

#include <openssl/evp.h>

#include <memory>

namespace
{

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

UpdateSignature::UpdateSignature()
    : UpdateSignature(Endpoints::value(Endpoints::Key::UpdatePublicKey))
{
}

UpdateSignature::UpdateSignature(const QString &publicKeyHex)
    : m_key(fromHex(publicKeyHex.toLatin1(), KeySize))
{
}

QByteArray UpdateSignature::fromHex(const QByteArray &text, int size)
{
    const QByteArray digits = text.trimmed();
    if (digits.size() != 2 * size)
        return QByteArray();
    for (const char c : digits) {
        if (!isHexDigit(c))
            return QByteArray();
    }
    return QByteArray::fromHex(digits);
}

bool UpdateSignature::verify(const QByteArray &package, const QByteArray &signatureText) const
{
    const QByteArray signature = fromHex(signatureText, SignatureSize);
    if (m_key.isEmpty() || signature.isEmpty())
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(m_key.constData()), m_key.size()));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx)
        return false;
    // Ed25519 hashes the message itself: no digest is named, and the whole
    // package goes to one call.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
               signature.size(), reinterpret_cast<const unsigned char *>(package.constData()), package.size())
        == 1;
}
