#include "jabber/CJXmlHandler.h"

#include "Common/base/BidiControls.h"
#include "jabber/ErrorSentences.h"

namespace
{

const QString ClientNamespace = QStringLiteral("jabber:client");
const QString XmlnsName = QStringLiteral("xmlns");
const QString StreamNamespace = QStringLiteral("http://etherx.jabber.org/streams");

// The number of UTF-16 units that UTF-8 bytes decode to, the unit in which
// the reader counts its offsets. Continuation bytes add nothing; a four-byte
// sequence becomes a surrogate pair.
qint64 utf16Length(const QByteArray &bytes)
{
    qint64 units = 0;
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if ((b & 0xc0) != 0x80)
            units += b >= 0xf0 ? 2 : 1;
    }
    return units;
}

// How many leading bytes continue well-formed UTF-8 from the state, which
// then holds where the last sequence stands. Overlong forms, surrogates and
// code points above U+10FFFF end the valid part, and so does a zero byte:
// XML allows it nowhere, and the reader takes it for the end of its data
// after a "]", so it would drop it there instead of refusing it.
qsizetype wellFormedUtf8Length(const QByteArray &bytes, int &pending, uchar &low, uchar &high)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        if (b == 0)
            return i;
        if (pending > 0) {
            if (b < low || b > high)
                return i;
            --pending;
            low = 0x80;
            high = 0xbf;
            continue;
        }
        if (b < 0x80)
            continue;
        if (b >= 0xc2 && b <= 0xdf) {
            pending = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            pending = 2;
            if (b == 0xe0)
                low = 0xa0;
            else if (b == 0xed)
                high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            pending = 3;
            if (b == 0xf0)
                low = 0x90;
            else if (b == 0xf4)
                high = 0x8f;
        } else {
            return i;
        }
    }
    return bytes.size();
}

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QString trimmedStart(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at == 0 ? text : text.mid(at);
}

QString trimmedEnd(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return end == text.size() ? text : text.left(end);
}

} // namespace

CJXmlHandler::CJXmlHandler(const QDomDocument &document, QObject *parent)
    : QObject(parent)
    , m_document(document)
{
    m_namespaces.reserve(MaxDepth + 1);
    // Text data fixes the reader's encoding at UTF-8: otherwise it would guess
    // one from the first bytes it gets, which depend on how the stream was
    // cut into chunks, and follow any encoding the declaration names.
    m_reader.addData(QString());
}

bool CJXmlHandler::feed(const QByteArray &chunk)
{
    if (m_failed)
        return false;
    if (m_ended)
        return onlyWhitespaceAfterTheEnd(chunk.constData(), chunk.size());
    // A start tag over the limits would cost the reader time out of all
    // proportion to its size; it never reaches the reader, while what came
    // before it is still parsed.
    const qsizetype acceptable = m_tagScan.scan(chunk.constData(), chunk.size());
    if (!m_tagScan.hasFailed())
        return parse(chunk);
    parse(chunk.left(acceptable));
    if (!m_failed)
        fail(m_tagScan.errorString());
    return false;
}

bool CJXmlHandler::parse(const QByteArray &chunk)
{
    // Only the well-formed part reaches the reader, so that it parses
    // everything before a bad byte whatever the chunks were.
    const qsizetype valid = wellFormedUtf8Length(chunk, m_utf8.pending, m_utf8.low, m_utf8.high);
    const QByteArray accepted = valid == chunk.size() ? chunk : chunk.left(valid);
    m_fed += utf16Length(accepted);
    // The reader can miss a "]]>" in text when its data ends inside the
    // "]]", so the "]" at the end wait for the next chunk. They count as fed,
    // so the size limits still hold for them, and a run of them arriving
    // byte by byte is only counted, never copied again.
    qsizetype end = accepted.size();
    while (end > 0 && accepted.at(end - 1) == ']')
        --end;
    if (end == 0) {
        m_heldBrackets += accepted.size();
    } else {
        m_reader.addData(QByteArray(m_heldBrackets, ']') + accepted.left(end));
        m_heldBrackets = accepted.size() - end;
    }
    while (!m_failed && !m_ended) {
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement:
            if (m_depth == 0)
                startRoot();
            else
                startElement();
            break;
        case QXmlStreamReader::EndElement:
            endElement();
            break;
        case QXmlStreamReader::Characters:
            if (m_depth >= 2)
                m_text += m_reader.text();
            break;
        case QXmlStreamReader::DTD:
            fail(QStringLiteral("DOCTYPE refused"));
            break;
        case QXmlStreamReader::EntityReference:
            fail(QStringLiteral("unresolved entity %1").arg(m_reader.name()));
            break;
        case QXmlStreamReader::Invalid:
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                fail(m_reader.errorString());
                break;
            }
            // Everything up to the last whole token is parsed. What the reader
            // holds beyond it is an unfinished token, which must not grow past
            // the limits either.
            if (m_depth < 2 && m_fed - m_tokenEnd > MaxStanzaSize)
                fail(QStringLiteral("stanza too large"));
            else if ((m_depth < 2 || checkSize(m_fed)) && valid < chunk.size())
                fail(chunk.at(valid) == '\0' ? QStringLiteral("a zero byte in the stream")
                                             : QStringLiteral("the stream is not UTF-8"));
            return !m_failed;
        default:
            // The declaration, comments and processing instructions carry
            // nothing for us; the stream's end is the socket's business.
            break;
        }
        m_tokenEnd = m_reader.characterOffset();
        if (m_depth >= 2)
            checkSize(m_tokenEnd);
    }
    if (m_ended && !m_failed) {
        // The characters handed to the reader after the root's end are the
        // last ones it got; any "]" still held back are not whitespace.
        const qint64 after = m_fed - m_heldBrackets - m_tokenEnd;
        if (m_heldBrackets > 0 || after > end)
            fail(QStringLiteral("data after the end of the stream"));
        else
            onlyWhitespaceAfterTheEnd(accepted.constData() + end - after, after);
        // A bad byte after the end counts like any other byte there.
        if (!m_failed && valid < chunk.size())
            fail(QStringLiteral("data after the end of the stream"));
    }
    return !m_failed;
}

