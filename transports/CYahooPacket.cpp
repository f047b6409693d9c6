/*
 * Converts Yahoo messenger packets between bytes and a list of numbered fields, and prints them
 * for logs. A packet is a fixed header followed by key and value pairs, each part closed by a
 * two-byte separator. To send, fields are added in order and Serialize writes them; to receive,
 * Parse fills the header values and the same list, which GetField then searches. BodyLength must
 * count exactly what Serialize writes, since its result goes into the header and Parse rejects a
 * packet whose size differs.
 */
#include "transports/CYahooPacket.h"

#include <QtEndian>
#include <climits>

namespace
{

// These two bytes never occur in valid UTF-8, so UTF-8 text in a value cannot be mistaken for a
// separator.
const char Separator[] = "\xc0\x80";

// A value goes on the wire as a C string would: up to its first NUL.
QByteArray wireValue(const QByteArray &value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.left(nul);
}

// Both the service and the key must match: Dump prints stars for these values and shows the same
// keys of other services as they are.
bool isMaskedField(int service, int key)
{
    return service == YahooServiceAuthResp && (key == 6 || key == 96);
}

} // namespace

CYahooPacket::CYahooPacket(int service, int status, int sessionId)
    : m_nService(service)
    , m_nStatus(status)
    , m_nSessionId(sessionId)
{
}

// Keeps the order of the calls and allows repeated keys. The value is stored whole; a NUL in it
// cuts it only when it is measured, written or dumped.
void CYahooPacket::AddField(int key, const QByteArray &value)
{
    m_lstFields.append({ key, value });
}

// Gives the first field with the key, so later repeats are not reachable here. A field that is
// present but empty gives an empty array, unlike the nullopt for a missing one.
std::optional<QByteArray> CYahooPacket::GetField(int key) const
{
    for (const auto &field : m_lstFields) {
        if (field.first == key)
            return field.second;
    }
    return std::nullopt;
}

int CYahooPacket::BodyLength() const
{
    qint64 length = 0;
    // The 4 is the two separators. Key 5 with value "bob" takes 1 + 3 + 4 = 8 bytes.
    for (const auto &field : m_lstFields)
        length += QByteArray::number(field.first).size() + wireValue(field.second).size() + 4;
    // Clamped rather than wrapped, so an enormous body cannot turn negative and pass the limit in
    // Serialize.
    return int(qMin<qint64>(length, INT_MAX));
}

QByteArray CYahooPacket::Serialize() const
{
    const int bodyLength = BodyLength();
    // The header has only 16 bits for the length, so a body over the limit gives an empty array,
    // which the caller must check for.
    if (bodyLength > MaxBodyLength)
        return QByteArray();
    QByteArray bytes(HeaderSize, '\0');
    char *header = bytes.data();
    memcpy(header, "YMSG\x09\x00\x00\x00", 8);
    // Numbers are big-endian: the length at offset 8, the service at 10, the status at 12 and the
    // session ID at 16. A body of 8 bytes writes 00 08.
    qToBigEndian<quint16>(quint16(bodyLength), header + 8);
    qToBigEndian<quint16>(quint16(m_nService), header + 10);
    qToBigEndian<quint32>(quint32(m_nStatus), header + 12);
    qToBigEndian<quint32>(quint32(m_nSessionId), header + 16);
    // May move the data, so header must not be used from here on.
    bytes.reserve(HeaderSize + bodyLength);
    for (const auto &field : m_lstFields) {
        bytes += QByteArray::number(field.first);
        bytes += Separator;
        bytes += wireValue(field.second);
        bytes += Separator;
    }
    return bytes;
}

bool CYahooPacket::Parse(const QByteArray &bytes, bool headerOnly)
{
    // Cleared first, so a failed parse leaves no fields of an earlier packet. The service, status
    // and session ID may already be overwritten when it fails.
    m_lstFields.clear();
    if (bytes.size() < HeaderSize)
        return false;
    const char *header = bytes.constData();
    m_nService = qFromBigEndian<quint16>(header + 10);
    m_nStatus = int(qFromBigEndian<quint32>(header + 12));
    m_nSessionId = int(qFromBigEndian<quint32>(header + 16));
    // Lets a caller read the header before the body has arrived, so the body length is not checked
    // on this path.
    if (headerOnly)
        return true;
    const int bodyLength = qFromBigEndian<quint16>(header + 8);
    if (bytes.size() != HeaderSize + bodyLength)
        return false;

    const QByteArrayView body = QByteArrayView(bytes).sliced(HeaderSize);
    // Collected apart from the member, so a body that breaks off halfway leaves no partial field
    // list.
    QList<QPair<int, QByteArray>> fields;
    // For "5", separator, "bob", separator: the key ends at 1, the value runs from 3 to 6, and the
    // next field starts at 8, the end of the body. An empty body is accepted with no fields.
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype keyEnd = body.indexOf(QByteArrayView(Separator, 2), at);
        if (keyEnd < 0)
            return false;
        const qsizetype valueStart = keyEnd + 2;
        const qsizetype valueEnd = body.indexOf(QByteArrayView(Separator, 2), valueStart);
        if (valueEnd < 0)
            return false;
        fields.append({ yahooNumber(body.sliced(at, keyEnd - at).toByteArray()),
            body.sliced(valueStart, valueEnd - valueStart).toByteArray() });
        at = valueEnd + 2;
    }
    m_lstFields = std::move(fields);
    return true;
}

