/*
 * Turns text into four hex digits per UTF-16 unit and back, XORing each unit with a repeating key,
 * so decoding needs the same key as encoding.
 */
#include "Common/StoredPassword.h"

namespace
{

// Any character that is not a hex digit counts as 0; only the low 8 bits of
// the code unit are looked at.
int hexValue(QChar c)
{
    const int b = c.unicode() & 0xFF;
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return 0;
}

} // namespace

QString encodeStoredPassword(const QString &plain, const QString &key)
{
    // An empty key leaves the text as it is; the modulo below would otherwise divide by zero.
    if (key.isEmpty())
        return plain;
    QString result;
    result.reserve(plain.size() * 4);
    for (int i = 0; i < plain.size(); ++i) {
        const ushort value = plain.at(i).unicode() ^ key.at(i % key.size()).unicode();
        // Padding keeps each group four digits wide, as decoding expects: "a" (0x61) with key "k"
        // (0x6b) gives "000a".
        result += QString::number(value, 16).rightJustified(4, QLatin1Char('0'));
    }
    return result;
}

QString decodeStoredPassword(const QString &encoded, const QString &key)
{
    if (key.isEmpty())
        return encoded;
    QString result;
    // Rounds down, so one to three leftover characters at the end are ignored.
    const int groups = int(encoded.size() / 4);
    result.reserve(groups);
    for (int g = 0; g < groups; ++g) {
        const int at = g * 4;
        const int value = hexValue(encoded.at(at)) * 4096 + hexValue(encoded.at(at + 1)) * 256
            + hexValue(encoded.at(at + 2)) * 16 + hexValue(encoded.at(at + 3));
        result += QChar(ushort(value ^ key.at(g % key.size()).unicode()));
    }
    return result;
}
