// The Base64 decoder over any text, into a buffer of exactly the promised
// size, checked against the toolkit's decoder; and any bytes through the
// encoder and back.
#include "Common/base/Base64.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The decoder reads a zero-terminated text.
    const QByteArray text = fuzz::bytes(data, size);
    const size_t length = std::strlen(text.constData());
    auto output = std::make_unique<char[]>(length + 1);
    const unsigned written = CBase64().Decode(text.constData(), output.get());
    FUZZ_CHECK(written <= length);

    // Only the low seven bits of each character count and "=" is passed
    // over; what is left must decode as the toolkit decodes it.
    QByteArray digits;
    bool clean = true;
    for (size_t i = 0; i < length; ++i) {
        const char c = char(text.at(qsizetype(i)) & 0x7f);
        if (c == '=')
            continue;
        const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/';
        clean = clean && inAlphabet;
        digits.append(c);
    }
    if (clean) {
        const QByteArray expected = QByteArray::fromBase64(digits);
        FUZZ_CHECK(QByteArray(output.get(), qsizetype(written)) == expected);
    } else {
        FUZZ_CHECK(written == 0);
    }

    const QByteArray encoded = CBase64().Encode(reinterpret_cast<const char *>(data), int(size)).toLatin1();
    FUZZ_CHECK(encoded == fuzz::bytes(data, size).toBase64());
    auto decoded = std::make_unique<char[]>(size_t(encoded.size()) + 1);
    const unsigned back = CBase64().Decode(encoded.constData(), decoded.get());
    FUZZ_CHECK(QByteArray(decoded.get(), qsizetype(back)) == fuzz::bytes(data, size));
    return 0;
}
