#include "skin/CSuperSkin.h"

#include "Common/TokenScanner.h"
#include "skin/SkinMessages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

struct CSuperSkin::Source {
    QByteArray encoded; // the file's bytes until decoded
    QByteArray format; // as the header told
    QImage image;
    int ratio = 1; // image pixels per skin pixel and axis
    bool decoded = false;
    int uncut = 0; // parts not cut yet; the decoded picture goes with the last

    const QImage &decode()
    {
        if (!decoded) {
            QBuffer bytes(&encoded);
            bytes.open(QIODevice::ReadOnly);
            QImageReader reader(&bytes, format);
            reader.setAutoDetectImageFormat(false); // the format is known
            image = reader.read();
            encoded.clear();
            decoded = true;
        }
        return image;
    }
};

namespace
{

struct Token {
    const char *start = nullptr;
    int length = 0;
    int kind = TokenNone;
    const char *after = nullptr;

    QByteArray text() const { return QByteArray(start, length); }
    bool is(char c) const { return kind == TokenOperator && length == 1 && *start == c; }
    bool isKeyword(const char *word) const { return kind == TokenIdentifier && text() == word; }
};

struct Argument {
    QByteArray value;
    const char *position; // right after the delimiter that opens it
};

// C atoi: blanks, an optional sign, decimal digits; anything else ends it.
qint32 atoiValue(const QByteArray &text)
{
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = qMin<qint64>(value * 10 + (text[i] - '0'), qint64(1) << 40);
    return qint32(qBound(qint64(INT_MIN), negative ? -value : value, qint64(INT_MAX)));
}

// The checksum of a PNG chunk (the CRC-32 of zlib).
quint32 pngChecksum(const uchar *bytes, int length)
{
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The size of a PNG picture from its signature and header chunk alone, the
// way the PNG reader checks them; empty for anything else or anything
// unusual, which is then asked of the reader. Most skin pictures belong to
// windows not shown yet, and the reader would first look through every
// image format plugin of the toolkit.
QSize pngHeaderSize(const QByteArray &bytes)
{
    static const uchar signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto *head = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() < 33 || memcmp(head, signature, sizeof signature) != 0
        || qFromBigEndian<quint32>(head + 8) != 13 || memcmp(head + 12, "IHDR", 4) != 0
        || pngChecksum(head + 12, 17) != qFromBigEndian<quint32>(head + 29))
        return QSize();
    const quint32 width = qFromBigEndian<quint32>(head + 16);
    const quint32 height = qFromBigEndian<quint32>(head + 20);
    const int depth = head[24];
    const int colour = head[25];
    const bool depthFits = colour == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
        : colour == 3                  ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
        : (colour == 2 || colour == 4 || colour == 6) ? (depth == 8 || depth == 16)
                                                      : false;
    // The reader's own limit is a million pixels a side.
    constexpr quint32 Widest = 1000000;
    if (width == 0 || height == 0 || width > Widest || height > Widest || !depthFits || head[26] != 0
        || head[27] != 0 || head[28] > 1)
        return QSize();
    return QSize(int(width), int(height));
}

QByteArray stripLeadingSpaces(const QByteArray &raw)
{
    int i = 0;
    while (i < raw.size() && raw[i] == ' ')
        ++i;
    return raw.mid(i);
}

class SkinParser
{
public:
    SkinParser(const QByteArray &text, const QString &folder, qreal ratio,
        QMap<QByteArray, CSuperSkin::Part> &images, QMap<QByteArray, QByteArray> &strings,
        QMap<QByteArray, qint32> &numbers)
        : m_pos(text.constData())
        , m_end(text.constData() + text.size())
        , m_folder(folder)
        , m_ratio(ratio)
        , m_images(images)
        , m_strings(strings)
        , m_numbers(numbers)
    {
    }

    void run()
    {
        Token token;
        while (next(token)) {
            if (token.isKeyword("IMAGE"))
                parseImage();
            else if (token.isKeyword("SUBIMAGE"))
                parseSubImage();
            else if (token.isKeyword("LONG"))
                parseLong();
            else if (token.isKeyword("STRING"))
                parseString();
            else
                fail(CSuperSkin::ERROR::Syntax, token.after);
        }
    }

private:
    [[noreturn]] static void fail(int code, const char *position)
    {
        throw CSuperSkin::ERROR { code, position };
    }

    bool next(Token &token)
    {
        if (m_pos >= m_end)
            return false;
        const char *after = scanToken(
            m_pos, int(m_end - m_pos), &token.start, &token.length, &token.kind, TokenStripQuotes);
        if (!token.start) {
            m_pos = m_end;
            return false;
        }
        token.after = after ? after : m_end;
        m_pos = token.after;
        return true;
    }

    Token expectToken()
    {
        Token token;
        if (!next(token))
            fail(CSuperSkin::ERROR::Syntax, nullptr);
        return token;
    }

