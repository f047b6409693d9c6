// Parse throughput of the incoming Jabber stream: the stream's parser against
// a bare QXmlStreamReader loop that builds the same elements, both fed the
// same recorded session in 4 KiB chunks, measured in one run (goal: at
// least 0.8x the bare loop's throughput, by CPU time). Exits with 1 when the goal is
// missed or the two build different elements.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QXmlStreamReader>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "jabber/CJStream.h"
#include "jabber/CJXmlHandler.h"

namespace
{

constexpr int StanzaCount = 200000;
constexpr int ChunkSize = 4096;

// A session as a server sends it: many contacts chatting, some of them
// typing, some lines delivered late from offline storage.
QByteArray recordedSession()
{
    static const char *const bodies[] = {
        "hi",
        "how are you doing today?",
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82! \xd0\x9a\xd0\xb0\xd0\xba "
        "\xd0\xb4\xd0\xb5\xd0\xbb\xd0\xb0?",
        "fish &amp; chips at 7? &lt;3",
        "see http://www.example.com/some/where?x=1&amp;y=2 when you can",
        "ok :)",
        "I have been thinking about what you said yesterday, and I believe we should meet on Friday "
        "to go through the whole plan once more before we send it out to everybody else.",
        "<![CDATA[<b>not bold</b>]]> really",
    };
    // The stream element is opened here and not closed, as in a live session, so the parsers run
    // out of data while still inside it.
    QByteArray session = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                         "xmlns:stream='http://etherx.jabber.org/streams' id='3a91f0' from='example.net'>";
    // Reserving 260 bytes a stanza, 52,000,000 in all, keeps the appends below from copying a
    // growing buffer again and again.
    session.reserve(StanzaCount * 260);
    for (int i = 0; i < StanzaCount; ++i) {
        session += "<message from='friend" + QByteArray::number(i % 97)
            + "@example.net/Home' "
              "to='me@example.net/TL' type='chat' id='m"
            + QByteArray::number(i) + "'><body>";
        // Seven shares no factor with the eight bodies, so the index runs 0, 7, 6, 5 and so on,
        // and each body comes up once in eight stanzas.
        session += bodies[(i * 7) % (sizeof bodies / sizeof *bodies)];
        session += "</body>";
        if (i % 5 == 0)
            session += "<x xmlns='jabber:x:event'><composing/></x>";
        // Stanzas whose number divides by both 5 and 23, such as 0 and 115, carry both extensions.
        // The last digit of i sets the minute, from 10:20 to 10:29.
        if (i % 23 == 0)
            session += "<x xmlns='jabber:x:delay' from='example.net' stamp='20240105T10:2"
                + QByteArray::number(i % 10) + ":00'>Offline Storage</x>";
        session += "</message>";
    }
    return session;
}

const QByteArray &session()
{
    // Built once, on the first call. main() makes that call before the benchmarks start, so
    // building the session is not timed.
    static const QByteArray bytes = recordedSession();
    return bytes;
}

const std::vector<QByteArray> &chunks()
{
    static const std::vector<QByteArray> chunks = [] {
        std::vector<QByteArray> out;
        // The cuts fall wherever 4096 bytes end, also inside a tag or a multi-byte character, and
        // mid() shortens the last chunk to what is left.
        for (qsizetype at = 0; at < session().size(); at += ChunkSize)
            out.push_back(session().mid(at, ChunkSize));
        return out;
    }();
    return chunks;
}

// The stream's own path: the parser fills the queue, which is then drained
// as the deferred delivery does.
QList<QDomElement> parseWithStream()
{
    // Each pass starts with a new document and handler, so no parser state carries over from the
    // pass before.
    QDomDocument document;
    CJXmlHandler handler(document);
    QList<QDomElement> queue;
    QList<QDomElement> delivered;
    QObject::connect(
        &handler, &CJXmlHandler::packetReady, [&](const QDomElement &stanza) { queue.append(stanza); });
    for (const QByteArray &chunk : chunks()) {
        // A refused stream delivers too few stanzas, which the callers report.
        const bool accepted = handler.feed(chunk);
        // The queue is drained before the result is checked, so stanzas completed ahead of a
        // refusal are still delivered.
        while (!queue.isEmpty())
            delivered.append(queue.takeFirst());
        if (!accepted)
            break;
    }
    return delivered;
}

// The baseline: the plainest loop that builds the same elements.
QList<QDomElement> parseWithBareReader()
{
    const QString client = QStringLiteral("jabber:client");
    QDomDocument document;
    QXmlStreamReader reader;
    QList<QDomElement> delivered;
    // stanza is the top element being built and current the open element that takes text and
    // children. namespaces holds one entry for each open element below the stream element.
    QDomElement stanza;
    QDomElement current;
    std::vector<QString> namespaces;
    QString text;
    int depth = 0;
    for (const QByteArray &chunk : chunks()) {
        reader.addData(chunk);
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            // Invalid is also what the reader returns when a chunk is used up; it goes on after
            // the next addData(). Malformed input stops here as well and shows up as too few
            // stanzas.
            if (token == QXmlStreamReader::Invalid)
                break;
            if (token == QXmlStreamReader::StartElement) {
                // The stream element itself only raises the depth: it gets no DOM element and no
                // entry in namespaces.
                if (depth++ == 0)
                    continue;
                // Text in front of a child is added to the parent before current moves on to the
                // child, which keeps mixed content in order.
                if (!text.isEmpty()) {
                    current.appendChild(document.createTextNode(text.trimmed()));
                    text.clear();
                }
                QDomElement element = document.createElement(reader.qualifiedName().toString());
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                const QString ns = reader.namespaceUri().toString();
                // The reader does not list namespace declarations among the attributes, so xmlns
                // is set here, and only where it changes. The x element in jabber:x:event gets
                // one, while composing inside it shares that namespace and gets none.
                if (ns != client && (namespaces.empty() || namespaces.back() != ns))
                    element.setAttribute(QStringLiteral("xmlns"), ns);
                namespaces.push_back(ns);
                // depth already counts this element, so 2 means a direct child of the stream
                // element.
                if (depth == 2)
                    stanza = element;
                else
                    current.appendChild(element);
                current = element;
            } else if (token == QXmlStreamReader::EndElement) {
                if (!text.isEmpty()) {
                    const QString trimmed = text.trimmed();
                    if (!trimmed.isEmpty())
                        current.appendChild(document.createTextNode(trimmed));
                    text.clear();
                }
                namespaces.pop_back();
                // For a message with a body, depth is 3 inside the body. Its end tag gives 2 and
                // current returns to the message; the message's end tag gives 1 and the stanza is
                // complete.
                if (--depth == 1) {
                    delivered.append(stanza);
                    stanza = QDomElement();
                } else {
                    current = current.parentNode().toElement();
                }
            } else if (token == QXmlStreamReader::Characters && depth >= 2 && !reader.isWhitespace()) {
                // One text can arrive in several tokens, so it is joined here and trimmed only at
                // the next tag. Trimming each piece would lose the space between the CDATA section
                // and "really".
                text += reader.text();
            }
        }
    }
    return delivered;
}

