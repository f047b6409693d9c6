#include "transports/CMSNCommand.h"

#include <QList>

#include "transports/MD5.h"

namespace
{

const QByteArray LineEnd("\r\n");
const QByteArray WordSeparator(" ");

// The MSG payload's header; the text follows it.
const QByteArray MessageHeader("Content-Type: text/plain; charset=UTF-8\r\nMIME-Version: 1.0\r\n\r\n");

// Pieces between separators; two adjacent separators give an empty piece,
// but a text ending in a separator has no empty last piece.
QList<QByteArray> split(const QByteArray &text, const QByteArray &separator)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            break;
        pieces.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    if (from < text.size())
        pieces.append(text.mid(from));
    return pieces;
}

// Piece n of the text as split gives it, found without copying the text:
// a command's words are read one at a time, and a MSG carries its payload.
bool piece(QByteArrayView text, QByteArrayView separator, int n, QByteArrayView &out)
{
    if (n < 0)
        return false;
    qsizetype from = 0;
    for (int i = 0;; ++i) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0) {
            if (i != n || from >= text.size())
                return false;
            out = text.sliced(from);
            return true;
        }
        if (i == n) {
            out = text.sliced(from, at - from);
            return true;
        }
        from = at + separator.size();
    }
}

} // namespace

const QString CMSNCommand::MaskedWord = QStringLiteral("********");

CMSNCommand::CMSNCommand(const QByteArray &received)
{
    const qsizetype nul = received.indexOf('\0');
    m_strLine = nul < 0 ? received : received.left(nul);
}

quint32 CMSNCommand::GetCode() const
{
    if (m_strLine.size() < 4)
        return NoCommand;
    return quint32(uchar(m_strLine.at(0))) << 24 | quint32(uchar(m_strLine.at(1))) << 16
        | quint32(uchar(m_strLine.at(2))) << 8 | quint32(uchar(m_strLine.at(3)));
}

bool CMSNCommand::GetLine(int n, QString &out) const
{
    QByteArrayView line;
    if (!piece(m_strLine, LineEnd, n, line))
        return false;
    out = QString::fromLatin1(line);
    return true;
}

bool CMSNCommand::GetToken(int n, int i, QString &out) const
{
    QByteArrayView line;
    QByteArrayView word;
    if (!piece(m_strLine, LineEnd, n, line) || !piece(line, WordSeparator, i, word))
        return false;
    out = QString::fromLatin1(word);
    return true;
}

void CMSNCommand::addWord(const QByteArray &word)
{
    if (!m_strLine.isEmpty() && !m_strLine.endsWith(LineEnd))
        m_strLine += ' ';
    m_strLine += word;
}

void CMSNCommand::Build(MSNCMD kind, int id, const QString &a, const QString &b, const QString &c)
{
    const QByteArray number = QByteArray::number(id);
    switch (kind) {
    case VER:
        addWord("VER");
        addWord(number);
        addWord("MSNP2");
        break;
    case INF:
        addWord("INF");
        addWord(number);
        break;
    case USR_MD5_I:
    case USR_MD5_S:
        addWord("USR");
        addWord(number);
        addWord("MD5");
        addWord(kind == USR_MD5_I ? "I" : "S");
        addWord(kind == USR_MD5_I ? a.toLatin1() : md5Hex(a.toLatin1()));
        break;
    case SYN:
        addWord("SYN");
        addWord(number);
        addWord("0");
        break;
    case CHG:
        addWord("CHG");
        addWord(number);
        addWord(a);
        break;
    case XFR:
        addWord("XFR");
        addWord(number);
        addWord(a);
        break;
    case USR_SB:
        addWord("USR");
        addWord(number);
        addWord(a);
        addWord(b);
        break;
    case CAL:
        addWord("CAL");
        addWord(number);
        addWord(a);
        break;
    case ANS:
        // Handed over as login, session id, cookie; the line wants the
        // cookie before the session id.
        addWord("ANS");
        addWord(number);
        addWord(a);
        addWord(c);
        addWord(b);
        break;
    case MSG: {
        const QByteArray payload = MessageHeader + a.toUtf8();
        addWord("MSG");
        addWord(number);
        addWord("N");
        addWord(QByteArray::number(payload.size()));
        m_strLine += LineEnd;
        m_strLine += payload;
        break;
    }
    case ADD:
        addWord("ADD");
        addWord(number);
        addWord(a);
        addWord(b);
        addWord(c);
        break;
    case REM:
        addWord("REM");
        addWord(number);
        addWord(a);
        addWord(b);
        break;
    case OUT:
        addWord("OUT");
        break;
    }
    // Not counted in a MSG length: it follows the payload.
    m_strLine += LineEnd;
}

QString CMSNCommand::logText() const
{
    // Every command is logged; most carry no secret and show as they are.
    const quint32 kind = GetCode();
    if (kind != code("USR ") && kind != code("XFR ") && kind != code("RNG ") && kind != code("ANS "))
        return QString::fromLatin1(m_strLine);

    const qsizetype end = m_strLine.indexOf(LineEnd);
    const QByteArray line = end < 0 ? m_strLine : m_strLine.left(end);
    QList<QByteArray> words = split(line, WordSeparator);
    auto word = [&words](int i) { return i < words.size() ? words.at(i) : QByteArray(); };

    // Which word holds the login answer or a cookie, in either direction.
    int secret = -1;
    switch (kind) {
    case code("USR "):
        if (word(2) == "MD5")
            secret = word(3) == "S" ? 4 : -1;
        else if (word(2) != "OK")
            secret = 3; // USR id login cookie
        break;
    case code("XFR "):
        secret = word(2) == "SB" ? 5 : -1;
        break;
    case code("RNG "):
        secret = 4;
        break;
    case code("ANS "):
        secret = 3; // ANS id login cookie session-id
        break;
    default:
        break;
    }
    if (secret < 0 || secret >= words.size())
        return QString::fromLatin1(m_strLine);
    words[secret] = MaskedWord.toLatin1();
    return QString::fromLatin1(words.join(' ') + m_strLine.mid(line.size()));
}

QByteArray CMSNCommand::md5Hex(const QByteArray &bytes)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char *>(bytes.constData()), unsigned(bytes.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    return QByteArray(reinterpret_cast<const char *>(digest), 16).toHex();
}
