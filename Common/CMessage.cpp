/*
 * Resets text, colour and mark, and compares whole messages; operator== lists its fields by hand,
 * so a new field must be added there.
 */
#include "Common/CMessage.h"

void CMessage::clear()
{
    text = QLatin1String("");
    nickColor = 0;
    marked = false;
}

bool CMessage::operator==(const CMessage &other) const
{
    return to == other.to && from == other.from && text == other.text && subject == other.subject
        && url == other.url && urlDesc == other.urlDesc && type == other.type && time == other.time
        && outgoing == other.outgoing && delayed == other.delayed && nickColor == other.nickColor
        && marked == other.marked && plainText == other.plainText;
}
