/*
 * Turns a text document into chat markup, tells whether a text has exactly that form, and turns
 * such markup back into plain text. fromDocument walks blocks and fragments and writes tags in one
 * fixed nesting order with escaped text between them. OwnMarkupReader parses that form and nothing
 * wider, so a change to the writer's tags, attribute order or entities has to be made in the
 * reader as well. The plain text conversion rests on the same form: it drops whatever stands
 * between "<" and ">" and then undoes the writer's entities.
 */
#include "Common/MessageMarkup.h"

#include "Common/SafeRichText.h"
#include "Common/TextUtils.h"

#include <QCoreApplication>
#include <QRegularExpression>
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

// The attributes come out in the order color, face, size, the only order OwnMarkupReader::tag()
// takes. What the format does not set is left out, so an unformatted fragment gives an empty
// string and textMarkup writes no font tag. Of several font families the first alone is written.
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

// Entities go first: done after the breaks, escaping would also turn the "<" of each "<br>" into
// text. QTextDocument keeps a break inside a block as the line separator character, so both that
// and a newline become "<br>".
QString escapedText(const QString &text)
{
    QString out = escapeEntities(text);
    out.replace(QChar::LineSeparator, QLatin1String("<br>"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

// Each closing tag is put in front of the ones before it, so the tags close in reverse order: bold
// underlined "x" without font attributes gives "<b><u>x</u></b>". Empty text gives nothing, not an
// empty pair of tags.
QString textMarkup(const QTextCharFormat &format, const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString open;
    QString close;
    const QString font = fontAttributes(format);
    if (!font.isEmpty()) {
        open += QStringLiteral("<font%1>").arg(font);
        close.prepend(QStringLiteral("</font>"));
    }
    // The row order is the nesting order the reader checks; swapping rows would make isOwnMarkup
    // refuse the client's own messages. Weights from QFont::Bold upwards count as bold, a lighter
    // demi-bold does not.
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

QString fragmentMarkup(const QTextFragment &fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    const QString text = fragment.text();
    if (!format.isImageFormat()) {
        // An object character without an image format has no picture name to write, so it is
        // dropped and the text around it stays.
        QString plain = text;
        plain.remove(QChar::ObjectReplacementCharacter);
        return textMarkup(format, plain);
    }
    // Characters typed or pasted right after an image take its format; only
    // the object characters are the image.
    const QString name = format.toImageFormat().name();
    const bool ownImage = SafeRichText::isOwnImageName(name);
    QString out;
    QString run;
    // The run is written out before each image to keep the order: "ab", an own image and "c" give
    // "ab", the img tag, "c". An image that is not the client's own still ends the run but writes
    // nothing itself.
    for (const QChar c : text) {
        if (c != QChar::ObjectReplacementCharacter) {
            run += c;
            continue;
        }
        out += textMarkup(format, run);
        run.clear();
        if (ownImage)
            out += QStringLiteral("<img source=\"%1\">").arg(name);
    }
    return out + textMarkup(format, run);
}

// The exact forms the writer above produces.
class OwnMarkupReader
{
public:
    explicit OwnMarkupReader(const QString &text)
        : m_text(text)
    {
    }

    // One pass from left to right; each branch either moves m_pos forward or refuses the text, so
    // the loop ends. "<b>hi</b>" is well formed but refused, as it holds neither a font tag nor an
    // emoticon.
    bool read()
    {
        bool signed_ = false;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('<')) {
                bool signature = false;
                if (!tag(signature))
                    return false;
                signed_ = signed_ || signature;
            } else if (c == QLatin1Char('&')) {
                if (!entity())
                    return false;
            } else if (c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char('\'')
                || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                return false; // the writer escapes these or writes <br>
            } else {
                ++m_pos;
            }
        }
        return m_open.isEmpty() && signed_;
    }

private:
    // The position moves only on a match, so callers can try one literal after another at the same
    // place.
    bool take(QLatin1String literal)
    {
        if (!QStringView(m_text).mid(m_pos).startsWith(literal))
            return false;
        m_pos += int(literal.size());
        return true;
    }

    // Only the five entities of the writer pass: a bare "&" or "&nbsp;" makes the whole text
    // foreign.
    bool entity()
    {
        for (const char *e : { "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" }) {
            if (take(QLatin1String(e)))
                return true;
        }
        return false;
    }

    // A quoted value matching the pattern, up to the closing quote.
    bool value(const QRegularExpression &pattern)
    {
        // The first quote is the closing one, because a quote inside a value is expected as
        // "&quot;".
        const int end = m_text.indexOf(QLatin1Char('"'), m_pos);
        if (end < 0 || !pattern.match(QStringView(m_text).mid(m_pos, end - m_pos)).hasMatch())
            return false;
        m_pos = end + 1;
        return true;
    }

    bool tag(bool &signature)
    {
        static const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}$"));
        static const QRegularExpression face(QStringLiteral("^([^<>\"'&\\n]|&(lt|gt|amp|quot|apos);)+$"));
        static const QRegularExpression size(QStringLiteral("^[1-7]$"));
        static const QRegularExpression image(QStringLiteral("^image_[A-Za-z0-9_]{1,32}$"));
        // Styles nest in one order only: font, b, i, u.
        static const QStringList order
            = { QStringLiteral("font"), QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u") };
        if (take(QLatin1String("<br>")))
            return true;
        if (take(QLatin1String("<img source=\""))) {
            const int start = m_pos;
            if (!value(image) || !take(QLatin1String(">")))
                return false;
            // By now m_pos is past the closing quote and the ">", hence the 2. For image_e01 at
            // the start of the text, start is 13 and m_pos 24, which leaves the 9 characters of
            // the name.
            signature = SafeRichText::isOwnImageName(m_text.mid(start, m_pos - start - 2));
            return signature;
        }
        if (take(QLatin1String("</"))) {
            // Only the innermost open tag may close, so crossed tags such as "<b><i>x</b></i>" are
            // refused.
            if (m_open.isEmpty() || !take(QLatin1String(m_open.last())) || !take(QLatin1String(">")))
                return false;
            m_open.removeLast();
            return true;
        }
        QString name;
        if (take(QLatin1String("<font"))) {
            // The attributes are tried once each in the writer's order. A size before a color
            // fails, since after the size only ">" is accepted.
            const bool hasColour = take(QLatin1String(" color=\""));
            if (hasColour && !value(colour))
                return false;
            const bool hasFace = take(QLatin1String(" face=\""));
            if (hasFace && !value(face))
                return false;
            const bool hasSize = take(QLatin1String(" size=\""));
            if (hasSize && !value(size))
                return false;
            // The writer leaves out a font tag without attributes, so a bare "<font>" is not its
            // work.
            if (!(hasColour || hasFace || hasSize) || !take(QLatin1String(">")))
                return false;
            name = order.at(0);
            signature = true;
        } else {
            for (int i = 1; i < order.size() && name.isEmpty(); ++i) {
                const QByteArray open = "<" + order.at(i).toLatin1() + ">";
                if (take(QLatin1String(open)))
                    name = order.at(i);
            }
            if (name.isEmpty())
                return false;
        }
        // A tag may open only inside one that comes earlier in the order: "<b><u>" passes (1
        // before 3), while "<u><b>" and "<b><b>" do not.
        if (!m_open.isEmpty() && order.indexOf(m_open.last()) >= order.indexOf(name))
            return false;
        m_open << name.toLatin1();
        return true;
    }

    // A reference, not a copy: the text has to outlive the reader, which isOwnMarkup uses up
    // within one expression.
    const QString &m_text;
    int m_pos = 0;
    // Names of the open tags, innermost last.
    QList<QByteArray> m_open;
};

} // namespace

// The break is written before each block but the first, so empty blocks keep their line: "a", an
// empty block and "b" give "a<br><br>b".
QString fromDocument(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out += QLatin1String("<br>");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                out += fragmentMarkup(it.fragment());
        }
    }
    return out;
}

