#include "dialogs/ContactListImport.h"

#include "Common/base/BidiControls.h"
#include "Common/NativeIdNode.h"
#include "Common/TokenScanner.h"
#include "dialogs/OutsideXml.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace ContactListImport
{
namespace
{

// Calls take with every line piece of the text in order, each cut at its
// first zero byte (a line read as a C string); take returns false to stop.
void forEachLinePiece(const QByteArray &bytes, const std::function<bool(const QByteArray &)> &take)
{
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        for (qsizetype at = from; at < end; at += LinePiece) {
            QByteArray piece = bytes.mid(at, qMin<qsizetype>(LinePiece, end - at));
            const qsizetype zero = piece.indexOf('\0');
            if (zero >= 0)
                piece.truncate(zero);
            if (!take(piece))
                return;
        }
        from = end + 1;
    }
}

bool isAcceptableId(const QString &id)
{
    // Tags; an "&" is a character of ordinary addresses.
    static const QString markup = QStringLiteral("<>");
    return std::none_of(id.begin(), id.end(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || markup.contains(c)
            || isDirectionControl(c.unicode());
    });
}

// The contacts of one list, and how many of its entries were left out.
class Collector
{
public:
    explicit Collector(int *skipped)
        : m_skipped(skipped)
    {
        if (m_skipped)
            *m_skipped = 0;
    }
    // The native ID at the network's transport.
    void add(const QString &id, const QString &network, const QString &nick)
    {
        if (found.size() >= MaxContacts || !isAcceptableId(id)) {
            if (m_skipped)
                ++*m_skipped;
            return;
        }
        found.append(CAddUserInfo { NativeIdNode::fromId(id) + QLatin1Char('@') + network, nick, QString() });
    }

    QList<CAddUserInfo> found;

private:
    int *m_skipped;
};

// The tokens of one line as the skin lexer reads them, strings without their
// quotes; a token followed by one that begins with "-" or "." takes that one
// and the next along, so first.last and first-last come out whole.
QList<QByteArray> lineTokens(const QByteArray &line)
{
    QList<QByteArray> raw;
    const char *pos = line.constData();
    const char *const end = pos + line.size();
    while (pos && pos < end) {
        const char *start = nullptr;
        int length = 0;
        int kind = TokenNone;
        const char *after = scanToken(pos, int(end - pos), &start, &length, &kind, TokenStripQuotes);
        if (!start)
            break;
        raw.append(QByteArray(start, length));
        pos = after;
    }
    QList<QByteArray> joined;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray token = raw.at(i);
        if (i + 1 < raw.size() && (raw.at(i + 1).startsWith('-') || raw.at(i + 1).startsWith('.'))) {
            token += raw.at(i + 1);
            if (i + 2 < raw.size())
                token += raw.at(i + 2);
            i += 2;
        }
        joined.append(token);
    }
    return joined;
}

} // namespace

QList<CAddUserInfo> readIcqList(const QByteArray &bytes, int *skipped)
{
    Collector list(skipped);
    forEachLinePiece(bytes, [&list](const QByteArray &line) {
        const qsizetype first = line.indexOf(';');
        const qsizetype second = first < 0 ? -1 : line.indexOf(';', first + 1);
        const qsizetype third = second < 0 ? -1 : line.indexOf(';', second + 1);
        if (third < 0)
            return true;
        const QString uin = QString::fromLatin1(line.mid(first + 1, second - first - 1));
        // A line without a number would add the network itself.
        if (!uin.isEmpty())
            list.add(
                uin, QStringLiteral("icq"), QString::fromLatin1(line.mid(second + 1, third - second - 1)));
        return true;
    });
    return list.found;
}

QList<CAddUserInfo> readAimList(const QByteArray &bytes, int *skipped)
{
    Collector list(skipped);
    bool inList = false;
    int depth = 0;
    const auto name = [&list](const QByteArray &token) {
        const QString screenName = QString::fromLatin1(token);
        list.add(screenName, QStringLiteral("aol"), screenName);
    };
    forEachLinePiece(bytes, [&](const QByteArray &line) {
        const QList<QByteArray> tokens = lineTokens(line);
        if (tokens.isEmpty())
            return true;
        if (!inList) {
            // The rest of the "list" line, its brace included, is not read.
            inList = tokens.first() == "list";
            return true;
        }
        const int lineDepth = depth;
        const QByteArray &first = tokens.first();
        if (first == "}") {
            if (depth == 0)
                return false; // the list's own closing brace
            --depth;
        } else if (first == "{") {
            ++depth;
        } else if (!first.isEmpty() && lineDepth == 1) {
            name(first);
        }
        for (qsizetype i = 1; i < tokens.size(); ++i) {
            const QByteArray &token = tokens.at(i);
            if (token == "{")
                ++depth;
            else if (token == "}")
                --depth;
            else if (!token.isEmpty() && depth == 0)
                name(token);
        }
        return true;
    });
    return list.found;
}

QList<CAddUserInfo> readMsnList(const QByteArray &bytes, int *skipped)
{
    Collector list(skipped);
    QDomDocument document;
    if (!OutsideXml::parse(bytes, document))
        return list.found;
    const QDomElement service = document.documentElement().firstChildElement(QStringLiteral("service"));
    if (service.firstChildElement(QStringLiteral("contactlist")).isNull())
        return list.found;
    const QDomNodeList contacts = service.elementsByTagName(QStringLiteral("contact"));
    for (int i = 0; i < contacts.count(); ++i) {
        const QString address = contacts.item(i).toElement().text();
        if (address.isEmpty())
            continue;
        // The MSN transport writes an address's "@" as "%".
        QString user = address;
        user.replace(QLatin1Char('@'), QLatin1Char('%'));
        list.add(user, QStringLiteral("msn"), address);
    }
    return list.found;
}

QList<CAddUserInfo> readFile(const QString &path, int *skipped)
{
    if (skipped)
        *skipped = 0;
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    QList<CAddUserInfo> (*reader)(const QByteArray &, int *) = nullptr;
    if (extension == QLatin1String("clb"))
        reader = readIcqList;
    else if (extension == QLatin1String("blt"))
        reader = readAimList;
    else if (extension == QLatin1String("ctt"))
        reader = readMsnList;
    if (!reader || info.size() > MaxFileSize)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The size is checked again on the bytes: the file may have grown.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return {};
    return reader(bytes, skipped);
}

} // namespace ContactListImport
