#pragma once

#include <QtGlobal>
#include <qnamespace.h>

class QWidget;

// Window styles as the windows of this client pass them: one number of the
// bits below. Each bit maps to a named window flag or widget attribute of
// the toolkit (WindowFlags.cpp holds the one table).
using WFlags = quint32;

namespace WFlag {
enum : WFlags {
    TopLevel = 0x00000001,
    Dialog = 0x00000002,
    Popup = 0x00000004,
    Customize = 0x00000010,
    NormalBorder = 0x00000020,
    DialogBorder = 0x00000040,
    Title = 0x00000080,
    SysMenu = 0x00000100,
    Minimize = 0x00000200,
    Maximize = 0x00000400,
    Tool = 0x00000800,
    StaysOnTop = 0x00001000,
    NoBorder = 0x00002000,
    ContextHelp = 0x00004000,
    DestructiveClose = 0x00010000,
    ResizeNoErase = 0x00100000,
    StaticContents = 0x00400000,
    RepaintNoErase = 0x00800000,
    ShowModal = 0x04000000,
    NoMousePropagation = 0x08000000,
    SubWindow = 0x10000000,
};
}

// The window flags for the bits (bits without a window flag give none).
Qt::WindowFlags toWindowFlags(WFlags flags);
// Sets the flags on the widget and turns on the attributes its bits name
// (destructive close, static contents, ...). For a widget that is not a
// window only the attributes apply.
void applyWFlags(QWidget *widget, WFlags flags);