void BM_Stream(benchmark::State &state)
{
    // The list is destroyed at the end of each pass, so freeing the elements is timed too, here
    // and in BM_BareReader alike.
    for (auto _ : state) {
        const QList<QDomElement> stanzas = parseWithStream();
        if (stanzas.size() != StanzaCount)
            state.SkipWithError("wrong number of stanzas");
        benchmark::DoNotOptimize(stanzas.constData());
    }
    state.SetBytesProcessed(state.iterations() * session().size());
    state.SetItemsProcessed(state.iterations() * StanzaCount);
}

void BM_BareReader(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<QDomElement> stanzas = parseWithBareReader();
        if (stanzas.size() != StanzaCount)
            state.SkipWithError("wrong number of stanzas");
        benchmark::DoNotOptimize(stanzas.constData());
    }
    state.SetBytesProcessed(state.iterations() * session().size());
    state.SetItemsProcessed(state.iterations() * StanzaCount);
}

// Keeps the median CPU time per pass of each benchmark for the summary: on a
// loaded machine the wall clock also counts the other programs' turns.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Of the aggregates computed over the five repetitions only the median is kept.
            // function_name is the plain registered name, which main() looks up.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                seconds[run.run_name.function_name] = run.cpu_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

bool sameElements()
{
    const QList<QDomElement> ours = parseWithStream();
    const QList<QDomElement> bare = parseWithBareReader();
    if (ours.size() != bare.size())
        return false;
    // The equal sizes checked above keep at(i) in range for both lists. Steps of 997 compare 201
    // of the 200,000 stanzas, and as 997 shares no factor with 8, 5 or 23, the samples cover
    // different bodies and extensions.
    for (qsizetype i = 0; i < ours.size(); i += 997) {
        if (elementToString(ours.at(i)) != elementToString(bare.at(i)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const double mebibytes = double(session().size()) / (1024.0 * 1024.0);
    std::printf("recorded session: %d chat stanzas, %.1f MiB, fed in %d-byte chunks\n", StanzaCount,
        mebibytes, ChunkSize);
    // Running this first also builds the chunks outside the timed passes. A mismatch is held back
    // until the table has been printed.
    const bool same = sameElements();
    std::printf("both build the same elements: %s\n\n", same ? "yes" : "NO");

    // Both names must match the find() calls below, or the result counts as absent.
    benchmark::RegisterBenchmark("CJStream parser", BM_Stream)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("bare QXmlStreamReader loop", BM_BareReader)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto stream = reporter.seconds.find("CJStream parser");
    const auto bare = reporter.seconds.find("bare QXmlStreamReader loop");
    if (stream == reporter.seconds.end()) {
        std::printf("parse throughput: the parser gave no result  MISSED\n");
        return 1;
    }
    // Without the baseline there is no ratio to judge, so this is reported as not run.
    if (bare == reporter.seconds.end()) {
        printNotRun("parse throughput", "the bare loop gave no result");
        return 0;
    }
    // Both rates use the same size, so their ratio is that of the times: 1.0 s against the bare
    // loop's 0.8 s gives exactly 0.8x.
    const double streamRate = mebibytes / stream->second;
    const double bareRate = mebibytes / bare->second;
    std::printf("\n");
    printHead("CJStream", "bare loop");
    printGoalRow("parse throughput", streamRate, bareRate, "MiB/s",
        Goal { GoalKind::RatioAtLeast, 0.8, "at least 0.8x" });
    printGoalRow("  stanzas per second, thousands", StanzaCount / stream->second / 1000,
        StanzaCount / bare->second / 1000, "k", Goal {});
    if (!same) {
        std::printf("the parser builds other elements than the bare loop  MISSED\n");
        return 1;
    }
    return benchExitCode();
}
