#pragma once

#include <QString>

#include <functional>

class QTextDocument;

// The markup of chat messages as peers and the history file read it: text,
// <font color= face= size=>, <b>, <i>, <u>, <br> and emoticons written as
// <img source="image_eNN">.
namespace MessageMarkup
{

// The input document as message markup. Blocks are joined by <br>; images
// other than the client's own emoticon and icon names are left out. Only an
// image object becomes an image: text that took an image's format (typed or
// pasted after it) is written as text.
QString fromDocument(const QTextDocument &document);

// True only for text in the exact form fromDocument writes, holding at least
// one <font ...> or emoticon: plain text from another client that merely
// contains a tag, an entity or a line break is not taken for markup.
bool isOwnMarkup(const QString &text);

// Own markup as the plain text another client shows: <br> a line break,
// entities their characters, an emoticon "(emoticon)", every other tag
// dropped.
QString toPlainText(const QString &markup);
// Whether own markup says what a plain text says: its plain text equals
// that text, an emoticon standing for "(emoticon)" in English or in the
// language of this copy, blanks at either end aside (the stream trims
// them). A formatted text that says anything else is not believed.
bool saysPlainText(const QString &markup, const QString &plain);

// What remains of a message once its markup is dropped, used to tell
// whether there is anything to send and whether a line is a "/me" line:
// every tag except those whose name begins "img" is removed, so are
// newlines, and a "<" whose tag never closes ends the text.
QString stripRichText(const QString &text);

// Rewrites the text between the tags of well-formed markup (the output of
// the rich-text cleaner); the tags themselves are kept as they are. With
// skipLinks the text inside <a>...</a> stays untouched as well.
QString mapTextRuns(
    const QString &markup, const std::function<QString(const QString &)> &rewrite, bool skipLinks = false);

// The HTML font size nearest to a point size, from 1 to the largest a peer's
// markup may show (SafeRichText::MaxFontSize).
int htmlFontSize(qreal pointSize);

} // namespace MessageMarkup
