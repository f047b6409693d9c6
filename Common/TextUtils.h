#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

#include "Common/base/BidiControls.h"

// Conversions between plain and rich text, link markup, captions and a few
// string helpers. All are pure functions of their arguments.

QString toLowerCopy(const QString &text);
// Index of the first element equal to text (case-sensitive), -1 if none.
int findInList(const QStringList &list, const QString &text);
// "TL: <text>", the form of every window caption.
QString makeCaption(const QString &text);
// A name from the user's settings or a peer as a menu item shows it: an "&"
// is a character, not a shortcut mark.
QString menuItemText(const QString &name);
// The nickname, else the address up to its first "@" (the whole address
// when it has none); without bidi controls.
QString displayName(const QString &jid, const QString &nick);
QString stripParagraphTags(const QString &text);
// Rich text that shows the same characters, runs of blanks, tabs (to a
// four-column grid) and line breaks. Bidi controls are left out, here and
// in escapeEntities, so no text from outside reorders a view.
QString plainToRich(const QString &text);
// plainToRich() as a whole text that every widget recognises as rich text.
QString richTextOf(const QString &text);
// Replaces < > " ' & by their entities and nothing else.
QString escapeEntities(const QString &text);
// At most maxLines lines, each cut to maxChars characters (ending in "..."
// when cut); every line of the result ends with a newline.
QString truncateLines(const QString &text, int maxChars, int maxLines);
// Wraps web addresses (http://, https://, ftp://, news://, www., ftp.) and
// e-mail addresses in links. Text outside the links is left as it is.
QString markUpLinks(const QString &text);
bool endsWithoutDot(const QString &text);
// True when prefix occurs at pos, comparing lower-case forms.
bool matchesAtNoCase(const QString &text, int pos, const QString &prefix);
bool charInSet(QChar c, const QString &set);
// Percent-encodes the characters " ' < > of a link target.
QString urlEscapeChars(const QString &text);
bool isEmailAddress(const QString &text);
// The text without newlines and without markup tags, for searching. A "<"
// that is never closed ends the text.
QString stripTags(const QString &text);
// The same, keeping the tags (from "<" to ">") for which keepTag is true.
QString stripTags(const QString &text, const std::function<bool(QStringView tag)> &keepTag);

// A name from an offer URL: "+" a blank, "%XX" a byte, other characters their
// Latin-1 byte or UTF-8 bytes; the whole read as UTF-8 when it is valid UTF-8,
// else as Latin-1 (a receiver that sent a Latin-1 name still matches). A "%"
// without two hex digits is dropped.
QString decodeUrlName(const QString &text);
QString richToPlain(const QString &richText);
