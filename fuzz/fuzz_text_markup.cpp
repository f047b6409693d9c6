// The text helpers that take a peer's message text: link markup, plain to
// rich text and back, tag stripping and line truncation.
#include "Common/TextUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    markUpLinks(text);
    markUpLinks(escapeEntities(text));
    const QString rich = plainToRich(text);
    richToPlain(rich);
    richToPlain(text);
    stripTags(text);
    stripParagraphTags(text);
    urlEscapeChars(text);
    isEmailAddress(text);
    displayName(text, QString());
    const int maxChars = size > 0 ? data[0] % 40 : 0;
    const int maxLines = size > 1 ? data[1] % 8 : 0;
    const QString cut = truncateLines(text, maxChars, maxLines);
    FUZZ_CHECK(cut.count(QLatin1Char('\n')) <= qMax(maxLines, 1));
    return 0;
}
