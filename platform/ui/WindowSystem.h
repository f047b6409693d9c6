#pragma once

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
// the keyboard from the window the user types in. A window shown before
// is only brought back on screen, not raised.
void showWithoutActivating(QWidget *window);

// True where a window cannot place itself on the screen (Wayland): a
// frameless window then asks the window system to move or resize it.
bool windowSystemPlacesWindows();

} // namespace Platform

// Shows, raises and activates the window; null is ignored.
void raiseWindow(QWidget *window);