// Only whitespace may follow the stream's end. A character that is not ASCII
// has no byte that is whitespace, so looking at bytes is enough.
bool CJXmlHandler::onlyWhitespaceAfterTheEnd(const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            fail(QStringLiteral("data after the end of the stream"));
            break;
        }
    }
    return !m_failed;
}

bool CJXmlHandler::checkSize(qint64 offset)
{
    const qint64 openItem = m_item.entry ? offset - m_itemStart : 0;
    if (openItem > MaxRosterItemSize)
        refuse(QStringLiteral("roster item too large"), RosterLimits::itemTooLarge());
    else if (m_itemsSize + openItem > MaxRosterReplySize)
        refuse(QStringLiteral("roster reply too large"), RosterLimits::tooLarge());
    else if (offset - m_stanzaStart - m_itemsSize - openItem > MaxStanzaSize)
        fail(QStringLiteral("stanza too large"));
    return !m_failed;
}

void CJXmlHandler::startRoot()
{
    m_depth = 1;
    if (m_reader.qualifiedName().toString().toLower() != QLatin1String("stream:stream")) {
        emit handshake(false, QString());
        fail(QStringLiteral("the root element is not stream:stream"));
        return;
    }
    QString id;
    const QXmlStreamAttributes attributes = m_reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString name = attribute.qualifiedName().toString().toLower();
        if (name == QLatin1String("id"))
            id = attribute.value().toString();
        else if (name == QLatin1String("xml:lang"))
            m_streamLanguage = attribute.value().toString();
        else if (name == QLatin1String("version"))
            m_streamVersion = attribute.value().toString();
    }
    emit handshake(true, id);
}

// The depths of a roster item's children and of its groups' children.
constexpr int ItemChildDepth = 4;
constexpr int GroupChildDepth = 5;

void CJXmlHandler::startElement()
{
    if (m_item.entry) {
        flushItemText(false);
    } else if (m_depth >= 2) {
        flushText(false);
    }
    if (m_depth > MaxDepth) {
        fail(QStringLiteral("stanza nested too deep"));
        return;
    }
    const QString name = m_reader.qualifiedName().toString().toLower();
    if (m_item.entry) {
        startInItem(name);
        return;
    }
    if (m_depth == 3 && !m_rosterQuery.isNull() && m_current == m_rosterQuery
        && name == QLatin1String("item")) {
        startItem();
        return;
    }
    QDomElement element = m_document.createElement(name);
    QString declared;
    const QXmlStreamAttributes attributes = m_reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString name = attribute.qualifiedName().toString().toLower();
        const QString value = withoutBidiControls(attribute.value().toString());
        if (name == XmlnsName)
            declared = value;
        element.setAttribute(name, value);
    }
    // The namespace goes on the outermost element that uses it.
    const QString ns = m_reader.namespaceUri().toString();
    bool inherited = false;
    for (const QString &outer : m_namespaces) {
        if (!outer.isNull() && outer == ns) {
            inherited = true;
            break;
        }
    }
    if (!inherited && ns != ClientNamespace) {
        element.setAttribute(XmlnsName, ns);
        declared = ns.isNull() ? QStringLiteral("") : ns;
    }

    if (m_depth == 1) {
        m_stanzaIsStreamError
            = m_reader.namespaceUri() == StreamNamespace && m_reader.name() == QLatin1String("error");
        // The size counts from the end of the stanza's start tag.
        m_stanzaStart = m_reader.characterOffset();
        m_stanza = element;
        m_stanzaIsResult = element.tagName() == QLatin1String("iq")
            && element.attribute(QStringLiteral("type")) == QLatin1String("result");
        m_querySeen = false;
        m_rosterQuery = QDomElement();
        m_rosterItems.clear();
        m_itemsSize = 0;
        m_shared.clear();
    } else {
        // Tasks read the items of the first query only.
        if (m_depth == 2 && !m_querySeen && element.tagName() == QLatin1String("query")) {
            m_querySeen = true;
            if (m_stanzaIsResult && element.attribute(XmlnsName) == QLatin1String("jabber:iq:roster"))
                m_rosterQuery = element;
        }
        m_current.appendChild(element);
    }
    m_current = element;
    m_namespaces.push_back(declared);
    ++m_depth;
}

