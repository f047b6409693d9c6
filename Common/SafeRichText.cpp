/*
 * Rewrites incoming markup into a small set of tags, attributes and style properties, and decides
 * which links and pictures may appear. Sanitizer reads the input from front to back and writes new
 * output: text is escaped, while a tag is parsed, judged and written again from its checked parts.
 * Open tags sit on a stack and are closed in order, so the result is balanced however the input
 * was nested. When a link closes, its visible text is compared with its target. The picture and
 * link rules are also open to callers outside the sanitizer.
 */
#include "Common/SafeRichText.h"

#include "Common/CImageRegistry.h"
#include "Common/TextUtils.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextDocument>

#include <algorithm>

namespace
{

// Deeper nesting than any message needs is cut, so that markup cannot make
// the text layout crawl.
constexpr int MaxDepth = 64;

// Values are held decoded so that the checks see the real characters; attribute() encodes them
// again on output.
struct Attribute {
    QString name; // lower case
    QString value; // entities decoded
};

// One parsed tag. Attributes stay in the order read, duplicates included.
struct Tag {
    QString name; // lower case
    bool closing = false;
    QList<Attribute> attributes;

    // The first of several attributes with the same name wins. A missing one gives a null string,
    // which the patterns below refuse just like an empty one.
    QString value(const QString &attribute) const
    {
        for (const Attribute &a : attributes) {
            if (a.name == attribute)
                return a.value;
        }
        return QString();
    }
    bool has(const QString &attribute) const
    {
        for (const Attribute &a : attributes) {
            if (a.name == attribute)
                return true;
        }
        return false;
    }
};

// Expects a lower-case name, as parseTag gives it. A tag outside this set loses only the tag; the
// text inside stays.
bool isAllowedTag(const QString &name)
{
    static const QSet<QString> tags = { QStringLiteral("font"), QStringLiteral("b"), QStringLiteral("i"),
        QStringLiteral("u"), QStringLiteral("br"), QStringLiteral("p"), QStringLiteral("span"),
        QStringLiteral("a"), QStringLiteral("img") };
    return tags.contains(name);
}

// These have no closing tag and must stay off the stack of open tags; there they would enclose all
// that follows and be given an end tag.
bool isVoidTag(const QString &name)
{
    return name == QLatin1String("br") || name == QLatin1String("img");
}

// Elements whose content is not text for the reader: dropped whole.
bool dropsContent(const QString &name)
{
    // handle() asks this before isAllowedTag, so the content of these elements is skipped and does
    // not show up as text.
    static const QSet<QString> tags = {
        QStringLiteral("script"),
        QStringLiteral("style"),
        QStringLiteral("head"),
        QStringLiteral("title"),
        QStringLiteral("object"),
        QStringLiteral("embed"),
        QStringLiteral("applet"),
        QStringLiteral("iframe"),
        QStringLiteral("frame"),
        QStringLiteral("frameset"),
        QStringLiteral("noframes"),
        QStringLiteral("noscript"),
        QStringLiteral("textarea"),
        QStringLiteral("select"),
        QStringLiteral("template"),
        QStringLiteral("svg"),
        QStringLiteral("math"),
        QStringLiteral("xml"),
    };
    return tags.contains(name);
}

// The colon keeps a prefixed name whole: "<b:x>" is the unlisted tag "b:x", not a "b".
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Decodes in a single pass and does not look at the result again, so "&amp;lt;" gives "&lt;" and
// not "<". An unknown name or a number that is no character stays as written.
QString decodeEntities(const QString &text)
{
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z]{2,6});"));
    QString out;
    int last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString body = m.captured(1);
        QString replacement = m.captured(0);
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // The digits start after "#x" or after "#": "&#x41;" and "&#65;" both give "A".
            const uint code
                = (body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X')))
                ? body.mid(2).toUInt(&ok, 16)
                : body.mid(1).toUInt(&ok, 10);
            // Zero, the surrogate range and values above 0x10FFFF are not characters, so "&#0;"
            // stays "&#0;".
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else {
            static const QHash<QString, QString> named = {
                { QStringLiteral("amp"), QStringLiteral("&") },
                { QStringLiteral("lt"), QStringLiteral("<") },
                { QStringLiteral("gt"), QStringLiteral(">") },
                { QStringLiteral("quot"), QStringLiteral("\"") },
                { QStringLiteral("apos"), QStringLiteral("'") },
                { QStringLiteral("nbsp"), QString(QChar(0xA0)) },
            };
            // Names match in either case, so "&AMP;" works too; an unknown one falls back to its
            // own text.
            replacement = named.value(body.toLower(), replacement);
        }
        out += replacement;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The whole value has to match. anchoredPattern also groups the alternatives; with bare anchors,
// "ltr|rtl" would accept a value that merely begins with "ltr".
bool matches(const QString &value, const char *pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    return re.match(value).hasMatch();
}

// Only plain text properties, with values that cannot name a resource.
QString filterStyle(const QString &style)
{
    static const QSet<QString> allowed = {
        QStringLiteral("color"),
        QStringLiteral("background-color"),
        QStringLiteral("font-family"),
        QStringLiteral("font-size"),
        QStringLiteral("font-weight"),
        QStringLiteral("font-style"),
        QStringLiteral("text-decoration"),
    };
    QStringList kept;
    for (const QString &declaration : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        // The character set has no parentheses, slashes, colons or backslashes, so no function
        // call or address fits into a value.
        if (!allowed.contains(property) || !matches(value, "[#A-Za-z0-9 .,%'-]{1,64}"))
            continue;
        const QString lower = value.toLower();
        // Applies to the whole value, so a font family named "Curly" is dropped too, for the "url"
        // in it.
        if (lower.contains(QLatin1String("url")) || lower.contains(QLatin1String("expression")))
            continue;
        if (property == QLatin1String("font-size")) {
            // Large text is a way to fill the window: no size above the
            // largest the client writes (24 points), and no percentage that
            // grows (nested ones would multiply). Only a plain decimal size
            // is read, so no exponent can slip past the cap.
            static const QRegularExpression size(QStringLiteral("^([0-9]{1,3})(\\.[0-9]+)?(pt|px|%)?$"));
            const QRegularExpressionMatch m = size.match(value);
            if (!m.hasMatch())
                continue;
            const QString unit = m.captured(3);
            // A size without a unit shares the pixel limit of 32.
            const int limit = unit == QLatin1String("pt") ? 24 : unit == QLatin1String("%") ? 100 : 32;
            // Whole part and fraction are judged apart: "23.9pt" and "24pt" stay, "24.5pt" goes,
            // and so does "24.0pt".
            if (m.captured(1).toInt() > limit || (m.captured(1).toInt() == limit && !m.captured(2).isEmpty()))
                continue;
        }
        kept << property + QLatin1Char(':') + value;
    }
    return kept.join(QLatin1Char(';'));
}

// Escaping is needed because the value was decoded on reading: a quote that arrived as "&quot;"
// would otherwise end the attribute early. The leading blank lets the result follow the tag name
// directly.
QString attribute(const QString &name, const QString &value)
{
    return QStringLiteral(" %1=\"%2\"").arg(name, escapeEntities(value));
}

// A word of a link's text read as the address it names: a web or mail
// address with or without its scheme, or a bare host name. Invalid when the
// word names none.
QUrl addressIn(QString word)
{
    // Punctuation around the word is cut first, so "(a.b)," is read as "a.b".
    static const QRegularExpression edge(
        QStringLiteral("^[\\s()\\[\\]<>\"'.,;:!?]+|[\\s()\\[\\]<>\"'.,;:!?]+$"));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // The last label may not begin with a digit, which keeps "3.14" from being read as a host. A
    // file name such as "readme.txt" does pass as one.
    static const QRegularExpression host(
        QStringLiteral("^[^\\s/@:]+\\.[^\\s/@:.0-9][^\\s/@:.]*(:[0-9]+)?(/.*)?$"));
    static const QRegularExpression mail(QStringLiteral("^[^\\s@/]+@[^\\s@/]+\\.[^\\s@/]+$"));
    word.remove(edge);
    if (word.isEmpty())
        return QUrl();
    // The "//" is required because a host with a port, such as "a.b:80", also looks like a scheme;
    // it goes on to the host test.
    if (scheme.match(word).hasMatch() && word.contains(QLatin1String("//")))
        return QUrl(word, QUrl::TolerantMode);
    // Has to come before the mail test, which would match the whole word and put a second
    // "mailto:" in front.
    if (word.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return QUrl(word, QUrl::TolerantMode);
    if (mail.match(word).hasMatch())
        return QUrl(QStringLiteral("mailto:") + word, QUrl::TolerantMode);
    // The scheme is only assumed so that QUrl finds a host; sameAddress treats http and https
    // alike.
    if (host.match(word).hasMatch())
        return QUrl(QStringLiteral("http://") + word, QUrl::TolerantMode);
    return QUrl();
}

// Compares what decides where a link leads: scheme, host, port, path and query. The fragment is
// left out.
bool sameAddress(const QUrl &shown, const QUrl &target)
{
    const auto path = [](const QUrl &url) {
        QString p = url.path(QUrl::FullyEncoded);
        // Trailing slashes are cut, so an address with "/" after the host equals one without.
        while (p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return p;
    };
    const QString a = shown.scheme().toLower();
    const QString b = target.scheme().toLower();
    const auto web
        = [](const QString &s) { return s == QLatin1String("http") || s == QLatin1String("https"); };
    if (a != b && !(web(a) && web(b)))
        return false;
    // For mail only the address counts, case ignored; a subject in the query makes no difference.
    if (a == QLatin1String("mailto"))
        return path(shown).compare(path(target), Qt::CaseInsensitive) == 0;
    // The encoded host makes both spellings of an international name equal. Without a port the
    // value is -1, so an explicit port 80 differs from none.
    return shown.host(QUrl::FullyEncoded).toLower() == target.host(QUrl::FullyEncoded).toLower()
        && shown.port(-1) == target.port(-1) && path(shown) == path(target)
        && shown.query(QUrl::FullyEncoded) == target.query(QUrl::FullyEncoded);
}

// True when some word of a link's visible text names an address that is not
// the link's target.
bool namesOtherAddress(const QString &visible, const QString &target)
{
    // Words that name no address are passed over, so a text like "click here" may stand on a link
    // to anywhere. One differing address is enough for true.
    const QUrl to(target, QUrl::TolerantMode);
    for (const QString &word :
        visible.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QUrl shown = addressIn(word);
        if (shown.isValid() && !sameAddress(shown, to))
            return true;
    }
    return false;
}

// Cleans one text and is then used up. m_pos only moves forward, m_out collects the result, and
// m_open and m_links describe the tags still open in it.
class Sanitizer
{
public:
    explicit Sanitizer(const QString &in)
        : m_in(in)
    {
    }

    // Both branches move m_pos on by at least one character, which is what ends the loop. Tags
    // still open at the end are closed here, so they cannot reach into what a caller appends.
    QString run()
    {
        while (m_pos < m_in.size()) {
            const QChar c = m_in.at(m_pos);
            if (c == QLatin1Char('<'))
                markup();
            else
                text();
        }
        while (!m_open.isEmpty())
            closeTop();
        return m_out;
    }

private:
    // Handles one character or one whole entity. An entity is copied undecoded, so "&lt;" cannot
    // turn into a tag, while a lone "&" is escaped: "a & b" becomes "a &amp; b".
    void text()
    {
        static const QRegularExpression entity(
            QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
        const QChar c = m_in.at(m_pos);
        if (c == QLatin1Char('&')) {
            // Anchored at m_pos: a free search could find a later entity, and the text in between
            // would be lost.
            const QRegularExpressionMatch m = entity.match(
                m_in, m_pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                m_out += m.captured(0);
                m_pos = m.capturedEnd();
                return;
            }
            m_out += QLatin1String("&amp;");
        } else if (c == QLatin1Char('>')) {
            m_out += QLatin1String("&gt;");
        } else {
            m_out += c;
        }
        ++m_pos;
    }

    // Without the end mark the rest of the input is consumed.
    void skipPast(const QString &end)
    {
        const int at = m_in.indexOf(end, m_pos);
        m_pos = at < 0 ? m_in.size() : at + end.size();
    }

    void markup()
    {
        const QChar next = m_pos + 1 < m_in.size() ? m_in.at(m_pos + 1) : QChar();
        // Comments are tested before other "<!" forms because they may hold a ">": of "<!-- a > b
        // -->x" only "x" remains.
        if (m_in.mid(m_pos, 4) == QLatin1String("<!--")) {
            m_pos += 4;
            skipPast(QStringLiteral("-->"));
            return;
        }
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            skipPast(QStringLiteral(">"));
            return;
        }
        Tag tag;
        int end = 0;
        // A tag needs an ASCII letter after "<" or "</", so "<3" and "a < b" are kept as text.
        if (isAsciiLetter(next)
            || (next == QLatin1Char('/') && m_pos + 2 < m_in.size() && isAsciiLetter(m_in.at(m_pos + 2)))) {
            if (parseTag(m_pos, tag, end)) {
                m_pos = end;
                handle(tag);
            } else {
                // An unterminated tag takes in the rest of the text: the
                // rest is shown as text, read once rather than scanned
                // again from every later "<".
                restAsText();
            }
            return;
        }
        // Not a tag: a lone "<" is text.
        m_out += QLatin1String("&lt;");
        ++m_pos;
    }

    // Leaves m_pos at the end of the input, so run() has nothing left to read. Entities and ">"
    // are still handled by text().
    void restAsText()
    {
        while (m_pos < m_in.size()) {
            if (m_in.at(m_pos) == QLatin1Char('<')) {
                m_out += QLatin1String("&lt;");
                ++m_pos;
            } else {
                text();
            }
        }
    }

    // Reads the tag starting at from; end is the position after its ">".
    // False when the text ends before the tag does.
    bool parseTag(int from, Tag &tag, int &end) const
    {
        // Works on its own index and leaves m_pos alone; the caller moves on only when the tag is
        // complete.
        int i = from + 1;
        if (m_in.at(i) == QLatin1Char('/')) {
            tag.closing = true;
            ++i;
        }
        const int nameStart = i;
        while (i < m_in.size() && isNameChar(m_in.at(i)))
            ++i;
        tag.name = m_in.mid(nameStart, i - nameStart).toLower();
        while (i < m_in.size()) {
            const QChar c = m_in.at(i);
            if (c == QLatin1Char('>')) {
                end = i + 1;
                return true;
            }
            // Slashes between attributes are skipped, so "<br/>" reads like "<br>".
            if (c.isSpace() || c == QLatin1Char('/')) {
                ++i;
                continue;
            }
            // A stray "=" gives an attribute with an empty name. Its value is still consumed, so
            // the loop moves on, and the entry is discarded below.
            const int attrStart = i;
            while (i < m_in.size() && !m_in.at(i).isSpace() && m_in.at(i) != QLatin1Char('=')
                && m_in.at(i) != QLatin1Char('>') && m_in.at(i) != QLatin1Char('/'))
                ++i;
            Attribute attr;
            attr.name = m_in.mid(attrStart, i - attrStart).toLower();
            while (i < m_in.size() && m_in.at(i).isSpace())
                ++i;
            if (i < m_in.size() && m_in.at(i) == QLatin1Char('=')) {
                ++i;
                while (i < m_in.size() && m_in.at(i).isSpace())
                    ++i;
                if (i >= m_in.size())
                    return false;
                const QChar quote = m_in.at(i);
                if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
                    // A quoted value may contain ">". When its quote never closes, the tag counts
                    // as unterminated.
                    const int close = m_in.indexOf(quote, i + 1);
                    if (close < 0)
                        return false;
                    attr.value = m_in.mid(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    const int valueStart = i;
                    // A slash belongs to an unquoted value, which keeps a path in one piece.
                    while (i < m_in.size() && !m_in.at(i).isSpace() && m_in.at(i) != QLatin1Char('>'))
                        ++i;
                    attr.value = m_in.mid(valueStart, i - valueStart);
                }
                // Decoded before the checks, so a scheme or name spelled with entities is judged
                // by its real characters.
                attr.value = decodeEntities(attr.value);
            }
            if (!attr.name.isEmpty())
                tag.attributes << attr;
        }
        return false;
    }

    // The order matters: closing tags only ever act on the stack, then elements that lose their
    // content are skipped, and only then is the list of allowed tags consulted.
    void handle(const Tag &tag)
    {
        if (tag.closing) {
            close(tag.name);
            return;
        }
        if (dropsContent(tag.name)) {
            skipContentOf(tag.name);
            return;
        }
        // With 64 tags open, further opening tags are left out, br and img included; the text
        // itself still appears.
        if (!isAllowedTag(tag.name) || m_open.size() >= MaxDepth)
            return;
        // Closing the paragraph also closes what was opened inside it: "<p><b>x<p>y" becomes
        // "<p><b>x</b></p><p>y</p>".
        if (tag.name == QLatin1String("p") && m_open.contains(tag.name))
            close(tag.name); // a new paragraph ends the open one
        QString attributes;
        // A refused tag is not put on the stack, so it gets no end tag, and the text after it
        // stays.
        if (!allowedAttributes(tag, attributes))
            return;
        m_out += QLatin1Char('<') + tag.name + attributes + QLatin1Char('>');
        // Recorded after the tag is written, so start points at the first character of the link's
        // text. Each "a" on m_open needs its entry here, as closeTop takes both off together.
        if (tag.name == QLatin1String("a"))
            m_links << Link { int(m_out.size()), tag.value(QStringLiteral("href")).trimmed() };
        if (!isVoidTag(tag.name))
            m_open << tag.name;
    }

    // The attributes kept for the tag, written out; false drops the tag.
    static bool allowedAttributes(const Tag &tag, QString &out)
    {
        // Pictures and links return early with their one attribute, so a style on them is ignored.
        // For b, i, u and br no attribute survives.
        const QString &name = tag.name;
        if (name == QLatin1String("img")) {
            // The client's own emoticon tag names its picture with "source".
            QString source = tag.value(QStringLiteral("src")).trimmed();
            // Whichever attribute held the name, it is written back as "src".
            if (source.isEmpty())
                source = tag.value(QStringLiteral("source")).trimmed();
            if (!SafeRichText::isOwnImageName(source))
                return false;
            out = attribute(QStringLiteral("src"), source);
            return true;
        }
        if (name == QLatin1String("a")) {
            const QString href = tag.value(QStringLiteral("href")).trimmed();
            // Strict parsing makes a malformed address invalid. The link tag is then dropped while
            // its text stays.
            if (!SafeRichText::isAllowedLink(QUrl(href, QUrl::StrictMode)))
                return false;
            out = attribute(QStringLiteral("href"), href);
            return true;
        }
        if (name == QLatin1String("font")) {
            const QString color = tag.value(QStringLiteral("color")).trimmed();
            if (matches(color, "#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,32}"))
                out += attribute(QStringLiteral("color"), color);
            const QString face = tag.value(QStringLiteral("face")).trimmed();
            if (matches(face, "[A-Za-z0-9 ,_'-]{1,64}"))
                out += attribute(QStringLiteral("face"), face);
            // Sizes are written absolute (a relative one counts from 3) and
            // brought within the client's own.
            const QString size = tag.value(QStringLiteral("size")).trimmed();
            if (matches(size, "[+-]?[1-7]")) {
                const bool relative = size.startsWith(QLatin1Char('+')) || size.startsWith(QLatin1Char('-'));
                // "+2" becomes 5; "-3" becomes 0 and is raised to 1; "+7" becomes 10 and is cut to
                // the maximum.
                const int absolute
                    = std::clamp(relative ? 3 + size.toInt() : size.toInt(), 1, SafeRichText::MaxFontSize);
                out += attribute(QStringLiteral("size"), QString::number(absolute));
            }
        }
        if (name == QLatin1String("p")) {
            const QString align = tag.value(QStringLiteral("align")).trimmed().toLower();
            if (matches(align, "left|right|center|justify"))
                out += attribute(QStringLiteral("align"), align);
            const QString dir = tag.value(QStringLiteral("dir")).trimmed().toLower();
            if (matches(dir, "ltr|rtl"))
                out += attribute(QStringLiteral("dir"), dir);
        }
        if (name == QLatin1String("font") || name == QLatin1String("span") || name == QLatin1String("p")) {
            if (tag.has(QStringLiteral("style"))) {
                const QString style = filterStyle(tag.value(QStringLiteral("style")));
                // When no declaration passes the filter, the attribute is left out, not written
                // empty.
                if (!style.isEmpty())
                    out += attribute(QStringLiteral("style"), style);
            }
        }
        return true;
    }

    void skipContentOf(const QString &name)
    {
        // Looks at closing tags only and compares names without regard to case, so of
        // "a</b>b</SCRIPT>c" after a script tag only "c" remains. The first end tag of that name
        // finishes the skip, even when such elements are nested.
        static const QRegularExpression anyEnd(QStringLiteral("</([A-Za-z][A-Za-z0-9]*)[^>]*>"));
        auto it = anyEnd.globalMatch(m_in, m_pos);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(1).toLower() == name) {
                m_pos = m.capturedEnd();
                return;
            }
        }
        m_pos = m_in.size(); // never closed: the rest is its content
    }

    // Closes the innermost open tag of that name with everything inside it: "<b><i>x</b>y" becomes
    // "<b><i>x</i></b>y". The inner tag is not opened again afterwards.
    void close(const QString &name)
    {
        const int at = m_open.lastIndexOf(name);
        if (at < 0)
            return; // closes nothing of the peer's: ignored
        // Tags come off one at a time through closeTop, so a link in between still has its text
        // checked.
        while (m_open.size() > at)
            closeTop();
    }

    void closeTop()
    {
        const QString name = m_open.takeLast();
        if (name == QLatin1String("a") && !m_links.isEmpty()) {
            // The stacks run in step, so the last link belongs to the "a" just removed.
            const Link link = m_links.takeLast();
            // When the text names another address, all of it gives way to the real target. Tags
            // inside the link are closed by now, so cutting back to start leaves none of them half
            // open.
            if (namesOtherAddress(plainOf(m_out.mid(link.start)), link.target)) {
                m_out.truncate(link.start);
                m_out += escapeEntities(link.target);
            }
        }
        m_out += QLatin1String("</") + name + QLatin1Char('>');
    }

    // The text a reader sees of sanitized markup.
    static QString plainOf(const QString &markup)
    {
        // A blank in place of each tag keeps the words on both sides of a "<br>" from running
        // together.
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        QString text = markup;
        text.replace(tags, QStringLiteral(" "));
        return decodeEntities(text);
    }

    // The position stays valid while the link is open: output is only added behind it or cut back
    // to a later link's start.
    struct Link {
        int start; // in m_out, after the opening tag
        QString target;
    };

    // A reference: the input has to live as long as the sanitizer, which sanitize() uses within
    // one expression.
    const QString &m_in;
    int m_pos = 0;
    QString m_out;
    // Tags written to m_out and not yet closed, innermost last; br and img do not appear here.
    QStringList m_open;
    QList<Link> m_links;
};

} // namespace

