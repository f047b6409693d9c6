/*
 * Turns plain text into rich text that a view can show, and rich text back into plain.
 * plainToRich() and escapeEntities() share one step per character, which escapes markup and drops
 * bidi controls. markUpLinks() expects text that has already been escaped and puts anchors into
 * it; run the other way round, the escaping would destroy the anchors. The other functions cut,
 * compare, strip and decode strings, and nothing is remembered between calls.
 */
#include "Common/TextUtils.h"

#include "Common/CAppConfig.h"

#include <algorithm>
#include <cctype>

#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace
{

const QChar kNoBreakSpace(0x00A0);

bool isBlank(QChar c)
{
    // The separator categories include the no-break space, so an address in markUpLinks() also
    // ends at the blanks plainToRich() has made unbreakable. Codes 9 to 13, tab to carriage
    // return, are control characters and need their own test.
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c.unicode() >= 9 && c.unicode() <= 13;
    }
}

void appendEntity(QString &out, QChar c)
{
    // Dropping the control here covers both callers, plainToRich() and escapeEntities(), so
    // neither needs a filter of its own.
    if (isBidiControl(c))
        return;
    switch (c.unicode()) {
    case '<':
        out += QLatin1String("&lt;");
        break;
    case '>':
        out += QLatin1String("&gt;");
        break;
    case '"':
        out += QLatin1String("&quot;");
        break;
    case '\'':
        out += QLatin1String("&apos;");
        break;
    case '&':
        out += QLatin1String("&amp;");
        break;
    default:
        out += c;
    }
}

bool isEmailChar(QChar c)
{
    return c.isLetterOrNumber() || charInSet(c, QStringLiteral("_.-"));
}

// A message is converted without ever reading a file or a resource it names.
class ResourceFreeDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

} // namespace

QString toLowerCopy(const QString &text)
{
    return text.toLower();
}

int findInList(const QStringList &list, const QString &text)
{
    return list.indexOf(text);
}

QString makeCaption(const QString &text)
{
    // Both values go in with a single arg() call, so a "%1" inside the text is shown as it is and
    // not taken for a place marker.
    return QStringLiteral("%1: %2").arg(CAppConfig::shortProductName(), text);
}

QString menuItemText(const QString &name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString displayName(const QString &jid, const QString &nick)
{
    if (!nick.isEmpty())
        return withoutBidiControls(nick);
    // "ann@host" gives "ann". An address that begins with "@" gives an empty name, since the part
    // before it is empty.
    const int at = jid.indexOf(QLatin1Char('@'));
    return withoutBidiControls(at < 0 ? jid : jid.left(at));
}

QString stripParagraphTags(const QString &text)
{
    // Only the two exact lower-case forms go; a paragraph tag with attributes stays in the text.
    QString out = text;
    out.remove(QStringLiteral("<p>"));
    out.remove(QStringLiteral("</p>"));
    return out;
}

QString plainToRich(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    int column = 0;
    for (int i = 0; i < text.size(); ++i, ++column) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += QLatin1String("<br>\n");
            column = 0;
        } else if (c == QLatin1Char('\t')) {
            out += kNoBreakSpace;
            while (column % 4 != 0) {
                out += kNoBreakSpace;
                ++column;
            }
        } else if (isBlank(c)) {
            // A run of blanks keeps its width: only its first stays breakable,
            // unless it starts a line, where rich text would drop it.
            const bool lineStart = i == 0 || text.at(i - 1) == QLatin1Char('\n');
            // The look-back reads the input, not the output, so it still sees a plain space where
            // a no-break space was written. "a", three spaces and "b" thus give one ordinary space
            // followed by two no-break spaces.
            out += (lineStart || text.at(i - 1) == QLatin1Char(' ')) ? kNoBreakSpace : QChar(' ');
        } else {
            appendEntity(out, c);
        }
    }
    return out;
}

