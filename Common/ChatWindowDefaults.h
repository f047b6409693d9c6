#pragma once

#include <QSize>
#include <QString>

// The chat window's own defaults; the preferences start from the same values.
namespace ChatWindowDefaults
{
constexpr QSize defaultSize { 380, 420 };
constexpr int defaultColor = 0;
constexpr int defaultFontSize = 9;
inline QString defaultFontName()
{
    return QStringLiteral("Tahoma");
}
} // namespace ChatWindowDefaults