bool isOwnMarkup(const QString &text)
{
    return OwnMarkupReader(text).read();
}

namespace
{

// Copies the text between tags and replaces each tag by a newline, by the given emoticon text or
// by nothing. Entities are decoded after the tags are gone; decoded earlier, an escaped "<" would
// be taken for the start of a tag.
QString plainTextWith(const QString &markup, const QString &emoticon)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression image(QStringLiteral("^<img source="));
    QString out;
    int last = 0;
    auto it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(markup).mid(last, m.capturedStart() - last);
        const QString found = m.captured(0);
        if (found == QLatin1String("<br>"))
            out += QLatin1Char('\n');
        else if (image.match(found).hasMatch())
            out += emoticon;
        last = m.capturedEnd();
    }
    out += QStringView(markup).mid(last);
    // The writer's entities only; "&amp;" last, so "&amp;lt;" stays "&lt;".
    for (const auto &[entity, c] : { std::pair { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' },
             { "&apos;", '\'' }, { "&amp;", '&' } })
        out.replace(QLatin1String(entity), QString(QLatin1Char(c)));
    return out;
}

// Marked for translation but kept in English, because saysPlainText needs both the English and the
// translated form.
const char *const EmoticonText = QT_TRANSLATE_NOOP("MessageMarkup", "(emoticon)");

} // namespace

QString toPlainText(const QString &markup)
{
    return plainTextWith(markup, QCoreApplication::translate("MessageMarkup", EmoticonText));
}

bool saysPlainText(const QString &markup, const QString &plain)
{
    const QString expected = plain.trimmed();
    return plainTextWith(markup, QString::fromLatin1(EmoticonText)).trimmed() == expected
        || toPlainText(markup).trimmed() == expected;
}

// The slice skips the "<", so "<IMG ...>" counts as an image tag, while "</img>" does not: its
// slice is "/im".
QString stripRichText(const QString &text)
{
    return stripTags(text, [](QStringView tag) {
        return tag.mid(1, 3).compare(QLatin1String("img"), Qt::CaseInsensitive) == 0;
    });
}

// Walks tags and text runs in turn. The rewriter gets each run with its entities still encoded and
// its result goes out unescaped, so it has to return markup. A word divided by a tag reaches it in
// two pieces.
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
            // Testing for "<a " or "<a>" keeps other names that begin with "a" from counting as
            // links. A stray "</a>" cannot take the depth below zero.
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

// Only a strictly smaller distance replaces the best one, so a tie goes to the smaller size: 11
// points lies 1 from both 10 and 12 and gives size 2. The loop bound must not exceed the seven
// entries of the table.
int htmlFontSize(qreal pointSize)
{
    // The point sizes a browser gives the seven HTML sizes.
    static const qreal points[] = { 7.5, 10, 12, 13.5, 18, 24, 36 };
    int best = 0;
    for (int i = 1; i < SafeRichText::MaxFontSize; ++i) {
        if (std::abs(points[i] - pointSize) < std::abs(points[best] - pointSize))
            best = i;
    }
    return best + 1;
}

} // namespace MessageMarkup