namespace SafeRichText
{

QString sanitize(const QString &markup)
{
    return Sanitizer(markup).run();
}

QString escape(const QString &text)
{
    return plainToRich(text);
}

QString asRichText(const QString &text)
{
    return richTextOf(text);
}

// Shared by the message writer and reader and the sanitizer, so all of them accept the same names.
bool isOwnImageName(const QString &name)
{
    // The numbers run from 01 to 36 with two digits: "image_e07" matches, "image_e7", "image_e00"
    // and "image_e37" do not and depend on the registry.
    static const QRegularExpression emoticon(QStringLiteral("^image_e(0[1-9]|[12][0-9]|3[0-6])$"));
    if (name.isEmpty())
        return false;
    return name == QLatin1String("image_star") || emoticon.match(name).hasMatch()
        || CImageRegistry::isRegistered(name);
}

// A list of what may pass: another scheme is refused, and so is a relative address, whose scheme
// is empty. Mail needs an address, the others a host.
bool isAllowedLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")
               || scheme == QLatin1String("ftp"))
        && !url.host().isEmpty();
}

QVariant loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource)
        return CImageRegistry::resource(name);
    // Requests other than for images get an empty string, which is a valid QVariant and not a null
    // one.
    return QVariant(QString());
}

} // namespace SafeRichText
