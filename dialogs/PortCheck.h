#pragma once

#include <QString>

class QWidget;

// The port fields of the settings pages store the leading number of their
// text (blanks skipped, an optional sign, digits up to the first other
// character). This reads that number without wrapping, so a long run of
// digits can never pass for a small port; beyond the 32-bit range it
// stays at the bound it passed.
qint64 leadingPortNumber(const QString &text);
constexpr qint64 HighestPort = 65535;

// The warning a page gives when it refuses its port.
void refusePort(QWidget *parent, const QString &caption);