    // The toolkit's limit on a decoded picture, in bytes.
    static qint64 allocationLimit()
    {
        const qint64 megabytes = QImageReader::allocationLimit();
        return megabytes > 0 ? megabytes * 1024 * 1024 : std::numeric_limits<qint64>::max();
    }

    // The file's bytes and format, and the picture's size from its header;
    // a size left empty when the file cannot be read as a picture.
    static std::shared_ptr<CSuperSkin::Source> readPicture(const QString &path, QSize &size)
    {
        auto picture = std::make_shared<CSuperSkin::Source>();
        QFile source(path);
        const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
        if (QFileInfo(path).isFile() && source.open(QIODevice::ReadOnly)) {
            picture->encoded = source.readAll();
            if (suffix == "png") {
                size = pngHeaderSize(picture->encoded);
                if (!size.isEmpty() && qint64(size.width()) * size.height() * 4 <= allocationLimit()) {
                    picture->format = suffix;
                    return picture;
                }
                size = QSize();
            }
            QBuffer bytes(&picture->encoded);
            bytes.open(QIODevice::ReadOnly);
            // The suffix names the format first: guessing it from the content
            // would load every image format plugin of the toolkit to ask each.
            // A file whose content is another format is still read.
            std::optional<QImageReader> reader;
            reader.emplace(&bytes, suffix);
            reader->setAutoDetectImageFormat(false);
            if (suffix.isEmpty() || !reader->canRead()) {
                bytes.seek(0);
                reader.emplace(&bytes);
            }
            if (reader->canRead()) {
                picture->format = reader->format();
                if (reader->supportsOption(QImageIOHandler::Size))
                    size = reader->size();
            }
            // A picture beyond the toolkit's allocation limit fails to decode:
            // it fails here, as every picture did when all were decoded at once.
            if (!picture->format.isEmpty()
                && (!size.isValid() || qint64(size.width()) * size.height() * 4 > allocationLimit()))
                size = picture->decode().size();
        }
        return picture;
    }

