// The token scanner over any bytes, held in a buffer of exactly their size so
// that a read past the end is caught, with each flag and with a keyword
// table; and the same text scanned up to its terminating zero.
#include "Common/TokenScanner.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <memory>

namespace
{

const char *const Keywords[] = { "IMAGE", "SUBIMAGE", nullptr, "RECT", "==", "LONG" };
const int KeywordKinds[] = { 100, 101, 102, 103, 104, 105 };

void scanAll(const char *text, int length, int flags, bool withKeywords)
{
    const char *const end = text + (length < 0 ? std::strlen(text) : size_t(length));
    const char *pos = text;
    while (pos) {
        const char *start = nullptr;
        int tokenLength = -1;
        int kind = -100;
        const char *after = withKeywords
            ? scanToken(pos, int(end - pos), &start, &tokenLength, &kind, flags, 6, Keywords, KeywordKinds)
            : scanToken(pos, length < 0 ? -1 : int(end - pos), &start, &tokenLength, &kind, flags);
        if (!start) {
            FUZZ_CHECK(!after && tokenLength == 0 && kind == TokenNone);
            return;
        }
        // The token lies inside the range and the scan moves on.
        FUZZ_CHECK(start >= pos && tokenLength >= 0 && start + tokenLength <= end);
        FUZZ_CHECK(!after || (after > pos && after < end && after >= start + tokenLength));
        pos = after;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(INT32_MAX))
        return 0;
    const auto exact = std::make_unique<char[]>(size);
    std::memcpy(exact.get(), data, size);
    const int flagSets[]
        = { 0, TokenStripQuotes, TokenStripHexPrefix, TokenStripQuotes | TokenStripHexPrefix };
    for (const int flags : flagSets)
        scanAll(exact.get(), int(size), flags, false);
    scanAll(exact.get(), int(size), TokenStripQuotes, true);

    const QByteArray terminated = fuzz::bytes(data, size);
    scanAll(terminated.constData(), -1, 0, false);
    return 0;
}
