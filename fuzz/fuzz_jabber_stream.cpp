// The incoming Jabber stream: the first byte chooses how the rest is cut into
// chunks, as a socket might deliver it. The stanzas, the handshake and the
// verdict must not depend on the cutting, and every stanza must come out as a
// well-formed element within the parser's depth cap.
#include "fuzz/FuzzSupport.h"
#include "jabber/CJStream.h"
#include "jabber/CJXmlHandler.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace
{

struct Outcome {
    QList<QByteArray> stanzas;
    QList<QByteArray> rosterItems;
    QList<QString> handshakes;
    bool failed = false;

    bool operator==(const Outcome &o) const
    {
        return stanzas == o.stanzas && rosterItems == o.rosterItems && handshakes == o.handshakes
            && failed == o.failed;
    }
};

int depthOf(const QDomElement &element)
{
    int deepest = 0;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        deepest = qMax(deepest, depthOf(child));
    return deepest + 1;
}

// One element and nothing else, well-formed as plain XML. Prefixes are not
// checked: their declarations may sit on the stream root, outside the stanza.
bool isOneElement(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    int elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            ++elements;
    }
    return !reader.hasError() && elements >= 1;
}

class Run
{
public:
    Run()
        : m_handler(m_document)
    {
        QObject::connect(&m_handler, &CJXmlHandler::packetReady, [this](const QDomElement &stanza) {
            // Two top-level stanzas cannot sit in one another, and the cap
            // holds for the stream root plus the stanza's own elements.
            FUZZ_CHECK(stanza.parentNode().isNull());
            FUZZ_CHECK(depthOf(stanza) <= CJXmlHandler::MaxDepth);
            m_outcome.stanzas.append(elementToString(stanza));
            // Roster items read out of a reply are part of what came out.
            for (const auto &entry : m_handler.takeRosterItems()) {
                m_outcome.rosterItems.append(
                    (QStringList { entry->jid, entry->name, entry->subscription,
                         QString::number(entry->askPending), entry->groups.join(u'\n') })
                        .join(u'\t')
                        .toUtf8());
            }
        });
        QObject::connect(&m_handler, &CJXmlHandler::handshake, [this](bool ok, const QString &id) {
            m_outcome.handshakes.append(ok ? QStringLiteral("ok ") + id : QStringLiteral("refused"));
        });
    }

    bool feed(const QByteArray &chunk)
    {
        const bool ok = m_handler.feed(chunk);
        FUZZ_CHECK(ok == !m_handler.hasFailed());
        m_outcome.failed = !ok;
        return ok;
    }

    const Outcome &outcome() const { return m_outcome; }

private:
    QDomDocument m_document;
    CJXmlHandler m_handler;
    Outcome m_outcome;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);

    Run whole;
    whole.feed(input);

    // Chunk lengths from 1 to maxChunk, drawn from a generator seeded by the
    // same byte.
    const int maxChunk = 1 + (data[0] & 0x3f);
    quint32 state = 0x9e3779b9u ^ data[0];
    Run chunked;
    for (qsizetype at = 0; at < input.size();) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const qsizetype length = qMin<qsizetype>(1 + state % maxChunk, input.size() - at);
        if (!chunked.feed(input.mid(at, length)))
            break;
        at += length;
    }

    FUZZ_CHECK(whole.outcome() == chunked.outcome());
    for (const QByteArray &stanza : whole.outcome().stanzas)
        FUZZ_CHECK(isOneElement(stanza));
    return 0;
}
