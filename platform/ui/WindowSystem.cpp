#include "platform/ui/WindowSystem.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace
{
Platform::WindowFlasher &flasher()
{
    static Platform::WindowFlasher fn;
    return fn;
}
// The window systems without a window manager of their own (offscreen,
// minimal) activate every window they show, whatever it asks for: there the
// window that had the keyboard gets it back at once.
bool activatesEveryWindow()
{
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

class GiveFocusBack : public QObject
{
public:
    GiveFocusBack(QWidget *shown, QWidget *previous)
        : QObject(shown)
        , m_previous(previous)
    {
        shown->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            watched->removeEventFilter(this);
            if (m_previous && m_previous->isVisible())
                m_previous->activateWindow();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_previous;
};

} // namespace

namespace Platform
{

void showWithoutActivating(QWidget *window)
{
    if (!window)
        return;
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    QWidget *previous = QApplication::activeWindow();
    if (window->isVisible() || !previous || previous == window) {
        window->show();
        return;
    }
    if (activatesEveryWindow())
        new GiveFocusBack(window, previous);
    window->show();
}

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

void raiseWindow(QWidget *window)
{
    if (!window)
        return;
    // The user asked for it: it takes the keyboard, also when it was first
    // shown by the program without it.
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window->show();
    window->raise();
    window->activateWindow();
}
