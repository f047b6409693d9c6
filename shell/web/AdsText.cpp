/*
 * Finds values by plain byte search with no parsed table, so each lookup scans the text again and
 * the first match from the start position wins.
 */
#include "shell/web/AdsText.h"

#include <limits>

qsizetype FindAdsKey(const QByteArray &text, const QByteArray &key, qsizetype from)
{
    if (text.isEmpty())
        return -1;
    // The closing '~' keeps "Port" from matching "~~Portal~"; for "~~Port~5222" the marker is 7
    // bytes long and the result is 7.
    const QByteArray marker = "~~" + key + '~';
    const qsizetype at = text.indexOf(marker, qMax<qsizetype>(from, 0));
    return at < 0 ? -1 : at + marker.size();
}

QByteArray GetAdsValue(const QByteArray &text, const QByteArray &key, qsizetype from)
{
    const qsizetype start = FindAdsKey(text, key, from);
    if (start < 0)
        return QByteArray();
    const qsizetype end = text.indexOf('\n', start);
    // A length of -1 makes mid() run to the end, for a last line without a line feed.
    return text.mid(start, end < 0 ? -1 : end - start);
}

int leadingNumber(const QByteArray &value)
{
    qsizetype i = 0;
    while (i < value.size() && (value.at(i) == ' ' || (value.at(i) >= '\t' && value.at(i) <= '\r')))
        ++i;
    bool negative = false;
    if (i < value.size() && (value.at(i) == '+' || value.at(i) == '-')) {
        negative = value.at(i) == '-';
        ++i;
    }
    qint64 number = 0;
    for (; i < value.size() && value.at(i) >= '0' && value.at(i) <= '9'; ++i) {
        number = number * 10 + (value.at(i) - '0');
        // Clamped before the next digit multiplies it, so the 64-bit sum cannot overflow.
        if (number > std::numeric_limits<int>::max()) {
            number = std::numeric_limits<int>::max();
            break;
        }
    }
    return int(negative ? -number : number);
}
