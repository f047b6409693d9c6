#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>

class QWidget;

// What the window system does for windows that draw their own frame.
namespace Platform
{

// Draws the user's attention to a window that is not the active one (its
// taskbar entry flashes) while invert is true; false lets the entry return
// to normal. The window system ends the attention itself when the window is
// activated.
void flashWindow(QWidget *window, bool invert);

// Tests record the calls instead; an empty function restores the system.
using WindowFlasher = std::function<void(QWidget *window, bool invert)>;
void setWindowFlasher(WindowFlasher flasher);

// Shows a window the program opens without being asked (a chat that a
// message opened, a file offer, an invitation, a notice): it does not take
// the keyboard from the window the user types in, nor cover it: it stands
// beside it, or, where there is no room, below it in the stack. A window
// shown before is only brought back on screen, not raised.
void showWithoutActivating(QWidget *window);

// How a window was brought on screen, as tests see it through the observer.
enum class WindowCall {
    ShowQuietly, // shown without taking the keyboard
    Activate, // shown, raised and given the keyboard
    KeepAbove, // the window typed in, raised back above one shown quietly over it
};
using WindowCallObserver = std::function<void(QWidget *window, WindowCall call)>;
// Tests record the calls; the windows are shown all the same. An empty
// function stops the recording.
void setWindowCallObserver(WindowCallObserver observer);

// Where a window of the given frame size goes: cascaded a step down and to
// the right of the window that has the keyboard (from, or a null rectangle
// when none has it: the middle of the area), a further step for every
// window already standing at that corner (taken), and kept whole inside the
// screen area, shrunk to it when larger but never below the window's
// smallest size. A window that would leave the area at the right or bottom
// starts again at the area's top left corner.
QRect cascadedGeometry(const QSize &size, const QSize &smallest, const QRect &from, const QRect &area,
    const QList<QPoint> &taken);

// Where a window of the given frame size goes beside the window that has
// the keyboard (from): on its right where it fits whole inside the area,
// else on its left, level with its top; a further step down for every
// window already standing at that corner (taken). Null when neither side
// holds it whole.
QRect besideGeometry(const QSize &size, const QSize &smallest, const QRect &from, const QRect &area,
    const QList<QPoint> &taken);

// Places a window before it comes on screen: the first time beside the
// window with the keyboard, else by the cascade, on the available area of
// the screen it opens on (unless the program moved it itself before), at
// its layout's size when it was given none, later only pulled back onto
// that screen (the user may have moved it). Every way of showing a window
// below runs it.
void placeWindow(QWidget *window);
// For a window with a place of its own (the main window's saved rectangle):
// only pulled back onto its screen and shrunk to it, never cascaded.
void keepOnScreen(QWidget *window);

// True where a window cannot place itself on the screen (Wayland): a
// frameless window then asks the window system to move or resize it.
bool windowSystemPlacesWindows();

} // namespace Platform

// Shows, raises and activates the window; null is ignored.
void raiseWindow(QWidget *window);