QString CYahooPacket::Dump() const
{
    QString text = QString::asprintf("Service:%04X(", unsigned(m_nService)) + yahooServiceName(m_nService)
        + QString::asprintf("); Status:%08X; ID:%08X;\n{\n", unsigned(m_nStatus), unsigned(m_nSessionId));
    for (const auto &field : m_lstFields) {
        const QString value = isMaskedField(m_nService, field.first)
            ? QStringLiteral("********")
            : QString::fromLatin1(wireValue(field.second));
        // The value is inserted last, so a "%1" inside it is printed and not replaced.
        text += QStringLiteral("Key = %1; Value = \"%2\"\n").arg(field.first).arg(value);
    }
    return text + QStringLiteral("}\n");
}

QString yahooServiceName(int service)
{
    static const struct {
        int service;
        const char *name;
    } names[] = {
        { 0, "YAHOO_SERVICE_UNKNOWN" },
        { 1, "YAHOO_SERVICE_LOGON" },
        { 2, "YAHOO_SERVICE_LOGOFF" },
        { 3, "YAHOO_SERVICE_ISAWAY" },
        { 4, "YAHOO_SERVICE_ISBACK" },
        { 5, "YAHOO_SERVICE_IDLE" },
        { 6, "YAHOO_SERVICE_MESSAGE" },
        { 7, "YAHOO_SERVICE_IDACT" },
        { 8, "YAHOO_SERVICE_IDDEACT" },
        { 9, "YAHOO_SERVICE_MAILSTAT" },
        { 10, "YAHOO_SERVICE_USERSTAT" },
        { 11, "YAHOO_SERVICE_NEWMAIL" },
        { 12, "YAHOO_SERVICE_CHATINVITE" },
        { 13, "YAHOO_SERVICE_CALENDAR" },
        { 14, "YAHOO_SERVICE_NEWPERSONALMAIL" },
        { 15, "YAHOO_SERVICE_NEWCONTACT" },
        { 16, "YAHOO_SERVICE_ADDIDENT" },
        { 17, "YAHOO_SERVICE_ADDIGNORE" },
        { 18, "YAHOO_SERVICE_PING" },
        { 19, "YAHOO_SERVICE_GROUPRENAME" },
        { 20, "YAHOO_SERVICE_SYSMESSAGE" },
        { 22, "YAHOO_SERVICE_PASSTHROUGH2" },
        { 24, "YAHOO_SERVICE_CONFINVITE" },
        { 25, "YAHOO_SERVICE_CONFLOGON" },
        { 26, "YAHOO_SERVICE_CONFDECLINE" },
        { 27, "YAHOO_SERVICE_CONFLOGOFF" },
        { 28, "YAHOO_SERVICE_CONFADDINVITE" },
        { 29, "YAHOO_SERVICE_CONFMSG" },
        { 30, "YAHOO_SERVICE_CHATLOGON" },
        { 31, "YAHOO_SERVICE_CHATLOGOFF" },
        { 32, "YAHOO_SERVICE_CHATMSG" },
        { 40, "YAHOO_SERVICE_GAMELOGON" },
        { 41, "YAHOO_SERVICE_GAMELOGOFF" },
        { 42, "YAHOO_SERVICE_GAMEMSG" },
        { 70, "YAHOO_SERVICE_FILETRANSFER" },
        { 75, "YAHOO_SERVICE_NOTIFY" },
        { 84, "YAHOO_SERVICE_AUTHRESP" },
        { 85, "YAHOO_SERVICE_LIST" },
        { 87, "YAHOO_SERVICE_AUTH" },
        { 131, "YAHOO_SERVICE_ADDBUDDY" },
        { 132, "YAHOO_SERVICE_REMBUDDY" },
    };
    for (const auto &entry : names) {
        if (entry.service == service)
            return QString::fromLatin1(entry.name);
    }
    // Numbers not in the table, such as 21, give a null string, and Dump then prints empty
    // parentheses.
    return QString();
}

QString yahooAwayName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Be Right Back");
    case 2:
        return QStringLiteral("Busy");
    case 3:
        return QStringLiteral("Not At Home");
    case 4:
        return QStringLiteral("Not At Desk");
    case 5:
        return QStringLiteral("Not In Office");
    case 6:
        return QStringLiteral("On Phone");
    case 7:
        return QStringLiteral("On Vacation");
    case 8:
        return QStringLiteral("Out To Lunch");
    case 9:
        return QStringLiteral("Stepped Out");
    case 12:
        return QStringLiteral("Invisible");
    // Also covers 0 and the gaps 10 and 11.
    default:
        return QStringLiteral("Online");
    }
}

// Reads leading digits and stops at the first other character: "12ab" gives 12, while "-5" and
// empty text give 0.
int yahooNumber(const QByteArray &text)
{
    qint64 number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        // Checked after every digit, so the 64-bit product cannot overflow. "2147483648" is one
        // above INT_MAX and gives 0.
        if (number > INT_MAX)
            return 0;
    }
    return int(number);
}
