#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

// The one way text from outside (peers, servers, files) reaches a widget
// that renders rich text.
//
// - Markup a peer sent goes through sanitize(): only font, b, i, u, br, p,
//   span, a (web and mail links) and img (the client's own emoticon and icon
//   names) survive, with a few checked attributes; scripts, styles and every
//   other tag are dropped. The result is always well nested, so a peer's
//   unclosed tag cannot reach into the lines that follow it.
// - Plain text from outside placed into a label, tooltip, message box or
//   card goes through escape() (a fragment of a larger rich text) or
//   asRichText() (a whole text).
// - Widgets that render rich text answer their resources through
//   loadResource() below (the safe edit, browser and document classes do),
//   so no name in a text ever makes the program read a file.
namespace SafeRichText
{

// The largest HTML font size (1 to 7) the client writes, and so the largest
// a peer's markup is shown in; larger sizes and styles are brought down.
constexpr int MaxFontSize = 6;

// Also: a link whose visible text names an address other than its target
// shows the target instead.
QString sanitize(const QString &markup);

// Rich text showing the same characters: entities for < > & " ', line
// breaks and runs of blanks kept.
QString escape(const QString &text);
// escape() as a whole text that every widget recognises as rich text.
QString asRichText(const QString &text);

// image_e01 to image_e36, image_star and every other registered image name.
bool isOwnImageName(const QString &name);
// http, https, ftp and mailto addresses.
bool isAllowedLink(const QUrl &url);

// The answer of every safe widget to its document's resource requests: a
// registered image or the blank image for images, an empty text for
// anything else.
QVariant loadResource(int type, const QUrl &name);

} // namespace SafeRichText
