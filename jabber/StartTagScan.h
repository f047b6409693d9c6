#pragma once

#include <QString>
#include <QtGlobal>

// Looks at the raw bytes of an incoming stream, ahead of the XML reader, for
// start tags that no real server sends and that would cost the reader dearly:
// one longer than MaxTagLength bytes, or one with more than MaxAttributes
// attributes. It keeps its place across chunks, so a tag split over reads is
// measured whole, and it touches every byte once.
//
// Comments, CDATA sections, processing instructions and quoted attribute
// values are stepped over, so a "<" or "=" inside them counts for nothing.
class StartTagScan
{
public:
    static constexpr qsizetype MaxTagLength = 64 * 1024;
    static constexpr int MaxAttributes = 256;

    // Scans the next chunk. Returns how many of its bytes may go on to the
    // reader: all of them, or, once a tag breaks a limit, those before that
    // tag (none when it began in an earlier chunk). After a refusal every
    // further chunk is refused whole.
    qsizetype scan(const char *data, qsizetype size);
    bool hasFailed() const { return m_failed; }
    QString errorString() const { return m_error; }

private:
    enum State {
        Text,
        Open, // after "<"
        StartTag,
        Quoted, // an attribute value, up to m_quote
        EndTag,
        Bang, // after "<!", until it is known what follows
        Comment,
        CData,
        Declaration,
        Instruction,
    };

    State m_state = Text;
    char m_quote = 0;
    qsizetype m_tagLength = 0; // bytes of the open start tag, "<" included
    int m_attributes = 0;
    int m_bangLength = 0; // bytes after "<!" matched against "--" or "[CDATA["
    bool m_inComment = false; // which of the two
    int m_run = 0; // "-", "]" or "?" just before, for the end of a section
    bool m_failed = false;
    QString m_error;
};
