#include "Common/CMsgHistory.h"

#include "Common/ProfileFolders.h"
#include "Common/TextUtils.h"
#include "Common/base/DebugLog.h"
#include "Common/base/SettingsXml.h"
#include "jabber/types/Jid.h"

#include <QHash>
#include <QStringEncoder>

#include <cerrno>
#include <climits>

namespace
{

const char *const CodePage = "windows-1251";

// Flag 1 of a line: "N" for text in the code page, "8" for UTF-8 text.
constexpr char NativeTextFlag = 'N';
constexpr char Utf8TextFlag = '8';
// Flag 4: "P" for another client's plain text that is shown as written;
// "-" leaves the text to be shown by its form.
constexpr char PlainTextFlag = 'P';

bool isAscii(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    return true;
}

QByteArray encodeCodePage(const QString &text, bool *lossless = nullptr)
{
    QStringEncoder encoder(CodePage);
    const QByteArray bytes = encoder.encode(text);
    if (lossless)
        *lossless = !encoder.hasError();
    return bytes;
}

int digits(const char *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

QString stampText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Walks the "|"-separated fields of a line's bytes.
class FieldReader
{
public:
    explicit FieldReader(const QByteArray &line)
        : m_line(line)
    {
        m_pos = line.indexOf('|');
        m_ok = m_pos >= 0;
        if (m_ok)
            ++m_pos;
    }

    // The next field up to its separator; when the separator is missing the
    // rest of the line, and every later field and the text are empty.
    QByteArrayView next()
    {
        if (!m_ok)
            return {};
        const qsizetype end = m_line.indexOf('|', m_pos);
        const qsizetype stop = end < 0 ? m_line.size() : end;
        const QByteArrayView field(m_line.constData() + m_pos, stop - m_pos);
        m_ok = end >= 0;
        m_pos = stop + 1;
        return field;
    }

    QByteArrayView rest() const
    {
        if (!m_ok)
            return {};
        return QByteArrayView(m_line.constData() + m_pos, m_line.size() - m_pos);
    }

private:
    const QByteArray &m_line;
    qsizetype m_pos = -1;
    bool m_ok = false;
};

} // namespace

// Offsets of local time by day. Turning every stamp of a long file into
// local time through the C library costs a time-zone check per line; a day
// whose offset is the same at its first and last second takes that offset
// for all its stamps, and only days with a clock change convert each one.
class CMsgHistory::LocalOffsets
{
public:
    QDateTime at(const QDate &date, const QTime &time)
    {
        const qint64 day = date.toJulianDay();
        auto it = m_days.constFind(day);
        if (it == m_days.constEnd()) {
            const int first = QDateTime(date, QTime(0, 0)).offsetFromUtc();
            const int last = QDateTime(date, QTime(23, 59, 59)).offsetFromUtc();
            it = m_days.insert(day, first == last ? first : Unsteady);
        }
        if (it.value() == Unsteady)
            return QDateTime(date, time);
        return QDateTime(date, time, Qt::OffsetFromUTC, it.value());
    }

    // The line's "YYYY-MM-DDTHH:MM:SS" stamp as the local wall time it was
    // written in; other ISO forms go through the toolkit's parser.
    QDateTime parse(QByteArrayView text)
    {
        const char *p = text.data();
        if (text.size() == 19 && p[4] == '-' && p[7] == '-' && p[10] == 'T' && p[13] == ':' && p[16] == ':') {
            const int y = digits(p, 4), mo = digits(p + 5, 2), d = digits(p + 8, 2);
            const int h = digits(p + 11, 2), mi = digits(p + 14, 2), s = digits(p + 17, 2);
            if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0) {
                const QDate date(y, mo, d);
                const QTime time(h, mi, s);
                if (date.isValid() && time.isValid())
                    return at(date, time);
                return QDateTime();
            }
        }
        return QDateTime::fromString(QString::fromLatin1(p, text.size()), Qt::ISODate);
    }

private:
    static constexpr int Unsteady = INT_MIN;
    QHash<qint64, int> m_days;
};

int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return 0;
}

QChar hexDigitChar(int value)
{
    return QLatin1Char("0123456789abcdef"[value & 15]);
}

QString escapeHistoryText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('|'))
            out += QLatin1String("\\p");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

