#pragma once

#include <QChar>
#include <QString>

// Whether a character is a bidi embedding, override or isolate control
// (U+202A..U+202E, U+2066..U+2069): in a peer's text one of them could
// reverse the order of what is shown around it.
bool isBidiControl(QChar c);
// The text without those controls. Plain marks (LRM, RLM) stay: they move
// no neighbouring text.
QString withoutBidiControls(const QString &text);
// The same controls and also the plain marks (LRM, RLM, ALM): names that
// must read as they stand (file names, native IDs) take none of them.
bool isDirectionControl(char32_t c);
bool containsDirectionControl(const QString &text);
