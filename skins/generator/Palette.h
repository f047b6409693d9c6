#pragma once

#include <QColor>

// The one palette of the default skin: a dark navy frame (title bar and side
// rail), white content, one blue accent and the five presence colours.
namespace Palette
{

inline const QColor frame { 0x1f, 0x2a, 0x44 };
inline const QColor frameRaised { 0x2c, 0x3a, 0x5c };
inline const QColor frameText { 0xf3, 0xf6, 0xfb };
inline const QColor content { 0xff, 0xff, 0xff };
inline const QColor surface { 0xf3, 0xf5, 0xf9 }; // quiet fills on white
inline const QColor separator { 0xe3, 0xe7, 0xee };
inline const QColor border { 0xcf, 0xd6, 0xe1 };
inline const QColor text { 0x1e, 0x25, 0x33 };
inline const QColor muted { 0x6b, 0x76, 0x89 };
inline const QColor faint { 0xb4, 0xbc, 0xc8 };
inline const QColor accent { 0x3d, 0x7b, 0xf4 };
inline const QColor accentHover { 0x5a, 0x90, 0xf7 };
inline const QColor accentPressed { 0x2b, 0x60, 0xd0 };
inline const QColor accentSoft { 0xe5, 0xee, 0xfe };
inline const QColor accentSoftPressed { 0xcc, 0xdc, 0xfc };
inline const QColor danger { 0xe0, 0x43, 0x48 };

inline const QColor online { 0x2e, 0xb8, 0x5c };
inline const QColor away { 0xf5, 0xb0, 0x14 };
inline const QColor extendedAway { 0xee, 0x76, 0x28 };
inline const QColor busy { 0xe0, 0x43, 0x48 };
inline const QColor offline { 0x9a, 0xa3, 0xb2 };

inline const QColor gold { 0xf6, 0xb9, 0x1c };
inline const QColor goldDark { 0xc9, 0x8a, 0x04 };

} // namespace Palette
