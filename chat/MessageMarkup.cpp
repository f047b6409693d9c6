/*
 * Turns a rich text document into compact message markup and processes such markup afterwards.
 * fromDocument walks the blocks and hands each fragment to fragmentMarkup, which escapes the text
 * and wraps it in font and style tags. stripRichText and mapTextRuns scan finished markup by its
 * angle brackets, so they rely on a literal bracket in the text having been escaped before. No
 * state is shared between calls.
 */
#include "chat/MessageMarkup.h"

#include "Common/TextUtils.h"
#include "skin/SafeRichText.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <cmath>

namespace MessageMarkup
{

namespace
{

// Each attribute starts with a space, so the result can directly follow the tag name. It is empty
// if the format sets no colour, family or point size, and fragmentMarkup then leaves the font tag
// out.
QString fontAttributes(const QTextCharFormat &format)
{
    QString out;
    if (format.foreground().style() != Qt::NoBrush)
        out += QStringLiteral(" color=\"%1\"").arg(format.foreground().color().name());
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        out += QStringLiteral(" face=\"%1\"").arg(escapeEntities(families.first()));
    if (format.fontPointSize() > 0)
        out += QStringLiteral(" size=\"%1\"").arg(htmlFontSize(format.fontPointSize()));
    return out;
}

QString escapedText(const QString &text)
{
    // Escaping has to come first, or the br tags inserted below would be escaped as well.
    QString out = escapeEntities(text);
    out.replace(QChar::LineSeparator, QLatin1String("<br>"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

QString fragmentMarkup(const QTextFragment &fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        const QString name = format.toImageFormat().name();
        // An image whose name isOwnImageName rejects contributes nothing to the markup.
        if (!SafeRichText::isOwnImageName(name))
            return QString();
        QString out;
        // One object character per image in the fragment.
        for (int i = 0; i < fragment.length(); ++i)
            out += QStringLiteral("<img source=\"%1\">").arg(name);
        return out;
    }
    QString text = fragment.text();
    text.remove(QChar::ObjectReplacementCharacter);
    if (text.isEmpty())
        return QString();
    QString open;
    QString close;
    const QString font = fontAttributes(format);
    if (!font.isEmpty()) {
        open += QStringLiteral("<font%1>").arg(font);
        // Closing tags are prepended so that they mirror the opening ones: font, b, i are closed
        // as i, b, font.
        close.prepend(QStringLiteral("</font>"));
    }
    const struct {
        bool on;
        const char *tag;
    } styles[] = { { format.fontWeight() >= QFont::Bold, "b" }, { format.fontItalic(), "i" },
        { format.fontUnderline(), "u" } };
    for (const auto &style : styles) {
        if (!style.on)
            continue;
        open += QStringLiteral("<%1>").arg(QLatin1String(style.tag));
        close.prepend(QStringLiteral("</%1>").arg(QLatin1String(style.tag)));
    }
    return open + escapedText(text) + close;
}

} // namespace

QString fromDocument(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The break goes between blocks, so three blocks give two breaks even if one of them is
        // empty.
        if (block != document.begin())
            out += QLatin1String("<br>");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                out += fragmentMarkup(it.fragment());
        }
    }
    return out;
}

QString stripRichText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            continue;
        if (c != QLatin1Char('<')) {
            out += c;
            continue;
        }
        const int close = text.indexOf(QLatin1Char('>'), i + 1);
        // An unclosed bracket ends the scan: the text before it is kept and the rest is dropped.
        if (close < 0)
            break;
        // Image tags are copied whole; other tags vanish without leaving a space, so two words
        // parted by just a br tag run together.
        if (text.mid(i + 1, 3).compare(QLatin1String("img"), Qt::CaseInsensitive) == 0)
            out += QStringView(text).mid(i, close - i + 1);
        i = close;
    }
    return out;
}

// Tags are copied unchanged and rewrite sees just the text between them, so it cannot alter an
// attribute. With skipLinks, text inside a link is copied as it is too.
QString mapTextRuns(
    const QString &markup, const std::function<QString(const QString &)> &rewrite, bool skipLinks)
{
    QString out;
    out.reserve(markup.size());
    int linkDepth = 0;
    int pos = 0;
    while (pos < markup.size()) {
        if (markup.at(pos) == QLatin1Char('<')) {
            const int close = markup.indexOf(QLatin1Char('>'), pos + 1);
            const int end = close < 0 ? markup.size() : close + 1;
            const QStringView tag = QStringView(markup).mid(pos, end - pos);
            // The test includes the space or closing bracket after the a, so that a tag such as
            // abbr does not count as a link.
            if (tag.startsWith(QLatin1String("<a "), Qt::CaseInsensitive)
                || tag.compare(QLatin1String("<a>"), Qt::CaseInsensitive) == 0)
                ++linkDepth;
            else if (tag.compare(QLatin1String("</a>"), Qt::CaseInsensitive) == 0 && linkDepth > 0)
                --linkDepth;
            out += tag;
            pos = end;
            continue;
        }
        int next = markup.indexOf(QLatin1Char('<'), pos);
        if (next < 0)
            next = markup.size();
        const QString run = markup.mid(pos, next - pos);
        out += (skipLinks && linkDepth > 0) ? run : rewrite(run);
        pos = next;
    }
    return out;
}

// Picks the nearest size, from 1 to 7. 9 points is 1.5 from 7.5 and 1 from 10, giving 2; 11 is
// equally far from 10 and 12, and the strict comparison keeps the smaller, also 2.
int htmlFontSize(qreal pointSize)
{
    // The point sizes a browser gives the seven HTML sizes.
    static const qreal points[] = { 7.5, 10, 12, 13.5, 18, 24, 36 };
    int best = 0;
    for (int i = 1; i < 7; ++i) {
        if (std::abs(points[i] - pointSize) < std::abs(points[best] - pointSize))
            best = i;
    }
    return best + 1;
}

} // namespace MessageMarkup
