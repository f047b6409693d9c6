// The sanitizer for a peer's markup. What it gives must hold only the allowed
// tags, well nested, with every "<" of text escaped and every attribute value
// quoted; and sanitizing its own result must change nothing.
#include "Common/SafeRichText.h"
#include "fuzz/FuzzSupport.h"

#include <QStringList>

namespace
{

bool isVoid(const QString &name)
{
    return name == QLatin1String("br") || name == QLatin1String("img");
}

bool isAllowed(const QString &name)
{
    static const QStringList allowed = { "font", "b", "i", "u", "br", "p", "span", "a", "img" };
    return allowed.contains(name);
}

// Walks the tags of the sanitized text; false at the first thing out of place.
bool wellFormed(const QString &html)
{
    QStringList open;
    qsizetype i = 0;
    while ((i = html.indexOf(QLatin1Char('<'), i)) >= 0) {
        ++i;
        const bool closing = i < html.size() && html.at(i) == QLatin1Char('/');
        if (closing)
            ++i;
        const qsizetype nameStart = i;
        while (i < html.size() && html.at(i) >= QLatin1Char('a') && html.at(i) <= QLatin1Char('z'))
            ++i;
        const QString name = html.mid(nameStart, i - nameStart);
        if (!isAllowed(name))
            return false;
        // Attributes: blank, name, '=', a double-quoted value without quotes
        // or angle brackets inside.
        while (i < html.size() && html.at(i) == QLatin1Char(' ')) {
            const qsizetype eq = html.indexOf(QLatin1String("=\""), i);
            if (closing || eq < 0)
                return false;
            const qsizetype close = html.indexOf(QLatin1Char('"'), eq + 2);
            if (close < 0)
                return false;
            const QString value = html.mid(eq + 2, close - eq - 2);
            if (value.contains(QLatin1Char('<')) || value.contains(QLatin1Char('>')))
                return false;
            i = close + 1;
        }
        if (i >= html.size() || html.at(i) != QLatin1Char('>'))
            return false;
        ++i;
        if (closing) {
            if (open.isEmpty() || open.takeLast() != name)
                return false;
        } else if (!isVoid(name)) {
            open << name;
        }
    }
    // A ">" of text is escaped too, so each one ends a tag.
    return open.isEmpty() && html.count(QLatin1Char('<')) == html.count(QLatin1Char('>'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString markup = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString clean = SafeRichText::sanitize(markup);
    FUZZ_CHECK(wellFormed(clean));
    FUZZ_CHECK(SafeRichText::sanitize(clean) == clean);
    FUZZ_CHECK(wellFormed(SafeRichText::escape(markup)));
    return 0;
}
