#include "platform/WindowSystem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace {
Platform::WindowFlasher &flasher()
{
    static Platform::WindowFlasher fn;
    return fn;
}
} // namespace

namespace Platform {

void flashWindow(QWidget *window, bool invert)
{
    if (flasher()) {
        flasher()(window, invert);
        return;
    }
    // The urgency hint stays until the user activates the window, so there
    // is nothing to undo when the flashing is switched off.
    if (window && invert)
        QApplication::alert(window->window(), 0);
}

void setWindowFlasher(WindowFlasher fn)
{
    flasher() = std::move(fn);
}

bool windowSystemPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace Platform