    void parseImage()
    {
        const Token name = expectToken();
        const Token equals = expectToken();
        if (!equals.is('='))
            fail(CSuperSkin::ERROR::Syntax, equals.after);
        const Token file = expectToken();
        QString path = m_folder;
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += QFile::decodeName(file.text()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Exactly the named file: the toolkit would otherwise try the name with
        // image suffixes added, and an unquoted "main.png" must not find main.png.
        // The header tells whether the picture can be read and its size; the
        // rest is decoded on first use (at once for a format that cannot tell
        // its size beforehand).
        QSize size;
        auto picture = readPicture(path, size);
        if (size.isEmpty() || (picture->decoded && picture->image.isNull()))
            fail(CSuperSkin::ERROR::ImageNotLoadable, file.after);
        // On a dense screen the sharp twin beside the file (name@2x.png)
        // stands in for it when it is exactly twice as large; parts are still
        // cut by the rectangles of the ordinary picture.
        if (m_ratio > 1) {
            const QFileInfo info(path);
            const QString twinPath = info.path() + QLatin1Char('/') + info.completeBaseName()
                + QStringLiteral("@2x")
                + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
            QSize twinSize;
            auto twin = readPicture(twinPath, twinSize);
            if (twinSize == size * 2 && !(twin->decoded && twin->image.isNull())) {
                twin->ratio = 2;
                picture = twin;
            }
        }
        m_sources.insert(name.text(), { picture, size });
    }

    void parseSubImage()
    {
        const std::vector<Argument> args = parseArguments();
        if (args.size() != 3)
            fail(CSuperSkin::ERROR::Syntax, m_pos);
        // The rectangle is read again from the text of the third argument.
        const char *resume = m_pos;
        m_pos = args[2].position;
        const Token rect = expectToken();
        if (!rect.isKeyword("RECT"))
            fail(CSuperSkin::ERROR::Syntax, rect.after);
        const std::vector<Argument> corners = parseArguments();
        if (corners.size() != 4)
            fail(CSuperSkin::ERROR::Syntax, m_pos);
        m_pos = resume;

        const auto source = m_sources.constFind(args[1].value);
        if (source == m_sources.constEnd())
            fail(CSuperSkin::ERROR::SourceMissing, args[1].position);
        const QRect area(QPoint(atoiValue(corners[0].value), atoiValue(corners[1].value)),
            QPoint(atoiValue(corners[2].value), atoiValue(corners[3].value)));
        // An empty or inverted rectangle cuts nothing (QImage::copy would copy it all).
        // A part is cut from within the picture: the toolkit would fill the rest
        // of a larger rectangle, and a skin file could then claim gigabytes.
        const QRect part = area.isValid() ? area.intersected(QRect(QPoint(0, 0), source->size)) : QRect();
        CSuperSkin::Part &entry = m_images[args[0].value];
        if (entry.source && !entry.cut)
            --entry.source->uncut; // a name given again replaces the part
        entry = CSuperSkin::Part();
        if (part.isEmpty()) {
            entry.cut = true;
        } else {
            entry.source = source->picture;
            entry.rect = part;
            ++entry.source->uncut;
        }
    }

    void parseLong()
    {
        const std::vector<Argument> args = parseArguments();
        if (args.size() != 2)
            fail(CSuperSkin::ERROR::Syntax, m_pos);
        m_numbers.insert(args[0].value, atoiValue(args[1].value));
    }

    void parseString()
    {
        const std::vector<Argument> args = parseArguments();
        if (args.size() != 2)
            fail(CSuperSkin::ERROR::Syntax, m_pos);
        m_strings.insert(args[0].value, args[1].value);
    }

    // "(" arguments ")": arguments end at commas at depth 1; commas inside
    // nested parentheses belong to the argument.
    std::vector<Argument> parseArguments()
    {
        const Token open = expectToken();
        if (!open.is('('))
            fail(CSuperSkin::ERROR::Syntax, open.after);
        std::vector<Argument> args;
        const char *argStart = open.after;
        int depth = 1;
        int tokensInArgument = 0;
        Token single;
        for (;;) {
            Token token;
            if (!next(token))
                fail(CSuperSkin::ERROR::Syntax, nullptr);
            const bool closesList = token.is(')') && depth == 1;
            if (closesList || (token.is(',') && depth == 1)) {
                addArgument(args, argStart, token.start, tokensInArgument, single);
                if (closesList)
                    return args;
                argStart = token.after;
                tokensInArgument = 0;
                continue;
            }
            if (token.is('('))
                ++depth;
            else if (token.is(')'))
                --depth;
            ++tokensInArgument;
            single = token;
        }
    }

    static void addArgument(
        std::vector<Argument> &args, const char *from, const char *to, int tokens, const Token &single)
    {
        if (to == from)
            return; // nothing at all between the delimiters: no argument
        if (tokens == 1 && single.kind == TokenString)
            args.push_back({ single.text(), from });
        else
            args.push_back({ stripLeadingSpaces(QByteArray(from, int(to - from))), from });
    }

    const char *m_pos;
    const char *m_end;
    QString m_folder;
    qreal m_ratio;
    struct Named {
        std::shared_ptr<CSuperSkin::Source> picture;
        QSize size;
    };
    QHash<QByteArray, Named> m_sources; // lives for one parse only
    QMap<QByteArray, CSuperSkin::Part> &m_images;
    QMap<QByteArray, QByteArray> &m_strings;
    QMap<QByteArray, qint32> &m_numbers;
};

QByteArray joinKey(const char *section, const char *key)
{
    return QByteArray(section) + '\\' + QByteArray(key);
}

} // namespace

bool CSuperSkin::Load(const char *folder)
{
    if (folder)
        m_folder = QFile::decodeName(folder);
    if (!QDir(m_folder).exists())
        return false;

    QFile file(m_folder + QStringLiteral("/skin.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_loaded = true;
        return true;
    }
    QByteArray text = file.readAll();
    file.close();
    // Line numbers of error reports count line feeds only.
    text.replace("\r\n", "\n");

    try {
        // Without screens (a program with no GUI) the ordinary pictures.
        const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        const qreal ratio = m_ratio > 0 ? m_ratio : (gui ? gui->devicePixelRatio() : 1.0);
        SkinParser(text, m_folder, ratio, m_images, m_strings, m_numbers).run();
    } catch (const ERROR &error) {
        const int line = error.position ? 1 + int(std::count(text.constData(), error.position, '\n')) : 0;
        showSkinMessage(
            QStringLiteral("Skin Error"), QStringLiteral("Error (%1) in line %2").arg(error.code).arg(line));
        return false;
    }
    m_loaded = true;
    return true;
}

bool CSuperSkin::GetImage(QImage &out, const char *section, const char *key) const
{
    const auto found = m_images.find(joinKey(section, key));
    if (found == m_images.end()) {
        out = QImage();
        return false;
    }
    Part &part = found.value();
    if (!part.cut) {
        const QImage &picture = part.source->decode();
        const int ratio = part.source->ratio;
        const QRect within
            = QRect(part.rect.topLeft() * ratio, part.rect.size() * ratio).intersected(picture.rect());
        // A part that is the whole picture shares its pixels.
        if (!within.isEmpty())
            part.image = within == picture.rect() ? picture : picture.copy(within);
        part.cut = true;
        if (--part.source->uncut == 0)
            part.source->image = QImage();
        part.source.reset();
        // Set once the picture let go of the pixels: nothing is copied then.
        if (!part.image.isNull())
            part.image.setDevicePixelRatio(ratio);
    }
    out = part.image;
    return !out.isNull();
}

int CSuperSkin::GetLong(const char *section, const char *key) const
{
    return m_numbers.value(joinKey(section, key), 0);
}

QString CSuperSkin::GetString(const char *section, const char *key) const
{
    return QString::fromLatin1(m_strings.value(joinKey(section, key)));
}

bool CSuperSkin::Contains(const char *section, const char *key) const
{
    const QByteArray joined = joinKey(section, key);
    return m_images.contains(joined) || m_strings.contains(joined) || m_numbers.contains(joined);
}
