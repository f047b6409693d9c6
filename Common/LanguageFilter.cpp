#include "Common/LanguageFilter.h"

#include "Common/CAppConfig.h"
#include "Common/base/SettingsXml.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace
{

// Old lists were read in chunks of at most this many bytes per word.
constexpr qsizetype kMaxWordBytes = 255;

QString badWordsPath()
{
    return QDir(CAppConfig::instance().strDataDir).filePath(QStringLiteral("badwords.txt"));
}

bool hasHighBytes(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

bool isUtf8(const QByteArray &bytes)
{
    if (!hasHighBytes(bytes))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded)
    return !decoder.hasError();
}

// The list is Latin-1, one word a line. A word Latin-1 cannot hold is written
// as UTF-8 rather than lost to question marks, and so is the rare Latin-1
// word whose bytes would read back as UTF-8.
QByteArray encodeWord(const QString &word)
{
    for (const QChar c : word) {
        if (c.unicode() > 0xFF)
            return word.toUtf8();
    }
    const QByteArray latin1 = word.toLatin1();
    return isUtf8(latin1) ? word.toUtf8() : latin1;
}

void chopLineEnd(QByteArray &chunk)
{
    if (chunk.endsWith('\n'))
        chunk.chop(1);
    if (chunk.endsWith('\r'))
        chunk.chop(1);
}

// The characters with a meaning of their own in a pattern.
const QString &metaCharacters()
{
    static const QString characters = QStringLiteral("\\^$.|?*+()[]{}");
    return characters;
}

// Every character of the selection stands for itself, so a peer's text never
// becomes a pattern such as ".*", and a line break cannot split it into
// several words.
QString escapePattern(const QString &word)
{
    QString pattern;
    pattern.reserve(word.size() * 2);
    for (const QChar c : word) {
        if (c.unicode() < 0x20)
            pattern += QStringLiteral("\\x{%1}").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (metaCharacters().contains(c))
            pattern += QLatin1Char('\\') + c;
        else
            pattern += c;
    }
    return pattern;
}

// The length of the text a pattern in escapePattern's form matches, or -1
// when the word is some other pattern.
qsizetype literalLength(const QString &word)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < word.size(); ++i, ++length) {
        const QChar c = word.at(i);
        if (c != QLatin1Char('\\')) {
            if (metaCharacters().contains(c))
                return -1;
            continue;
        }
        if (i + 1 >= word.size())
            return -1;
        const QChar next = word.at(i + 1);
        if (metaCharacters().contains(next)) {
            ++i;
        } else if (next == QLatin1Char('x') && word.mid(i + 2, 1) == QLatin1String("{")) {
            const qsizetype close = word.indexOf(QLatin1Char('}'), i + 3);
            if (close < 0)
                return -1;
            i = close;
        } else {
            return -1;
        }
    }
    return length;
}

[[nodiscard]] bool writeList(const QByteArray &contents)
{
    return writeFileSafely(badWordsPath(), contents);
}

} // namespace

QStringList loadBadWords()
{
    QStringList words;
    QFile file(badWordsPath());
    if (!file.open(QIODevice::ReadOnly))
        return words;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        QByteArray content = line;
        chopLineEnd(content);
        if (isUtf8(content)) {
            words.append(QString::fromUtf8(content));
            continue;
        }
        for (qsizetype at = 0; at < line.size(); at += kMaxWordBytes) {
            QByteArray chunk = line.mid(at, kMaxWordBytes);
            chopLineEnd(chunk);
            if (!chunk.isEmpty())
                words.append(QString::fromLatin1(chunk));
        }
    }
    return words;
}

bool saveBadWords(const QStringList &words)
{
    QByteArray contents;
    for (const QString &word : words)
        contents += encodeWord(word) + '\n';
    return writeList(contents);
}

void filterBadWords(QString &text)
{
    const QStringList words = loadBadWords();
    for (const QString &word : words) {
        const QRegularExpression pattern(word, QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid())
            continue;
        // A word added from a selection hides as many characters as were
        // selected, not as many as its escaped pattern has.
        const qsizetype literal = literalLength(word);
        const QString stars(literal >= 0 ? literal : word.size(), QLatin1Char('*'));
        QString filtered;
        qsizetype copied = 0;
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // A pattern that also matches nothing would otherwise put stars
            // between every two characters.
            if (match.capturedLength() == 0)
                continue;
            filtered += QStringView(text).mid(copied, match.capturedStart() - copied);
            filtered += stars;
            copied = match.capturedEnd();
        }
        if (copied > 0) {
            filtered += QStringView(text).mid(copied);
            text = filtered;
        }
    }
}

bool addBadWord(const QString &word)
{
    const QString pattern = escapePattern(word);
    if (pattern.isEmpty() || loadBadWords().contains(pattern))
        return true;
    QByteArray contents;
    QFile existing(badWordsPath());
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        contents = existing.readAll();
        existing.close();
    }
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    contents += encodeWord(pattern) + '\n';
    return writeList(contents);
}