QString richTextOf(const QString &text)
{
    return QStringLiteral("<qt>%1</qt>").arg(plainToRich(text));
}

QString escapeEntities(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        appendEntity(out, c);
    return out;
}

QString truncateLines(const QString &text, int maxChars, int maxLines)
{
    QString out;
    int start = 0;
    int taken = 0;
    while (start < text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        // The dots count towards the limit: with maxChars 10, a line of 12 characters keeps 7 and
        // gains "...". The qMax() matters for limits below 3, where a negative count would make
        // left() return the whole line.
        if (line.size() > maxChars)
            line = line.left(qMax(0, maxChars - 3)) + QLatin1String("...");
        out += line;
        out += QLatin1Char('\n');
        // Steps over the newline. A text that ends with one stops the loop here, so no empty extra
        // line is added: "a\nb" and "a\nb\n" both give "a\nb\n".
        start = end + 1;
        if (++taken >= maxLines)
            break;
    }
    return out;
}

QString markUpLinks(const QString &input)
{
    struct Prefix {
        const char *text;
        const char *target;
        bool scanAfterPrefix;
    };
    static const Prefix webPrefixes[] = {
        { "http://", "", true },
        { "https://", "", true },
        { "ftp://", "", true },
        { "news://", "", true },
        { "www.", "http://", false },
        { "ftp.", "ftp://", false },
    };
    static const QString trailingPunctuation = QStringLiteral("!?,.()[]{}\"");

    // The scan works on a copy that grows as links go in, so text.size() is read afresh on each
    // round. Tags are not skipped, so the input should not hold links yet: an address inside an
    // attribute would be wrapped again.
    QString text = input;
    int pos = 0;
    while (pos < text.size()) {
        const Prefix *web = nullptr;
        for (const Prefix &p : webPrefixes) {
            if (matchesAtNoCase(text, pos, QLatin1String(p.text))) {
                web = &p;
                break;
            }
        }

        if (web) {
            const int start = pos;
            const int prefixLength = int(qstrlen(web->text));
            if (start > 0 && text.at(start - 1).isLetterOrNumber()) {
                // Inside a word: not an address. Scheme prefixes are passed
                // over whole, the bare "www."/"ftp." forms one character on.
                pos = web->scanAfterPrefix ? start + prefixLength : start + 1;
                continue;
            }
            int end = web->scanAfterPrefix ? start + prefixLength : start;
            // The text is rich: an escaped < > " or ' ends the address too
            // (none belongs in one), so a quoted tag in plain text is not
            // taken into the link.
            const auto entityEnds = [&text](int at) {
                for (const char *e : { "&lt;", "&gt;", "&quot;", "&apos;" }) {
                    if (QStringView(text).mid(at).startsWith(QLatin1String(e)))
                        return true;
                }
                return false;
            };
            while (end < text.size() && !isBlank(text.at(end)) && text.at(end) != QLatin1Char('<')
                && !entityEnds(end))
                ++end;
            // Punctuation at the end belongs to the sentence, not to the address. It is cut off
            // here and put back behind the anchor as the tail, so a closing bracket or comma stays
            // visible but is not clickable.
            int addressEnd = end;
            while (addressEnd > start && charInSet(text.at(addressEnd - 1), trailingPunctuation))
                --addressEnd;
            // The full stop is trailing punctuation, so the address never ends
            // with one here.
            const QString address = text.mid(start, addressEnd - start);
            const QString tail = text.mid(addressEnd, end - addressEnd);
            // All three values must go in with one arg() call. urlEscapeChars() can produce
            // sequences such as "%22", which a second, chained arg() would take for a place marker
            // and replace.
            const QString link = QStringLiteral("<a href=\"%1\">%2</a>%3")
                                     .arg(urlEscapeChars(QLatin1String(web->target) + address),
                                         escapeEntities(address), escapeEntities(tail));
            text.replace(start, end - start, link);
            // Continues behind the inserted anchor. Going on from the old position would find the
            // address again inside the href and nest a link in it.
            pos = start + link.size();
            continue;
        }

        if (pos > 0 && text.at(pos) == QLatin1Char('@')) {
            int begin = pos;
            // The walk back from the "@" stops at the ";" of an entity and at the ">" of a link
            // inserted earlier, so neither is drawn into the address.
            while (begin > 0 && isEmailChar(text.at(begin - 1)))
                --begin;
            int end = pos + 1;
            while (end < text.size() && isEmailChar(text.at(end)))
                ++end;
            const QString address = text.mid(begin, end - begin);
            if (isEmailAddress(address)) {
                const QString link = QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address);
                text.replace(begin, end - begin, link);
                pos = begin + link.size();
            } else {
                pos = end;
            }
            continue;
        }
        ++pos;
    }
    return text;
}

