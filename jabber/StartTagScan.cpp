/*
 * A state machine over raw bytes that measures each start tag and cuts the stream in front of one
 * that breaks a limit. The state and its counters live in members, so a chunk may end at any byte
 * and the next call resumes there. Chunks must therefore go through the same object in stream
 * order, and the caller passes on only as many bytes as scan returns. A failure is final: nothing
 * resets it.
 */
#include "jabber/StartTagScan.h"

#include <cstring>

namespace
{
// m_bangLength is the index of the next character to match. The state changes when it reaches 7,
// so the comparison never goes past the last "[" at index 6.
const char CDataOpen[] = "[CDATA[";
constexpr int CDataOpenLength = 7;
} // namespace

qsizetype StartTagScan::scan(const char *data, qsizetype size)
{
    if (m_failed)
        return 0;
    // Where the open start tag began in this chunk; 0 when it began earlier.
    qsizetype tagStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        switch (m_state) {
        case Text: {
            // Text is skipped whole up to the next tag.
            const auto *open = static_cast<const char *>(std::memchr(data + i, '<', size_t(size - i)));
            if (!open)
                return size;
            i = open - data;
            m_state = Open;
            // This is the index of "<" itself, so returning it holds back the whole tag: in "ab<c"
            // it is 2, and only "ab" would pass.
            tagStart = i;
            break;
        }
        case Open:
            if (c == '/') {
                m_state = EndTag;
            } else if (c == '!') {
                m_state = Bang;
                m_bangLength = 0;
            } else if (c == '?') {
                m_state = Instruction;
                m_run = 0;
            } else {
                m_state = c == '>' ? Text : StartTag;
                // Counts "<" and the current byte, so "<a>" ends with a length of 3.
                m_tagLength = 2;
                m_attributes = 0;
            }
            break;
        case Quoted: {
            // A quoted value is skipped whole up to its closing quote, every
            // byte counting toward the tag's length.
            const auto *quote = static_cast<const char *>(std::memchr(data + i, m_quote, size_t(size - i)));
            // The closing quote is included; the opening one was counted in StartTag. For "abc" in
            // quotes this takes 4 bytes.
            const qsizetype taken = quote ? quote - (data + i) + 1 : size - i;
            if (m_tagLength + taken > MaxTagLength) {
                m_failed = true;
                m_error = QStringLiteral("a start tag longer than %1 bytes").arg(MaxTagLength);
                return tagStart;
            }
            m_tagLength += taken;
            if (!quote)
                return size;
            i = quote - data;
            m_state = StartTag;
            break;
        }
        case StartTag:
            // A tag of exactly MaxTagLength bytes passes; the next byte refuses it.
            if (++m_tagLength > MaxTagLength) {
                m_failed = true;
                m_error = QStringLiteral("a start tag longer than %1 bytes").arg(MaxTagLength);
                return tagStart;
            }
            if (c == '"' || c == '\'') {
                m_state = Quoted;
                // Only the same character closes the value, so an apostrophe within double quotes
                // does not.
                m_quote = c;
            } else if (c == '=') {
                // Each "=" outside quotes stands for one attribute: the 256th passes, the 257th is
                // refused.
                if (++m_attributes > MaxAttributes) {
                    m_failed = true;
                    m_error = QStringLiteral("a start tag with more than %1 attributes").arg(MaxAttributes);
                    return tagStart;
                }
            } else if (c == '>') {
                m_state = Text;
            }
            break;
        case EndTag:
        case Declaration:
            if (c == '>')
                m_state = Text;
            break;
        case Bang:
            // "<!--" opens a comment, "<![CDATA[" a section; anything else is
            // a declaration, which the reader refuses or steps over itself.
            if (m_bangLength == 0 && (c == '-' || c == '[')) {
                m_inComment = c == '-';
                m_bangLength = 1;
            } else if (m_bangLength > 0 && m_inComment && c == '-') {
                m_state = Comment;
                // The dashes of the opening do not count toward the end, so "<!-->" leaves the
                // comment open.
                m_run = 0;
            } else if (m_bangLength > 0 && !m_inComment && c == CDataOpen[m_bangLength]) {
                if (++m_bangLength == CDataOpenLength) {
                    m_state = CData;
                    m_run = 0;
                }
            } else {
                m_state = c == '>' ? Text : Declaration;
            }
            break;
        case Comment:
            if (c == '>' && m_run >= 2)
                m_state = Text;
            else
                m_run = c == '-' ? m_run + 1 : 0;
            break;
        case CData:
            // The run may be longer than two: "]]]>" also ends the section, its last two brackets
            // being the ones that matter.
            if (c == '>' && m_run >= 2)
                m_state = Text;
            else
                m_run = c == ']' ? m_run + 1 : 0;
            break;
        case Instruction:
            // A "?" must come right before ">". The one in the opening is not counted, so "<?>"
            // does not end the instruction.
            if (c == '>' && m_run > 0)
                m_state = Text;
            else
                m_run = c == '?' ? 1 : 0;
            break;
        }
    }
    return size;
}