void CJXmlHandler::endElement()
{
    if (m_item.entry) {
        endInItem();
        return;
    }
    if (m_depth >= 2)
        flushText(true);
    --m_depth;
    if (m_depth <= 0) {
        m_ended = true;
        m_tokenEnd = m_reader.characterOffset();
        emit streamEnded();
        return;
    }
    if (m_depth == 1) {
        const QDomElement stanza = m_stanza;
        m_stanza = QDomElement();
        m_current = QDomElement();
        m_rosterQuery = QDomElement();
        m_namespaces.clear();
        if (m_stanzaIsStreamError)
            emit streamError(streamErrorReason(stanza, m_streamLanguage));
        else
            emit packetReady(stanza);
        m_rosterItems.clear();
        m_shared.clear();
        return;
    }
    m_current = m_current.parentNode().toElement();
    m_namespaces.pop_back();
}

void CJXmlHandler::startItem()
{
    // The attributes as the element would keep them: names lower-cased, the
    // last of a name winning.
    auto entry = std::make_unique<CJabRosterEntry>();
    QString ask;
    const QXmlStreamAttributes attributes = m_reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString name = attribute.qualifiedName().toString().toLower();
        if (name == QLatin1String("jid"))
            entry->jid = withoutBidiControls(attribute.value().toString());
        else if (name == QLatin1String("name"))
            entry->name = withoutBidiControls(attribute.value().toString());
        else if (name == QLatin1String("subscription"))
            entry->subscription = m_shared.take(attribute.value().toString());
        else if (name == QLatin1String("ask"))
            ask = attribute.value().toString();
    }
    entry->askPending = ask == QLatin1String("subscribe") ? 1 : 0;
    m_item = ItemRead();
    m_item.entry = std::move(entry);
    // The item counts from the end of the token before its start tag.
    m_itemStart = m_tokenEnd;
    m_namespaces.push_back(QString());
    ++m_depth;
}

void CJXmlHandler::startInItem(const QString &name)
{
    if (m_depth == ItemChildDepth && name == QLatin1String("group")) {
        m_item.inGroup = true;
        m_item.groupHasNodes = false;
        m_item.groupHasText = false;
        m_item.groupText = QString();
    } else if (m_depth == GroupChildDepth && m_item.inGroup) {
        m_item.groupHasNodes = true;
    }
    m_namespaces.push_back(QString());
    ++m_depth;
}

void CJXmlHandler::endInItem()
{
    flushItemText(true);
    --m_depth;
    m_namespaces.pop_back();
    if (m_depth == ItemChildDepth - 1) {
        if (m_rosterItems.count() >= MaxRosterItems) {
            refuse(QStringLiteral("too many roster items"), RosterLimits::tooManyItems());
            return;
        }
        const QString problem = RosterLimits::itemProblem(*m_item.entry);
        if (!problem.isEmpty()) {
            refuse(QStringLiteral("roster item field too long"), problem);
            return;
        }
        m_itemsSize += m_reader.characterOffset() - m_itemStart;
        m_rosterItems.append(std::move(m_item.entry));
        m_item = ItemRead();
    } else if (m_depth == ItemChildDepth && m_item.inGroup) {
        m_item.entry->groups += m_shared.take(m_item.groupText);
        m_item.inGroup = false;
    }
}

// Text in an item counts only as the first text of a group, trimmed as the
// group's element would have it.
void CJXmlHandler::flushItemText(bool atElementEnd)
{
    if (m_text.isEmpty())
        return;
    QString text = std::exchange(m_text, QString());
    if (m_depth != GroupChildDepth || !m_item.inGroup)
        return;
    if (!m_item.groupHasNodes)
        text = trimmedStart(text);
    if (atElementEnd)
        text = trimmedEnd(text);
    if (text.isEmpty() || isBlank(text))
        return;
    m_item.groupHasNodes = true;
    if (!m_item.groupHasText) {
        m_item.groupHasText = true;
        m_item.groupText = withoutBidiControls(text);
    }
}

void CJXmlHandler::flushText(bool atElementEnd)
{
    if (m_text.isEmpty())
        return;
    QString text = m_text;
    m_text.clear();
    // Trimmed once per element: at its start and at its end, never around
    // the chunks in between.
    if (!m_current.hasChildNodes())
        text = trimmedStart(text);
    if (atElementEnd)
        text = trimmedEnd(text);
    // No peer's text (a name, a status, a body, a file name) may reverse
    // what a view shows around it: the controls go before anything reads it.
    text = withoutBidiControls(text);
    if (text.isEmpty() || isBlank(text))
        return;
    m_current.appendChild(m_document.createTextNode(text));
}

void CJXmlHandler::fail(const QString &why)
{
    m_failed = true;
    m_error = why;
}

void CJXmlHandler::refuse(const QString &why, const QString &sentence)
{
    fail(why);
    m_refusal = sentence;
}
