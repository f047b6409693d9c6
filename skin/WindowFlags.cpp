#include "skin/WindowFlags.h"

#include <QWidget>

namespace {

struct FlagRow {
    WFlags bit;
    Qt::WindowFlags flags;
    Qt::WidgetAttribute attribute; // Qt::WA_AttributeCount when none
};

constexpr Qt::WidgetAttribute NoAttribute = Qt::WA_AttributeCount;

// Bits that only tuned the old toolkit's painting (the no-erase bits) have
// no counterpart: windows are double-buffered now.
const FlagRow flagTable[] = {
    { WFlag::TopLevel, Qt::Window, NoAttribute },
    { WFlag::Dialog, Qt::Dialog, NoAttribute },
    { WFlag::Popup, Qt::Popup, NoAttribute },
    { WFlag::Customize, Qt::CustomizeWindowHint, NoAttribute },
    { WFlag::NormalBorder, Qt::WindowTitleHint, NoAttribute },
    { WFlag::DialogBorder, Qt::MSWindowsFixedSizeDialogHint, NoAttribute },
    { WFlag::Title, Qt::WindowTitleHint, NoAttribute },
    { WFlag::SysMenu, Qt::WindowSystemMenuHint, NoAttribute },
    { WFlag::Minimize, Qt::WindowMinimizeButtonHint, NoAttribute },
    { WFlag::Maximize, Qt::WindowMaximizeButtonHint, NoAttribute },
    { WFlag::Tool, Qt::Tool, NoAttribute },
    { WFlag::StaysOnTop, Qt::WindowStaysOnTopHint, NoAttribute },
    { WFlag::NoBorder, Qt::FramelessWindowHint, NoAttribute },
    { WFlag::ContextHelp, Qt::WindowContextHelpButtonHint, NoAttribute },
    { WFlag::DestructiveClose, {}, Qt::WA_DeleteOnClose },
    { WFlag::StaticContents, {}, Qt::WA_StaticContents },
    { WFlag::ShowModal, {}, Qt::WA_ShowModal },
    { WFlag::NoMousePropagation, {}, Qt::WA_NoMousePropagation },
    { WFlag::SubWindow, Qt::SubWindow, NoAttribute },
};

} // namespace

Qt::WindowFlags toWindowFlags(WFlags bits)
{
    Qt::WindowFlags flags;
    for (const FlagRow &row : flagTable) {
        if (bits & row.bit)
            flags |= row.flags;
    }
    return flags;
}

void applyWFlags(QWidget *widget, WFlags bits)
{
    const Qt::WindowFlags flags = toWindowFlags(bits);
    if (flags && (widget->isWindow() || (flags & Qt::Window))) {
        // The bits name every hint the window wants, so they replace the
        // toolkit's defaults; the widget keeps its own type when they give none.
        Qt::WindowFlags type = flags & Qt::WindowType_Mask;
        if (!type)
            type = widget->windowType();
        widget->setWindowFlags(type | (flags & ~Qt::WindowType_Mask));
    }
    for (const FlagRow &row : flagTable) {
        if ((bits & row.bit) && row.attribute != NoAttribute)
            widget->setAttribute(row.attribute);
    }
}
