// The start-tag limits over any bytes: scanned whole and in chunks cut at
// points the input chooses, the verdict and the accepted prefix must agree,
// and the stream reader behind it must refuse what the scan refused.
#include "fuzz/FuzzSupport.h"
#include "jabber/CJXmlHandler.h"
#include "jabber/StartTagScan.h"

#include <QDomDocument>

namespace
{

struct Verdict {
    bool failed = false;
    qsizetype accepted = 0;
};

// The first byte picks the chunk size; chunks of 1 to 256 bytes.
Verdict scanInChunks(const QByteArray &input, qsizetype step)
{
    StartTagScan scan;
    Verdict verdict;
    for (qsizetype at = 0; at < input.size(); at += step) {
        const qsizetype size = qMin(step, input.size() - at);
        const qsizetype taken = scan.scan(input.constData() + at, size);
        FUZZ_CHECK(taken >= 0 && taken <= size);
        FUZZ_CHECK(scan.hasFailed() || taken == size);
        verdict.accepted += taken;
        // Once refused, always refused.
        if (verdict.failed)
            FUZZ_CHECK(taken == 0);
        verdict.failed = scan.hasFailed();
    }
    return verdict;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype step = qsizetype(data[0]) + 1;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);

    const Verdict whole = scanInChunks(input, qMax<qsizetype>(1, input.size()));
    const Verdict pieces = scanInChunks(input, step);
    FUZZ_CHECK(whole.failed == pieces.failed);
    FUZZ_CHECK(whole.failed ? whole.accepted <= pieces.accepted : whole.accepted == input.size());
    FUZZ_CHECK(pieces.accepted <= input.size());

    if (whole.failed) {
        QDomDocument document;
        CJXmlHandler handler(document);
        bool ok = true;
        for (qsizetype at = 0; at < input.size(); at += step)
            ok = handler.feed(input.mid(at, step));
        FUZZ_CHECK(!ok && handler.hasFailed());
    }
    return 0;
}