QString unescapeHistoryText(const QString &text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out(text.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    const QChar *src = text.constData();
    const QChar *const end = src + text.size();
    while (src < end) {
        const QChar c = *src++;
        if (c != QLatin1Char('\\')) {
            *dst++ = c;
            continue;
        }
        if (src == end)
            break;
        const QChar n = *src++;
        if (n == QLatin1Char('n'))
            *dst++ = QLatin1Char('\n');
        else if (n == QLatin1Char('p'))
            *dst++ = QLatin1Char('|');
        else if (n == QLatin1Char('\\'))
            *dst++ = QLatin1Char('\\');
    }
    out.truncate(dst - out.constData());
    return out;
}

QString jidToFileName(const QString &address)
{
    QString out;
    out.reserve(address.size() + 8);
    for (const QChar c : address) {
        if (c == QLatin1Char('@')) {
            out += QLatin1String("_at_");
        } else if (c == QLatin1Char('.') || c.isLetter() || c.isDigit()) {
            out += c;
        } else {
            // The code as a signed byte: U+0080..U+00FF sign-extend, and
            // characters beyond Latin-1 have no byte at all.
            const ushort u = c.unicode();
            const int code = u > 0xff ? 0 : static_cast<signed char>(u);
            out += QLatin1Char('%') + QStringLiteral("%1").arg(uint(code), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

QString CMsgHistory::filePathFor(const QString &address)
{
    return historyDir() + QLatin1Char('/') + toLowerCopy(jidToFileName(stripResource(address)))
        + QStringLiteral(".history");
}

CMsgHistory::CMsgHistory(const QString &address, int mode)
    : m_contact(stripResource(address))
    , m_decoder(CodePage, QStringConverter::Flag::Stateless)
    , m_offsets(std::make_unique<LocalOffsets>())
{
    const QString path = filePathFor(address);
    debugLog(DebugMainDialog, QStringLiteral("CMsgHistory: fname=[%1]\n").arg(path));
    m_file.setFileName(path);

    QIODevice::OpenMode openMode = QIODevice::NotOpen;
    switch (mode) {
    case ModeRead:
        openMode = QIODevice::ReadOnly;
        break;
    case ModeAppend:
        // Unbuffered, so a write that does not reach the disk fails at once
        // and its line can be taken back.
        openMode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
        break;
    case ModeReadWrite:
        openMode = QIODevice::ReadWrite;
        break;
    default:
        break;
    }
    errno = 0;
    if (openMode == QIODevice::NotOpen || !m_file.open(openMode)) {
        // Taken before the log line's own calls can change it.
        const int failure = errno;
        if (openMode != QIODevice::NotOpen)
            m_openFailure = saveFailureReason(failure, path, m_file.errorString());
        debugLog(DebugMainDialog,
            QStringLiteral("Error opening message history.  Actions will be ignored. [mode=%1]\n").arg(mode));
        m_mode = ModeNone;
        return;
    }
    m_mode = mode;
    if (m_mode == ModeAppend && m_file.size() > 0) {
        QFile tail(path);
        char last = '\n';
        if (tail.open(QIODevice::ReadOnly) && tail.seek(tail.size() - 1))
            tail.getChar(&last);
        m_tornTail = last != '\n';
    }
    if (m_mode == ModeRead || m_mode == ModeReadWrite) {
        m_buffer = m_file.readAll();
        const qsizetype zero = m_buffer.indexOf('\0');
        if (zero >= 0)
            m_buffer.truncate(zero);
        // A last line cut short before its newline (an interrupted append)
        // still ends where the file ends.
        if (!m_buffer.isEmpty() && !m_buffer.endsWith('\n'))
            m_buffer.append('\n');
        m_cursor = m_buffer.size() - 1;
    }
}

CMsgHistory::~CMsgHistory()
{
    m_buffer.clear();
    debugLog(DebugMainDialog, QStringLiteral("CMsgHistory: closing.\n"));
    if (m_mode != ModeNone)
        m_file.close();
}

bool CMsgHistory::writeEntry(const CMessage &m, QString *reason)
{
    if (m_mode != ModeAppend) {
        if (reason)
            *reason = m_openFailure;
        return false;
    }
    const int mask = (m.subject.isEmpty() ? 0 : 1) | (m.url.isEmpty() ? 0 : 2);

    QString fields;
    if (mask & 1)
        fields += escapeHistoryText(m.subject) + QLatin1Char('|');
    if (mask & 2)
        fields
            += escapeHistoryText(m.url) + QLatin1Char('|') + escapeHistoryText(m.urlDesc) + QLatin1Char('|');
    const QString text = escapeHistoryText(m.text);

    // A line the code page cannot hold whole is written in UTF-8, its
    // subject and link included.
    bool textLossless = true;
    bool fieldsLossless = true;
    QByteArray textBytes = encodeCodePage(text, &textLossless);
    QByteArray fieldBytes = encodeCodePage(fields, &fieldsLossless);
    const bool lossless = textLossless && fieldsLossless;
    if (!lossless) {
        textBytes = text.toUtf8();
        fieldBytes = fields.toUtf8();
    }

    QString head = QLatin1Char('|') + stampText(m.time) + QLatin1Char('|') + QString::number(int(m.type))
        + QLatin1Char('|') + (m.outgoing ? QLatin1String("to") : QLatin1String("from")) + QLatin1Char('|');
    head += QLatin1Char(lossless ? NativeTextFlag : Utf8TextFlag);
    head += mask ? hexDigitChar(mask) : QLatin1Char('-');
    head += m.marked ? QLatin1Char('U') : QLatin1Char('-');
    // Readers that know no fourth flag pass over it; to them the line reads
    // as it always did.
    head += m.plainText ? QLatin1Char(PlainTextFlag) : QLatin1Char('-');
    head += QLatin1Char('|');

    if (debugSink()) {
        debugLog(DebugMainDialog,
            QStringLiteral("CMsgHistory::writeEntry: line=[%1]\n")
                .arg(QString::fromLatin1((head + fields + text).toLatin1())));
    }

    QByteArray line = m_tornTail ? QByteArray("\n") : QByteArray();
    line += head.toLatin1();
    line += fieldBytes;
    line += textBytes;
    line += '\n';
    const qint64 before = m_file.size();
    errno = 0;
    if (m_file.write(line) != line.size() || m_file.error() != QFileDevice::NoError) {
        const int failure = errno;
        if (reason)
            *reason = saveFailureReason(failure, m_file.fileName(), m_file.errorString());
        debugLog(DebugMainDialog,
            QStringLiteral("CMsgHistory::writeEntry: write failed: %1\n").arg(m_file.errorString()));
        // Part of the line may have reached the file (a full disk): it is
        // taken out again, or, where that fails too, the next line starts
        // on a line of its own.
        m_file.unsetError();
        if (!m_file.resize(before))
            m_tornTail = true;
        return false;
    }
    m_tornTail = false;
    return true;
}

std::unique_ptr<CMessage> CMsgHistory::readPrevious()
{
    if (m_mode != ModeRead && m_mode != ModeReadWrite)
        return nullptr;
    const char *data = m_buffer.constData();
    while (m_cursor > 0) {
        const qsizetype end = m_cursor;
        qsizetype p = end - 1;
        while (p > 0 && data[p] != '\n')
            --p;
        m_cursor = p;
        std::unique_ptr<CMessage> message = parseLine(QByteArray::fromRawData(data + p, end - p));
        const int year = message->time.date().year();
        if (message->time.isValid() && year > 1970 && year <= 3000 && !message->text.isEmpty())
            return message;
    }
    return nullptr;
}

QString CMsgHistory::decodeField(QByteArrayView field, bool utf8Line) const
{
    // Code page 1251 agrees with ASCII below 0x80, and most fields are ASCII.
    if (isAscii(field.data(), field.size()))
        return QString::fromLatin1(field.data(), field.size());
    // Earlier UTF-8 lines kept their heads in the code page, whose text is
    // seldom valid UTF-8.
    if (utf8Line && field.isValidUtf8())
        return QString::fromUtf8(field);
    return m_decoder.decode(field);
}

std::unique_ptr<CMessage> CMsgHistory::parseLine(const QByteArray &line) const
{
    auto m = std::make_unique<CMessage>();
    FieldReader fields(line);
    const QByteArrayView date = fields.next();
    const QByteArrayView type = fields.next();
    const QByteArrayView direction = fields.next();
    // The flags are ASCII; a byte above 0x7f decodes to no flag letter or
    // hex digit, so they are read from the bytes.
    const QByteArrayView flags = fields.next();
    const char textFlag = flags.size() > 0 ? flags.at(0) : '\0';
    int mask = 0;
    if (flags.size() > 1 && flags.at(1) != '-')
        mask = hexDigitValue(QLatin1Char(flags.at(1)));
    const bool utf8Line = textFlag == Utf8TextFlag;
    if (mask & 1)
        m->subject = unescapeHistoryText(decodeField(fields.next(), utf8Line));
    if (mask & 2) {
        m->url = unescapeHistoryText(decodeField(fields.next(), utf8Line));
        m->urlDesc = unescapeHistoryText(decodeField(fields.next(), utf8Line));
    }
    const QByteArrayView text = fields.rest();

    m->time = m_offsets->parse(date);
    bool ok = false;
    const int typeValue = QByteArray::fromRawData(type.data(), type.size()).toInt(&ok);
    // A number of no kind the client knows reads as no kind, like text that
    // is no number: the enumeration cannot hold it.
    const bool known = ok && typeValue >= CMessage::Chat && typeValue <= CMessage::Event;
    m->type = CMessage::Type(known ? typeValue : 0);
    m->outgoing = direction == QByteArrayView("to");
    if (m->outgoing)
        m->to = m_contact;
    else
        m->from = m_contact;
    if (textFlag == NativeTextFlag)
        m->text = unescapeHistoryText(decodeField(text));
    else
        m->text = unescapeHistoryText(QString::fromUtf8(text.data(), text.size()));
    m->marked = flags.size() > 2 && flags.at(2) == 'U';
    m->plainText = flags.size() > 3 && flags.at(3) == PlainTextFlag;
    m->delayed = true;
    m->nickColor = 0;
    return m;
}
