#include "Common/DirectionControls.h"

#include <algorithm>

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
