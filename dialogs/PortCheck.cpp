/*
 * Reads a port field's text as a bounded number and shows the warning for a refused port; the
 * range check itself is left to the caller.
 */
#include "dialogs/PortCheck.h"

#include "skin/Dialogs.h"

namespace
{

constexpr qint64 Bound = qint64(1) << 32;

} // namespace

qint64 leadingPortNumber(const QString &text)
{
    // The same characters the pages store: the text's Latin-1 form.
    const QByteArray latin = text.toLatin1();
    int i = 0;
    while (i < latin.size() && (latin.at(i) == ' ' || (latin.at(i) >= 9 && latin.at(i) <= 13)))
        ++i;
    bool negative = false;
    if (i < latin.size() && (latin.at(i) == '+' || latin.at(i) == '-')) {
        negative = latin.at(i) == '-';
        ++i;
    }
    // Stays 0 when no digit follows, so an empty text or "abc" reads as 0, below the lowest port.
    qint64 value = 0;
    // Clamping after each digit keeps the next multiplication well inside 64 bits: 70000 stays
    // 70000, while 99999999999 ends at 4294967296.
    for (; i < latin.size() && latin.at(i) >= '0' && latin.at(i) <= '9'; ++i)
        value = qMin(Bound, value * 10 + (latin.at(i) - '0'));
    return negative ? -value : value;
}

void refusePort(QWidget *parent, const QString &caption)
{
    Dialogs::warning(parent, caption, QStringLiteral("The port must be a number from 1 to 65535."));
}
