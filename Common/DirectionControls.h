#pragma once

#include <QString>

// The marks, embeddings, overrides and isolates that turn the direction of
// the text around them: "\u202etxt.exe" reads as "exe.txt".
bool isDirectionControl(char32_t c);
bool containsDirectionControl(const QString &text);
