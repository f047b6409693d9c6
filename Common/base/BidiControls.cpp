/*
 * Screens text for invisible characters that steer writing direction. The narrow test drives
 * removal, while the wider one, which adds the plain marks, only reports.
 */
#include "Common/base/BidiControls.h"

#include <algorithm>

bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString withoutBidiControls(const QString &text)
{
    // Text without such controls comes back sharing its data, so nothing is copied.
    if (std::none_of(text.cbegin(), text.cend(), isBidiControl))
        return text;
    QString out = text;
    out.removeIf(isBidiControl);
    return out;
}

bool isDirectionControl(char32_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

bool containsDirectionControl(const QString &text)
{
    // Every one of them lies in the Basic Multilingual Plane.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isDirectionControl(c.unicode()); });
}
