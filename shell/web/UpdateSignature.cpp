/*
 * Decides whether a downloaded package may be accepted, with OpenSSL functions that are looked up
 * at run time. A constructor turns the hex key into raw bytes once, and verify() does the same for
 * the signature text before it asks crypto() for the function table. That table is filled on the
 * first call and shared by every later one, whether loading worked or not. Each step that fails
 * ends in false, so a caller cannot tell a bad signature from a missing library.
 */
#include "shell/web/UpdateSignature.h"

#include "Common/config/Endpoints.h"

#include <QLibrary>

#include <openssl/evp.h>

#include <memory>

namespace
{

// The crypto library is only needed when an update arrives: it is loaded
// then, not with the program, whose start would otherwise pay for it.
struct Crypto {
    // decltype takes the exact signature from the OpenSSL header without linking to the function.
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    bool isValid() const
    {
        // One missing function makes the whole table unusable, so verify() never has to test them
        // one by one.
        return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify;
    }
};

template <typename Function> void resolve(QLibrary &library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(library.resolve(name));
}

// Null when the library or one of its functions is missing.
const Crypto *crypto()
{
    // Runs once, even with several threads; a failed load is remembered and not tried again until
    // the program restarts.
    static const Crypto loaded = [] {
        Crypto functions;
        QLibrary library(QStringLiteral("crypto"), 3);
        if (!library.load())
            return functions;
        resolve(library, functions.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        resolve(library, functions.freeKey, "EVP_PKEY_free");
        resolve(library, functions.newContext, "EVP_MD_CTX_new");
        resolve(library, functions.freeContext, "EVP_MD_CTX_free");
        resolve(library, functions.verifyInit, "EVP_DigestVerifyInit");
        resolve(library, functions.verify, "EVP_DigestVerify");
        // The library stays loaded for the program's life.
        return functions;
    }();
    return loaded.isValid() ? &loaded : nullptr;
}

struct PkeyFree {
    // crypto() cannot be null here: a key exists only after verify() got the table, and unique_ptr
    // skips the deleter for a null pointer.
    void operator()(EVP_PKEY *key) const { crypto()->freeKey(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { crypto()->freeContext(ctx); }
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
    // For size 32 exactly 64 digits must remain after trimming; 63 or 65 give an empty result.
    const QByteArray digits = text.trimmed();
    if (digits.size() != 2 * size)
        return QByteArray();
    // QByteArray::fromHex() skips characters that are not hex digits, which would give a shorter
    // result instead of a refusal.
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
    const Crypto *evp = crypto();
    if (!evp)
        return false;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(evp->newRawPublicKey(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(m_key.constData()), m_key.size()));
    // Declared after the key, so the context that refers to the key is freed first.
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(evp->newContext());
    if (!key || !ctx)
        return false;
    // Ed25519 hashes the message itself: no digest is named, and the whole
    // package goes to one call.
    if (evp->verifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match: 0 is a mismatch and a negative value an error, which a plain truth
    // test would accept.
    return evp->verify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
               signature.size(), reinterpret_cast<const unsigned char *>(package.constData()), package.size())
        == 1;
}