bool endsWithoutDot(const QString &text)
{
    // Empty text counts as having no dot; testing for it first also keeps back() from being called
    // on an empty string.
    return text.isEmpty() || text.back() != QLatin1Char('.');
}

bool matchesAtNoCase(const QString &text, int pos, const QString &prefix)
{
    if (prefix.isEmpty())
        return true;
    // Rejects a negative position and a remainder shorter than the prefix, so at() in the loop
    // below stays in range.
    if (pos < 0 || text.size() - pos < prefix.size())
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        if (text.at(pos + i).toLower() != prefix.at(i).toLower())
            return false;
    }
    return true;
}

bool charInSet(QChar c, const QString &set)
{
    return set.contains(c);
}

QString urlEscapeChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A quote, code 0x22, becomes "%22" and "<" becomes "%3C". The percent sign itself is left
        // alone, so an address that is already encoded is not encoded twice.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            out += QLatin1Char('%')
                + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

bool isEmailAddress(const QString &text)
{
    const int at = text.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    const int dot = text.indexOf(QLatin1Char('.'), at + 1);
    return dot >= 0 && dot != text.size() - 1;
}

QString stripTags(const QString &text)
{
    return stripTags(text, nullptr);
}

QString stripTags(const QString &text, const std::function<bool(QStringView tag)> &keepTag)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Newlines vanish without a blank in their place, so "a\nb" becomes "ab". One inside a
        // kept tag survives, because the tag is copied whole.
        if (c == QLatin1Char('\n'))
            continue;
        if (c != QLatin1Char('<')) {
            out += c;
            continue;
        }
        const int close = text.indexOf(QLatin1Char('>'), i + 1);
        if (close < 0)
            break;
        // The view points into text and includes both angle brackets. keepTag must not hold on to
        // it after text is gone.
        const QStringView tag = QStringView(text).mid(i, close - i + 1);
        if (keepTag && keepTag(tag))
            out += tag;
        i = close;
    }
    return out;
}

QString richToPlain(const QString &richText)
{
    ResourceFreeDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

QString decodeUrlName(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 2 < text.size()) {
            const QString pair = text.mid(i + 1, 2);
            // The test for codes below 128 must come first: std::isxdigit() is undefined for
            // values that do not fit an unsigned char.
            const bool hex = std::all_of(pair.begin(), pair.end(),
                [](QChar d) { return d.unicode() < 128 && std::isxdigit(d.unicode()); });
            if (hex) {
                bytes += QByteArray::fromHex(pair.toLatin1());
                i += 2;
            }
            // not an escape: the "%" goes, the two characters are read as usual
            continue;
        }
        if (c == QLatin1Char('+'))
            bytes += ' ';
        else if (c.unicode() <= 0xff)
            bytes += char(c.unicode());
        else
            bytes += QString(c).toUtf8();
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for
    // more input. "%C3%A9" is valid UTF-8 and gives "é"; a lone "%E9" is not, and falls back to
    // Latin-1, which also gives "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be QString, not auto: decode() does its work only on conversion, and
    // hasError() below means nothing before that.
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
}
