#pragma once

#include <QByteArray>

// The key-value text shared by co-brand.ini and the banner service's reply:
// lines of "~~" key "~" value. Keys are found anywhere in the text
// (case-sensitive), so their order and any other content do not matter.

// The position just after the first "~~" key "~" at or after from; -1 when
// there is none or the text is empty.
qsizetype FindAdsKey(const QByteArray &text, const QByteArray &key, qsizetype from = 0);
// The bytes after the key up to, not including, the next line feed or the
// end of the text; a carriage return before the line feed stays in the
// value. Empty when the key is missing.
QByteArray GetAdsValue(const QByteArray &text, const QByteArray &key, qsizetype from = 0);

// The value's leading decimal number, after blanks and an optional sign, as
// C's atoi reads it (saturated instead of overflowing); 0 when there is none.
int leadingNumber(const QByteArray &value);
