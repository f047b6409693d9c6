#include "platform/ui/WindowSystem.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace
{
Platform::WindowFlasher &flasher()
{
    static Platform::WindowFlasher fn;
    return fn;
}

Platform::WindowCallObserver &callObserver()
{
    static Platform::WindowCallObserver fn;
    return fn;
}

void record(QWidget *window, Platform::WindowCall call)
{
    if (callObserver())
        callObserver()(window, call);
}

// About a title bar's height: each window of a cascade leaves the title of
// the one below it in sight.
constexpr int CascadeStep = 28;
// Marks a window that had its first place, so that showing it again keeps
// where the user left it.
const char *const PlacedProperty = "tlmPlaced";

// The screen a window opens on: that of the window with the keyboard, else
// the one the window belongs to.
QScreen *openingScreen(QWidget *window, QWidget *anchor)
{
    QScreen *screen = nullptr;
    if (anchor)
        screen = QGuiApplication::screenAt(anchor->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

QWidget *keyboardWindow(QWidget *window)
{
    QWidget *active = QApplication::activeWindow();
    return active && active != window && active->isVisible() ? active : nullptr;
}

// The frame a window manager adds, where it is known (after the first
// showing); frameless windows have none.
QMargins frameMargins(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
}

void applyFrame(QWidget *window, const QRect &frame)
{
    const QMargins margins = frameMargins(window);
    const QRect inner = frame.marginsRemoved(margins);
    if (inner.size() != window->size())
        window->resize(inner.size());
    window->move(frame.topLeft());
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

QRect cascadedGeometry(const QSize &size, const QSize &smallest, const QRect &from, const QRect &area,
    const QList<QPoint> &taken)
{
    const QSize fitted = size.boundedTo(area.size()).expandedTo(smallest);
    QRect placed(QPoint(), fitted);
    if (from.isNull())
        placed.moveCenter(area.center());
    else
        placed.moveTopLeft(from.topLeft() + QPoint(CascadeStep, CascadeStep));
    const auto standsThere = [&taken](const QPoint &corner) {
        for (const QPoint &other : taken) {
            if ((other - corner).manhattanLength() < CascadeStep / 2)
                return true;
        }
        return false;
    };
    // Bounded: a screen full of windows takes the last corner tried.
    for (int tries = 0; tries < 64; ++tries) {
        if (placed.right() > area.right() || placed.bottom() > area.bottom())
            placed.moveTopLeft(area.topLeft() + QPoint(CascadeStep, CascadeStep) * (tries % 8));
        if (!standsThere(placed.topLeft()))
            break;
        placed.translate(CascadeStep, CascadeStep);
    }
    // Larger than the area (its smallest size): its top left corner stays
    // in sight, with the title to drag it by.
    placed.moveLeft(qMax(area.left(), qMin(placed.left(), area.right() + 1 - placed.width())));
    placed.moveTop(qMax(area.top(), qMin(placed.top(), area.bottom() + 1 - placed.height())));
    return placed;
}

QRect besideGeometry(const QSize &size, const QSize &smallest, const QRect &from, const QRect &area,
    const QList<QPoint> &taken)
{
    const QSize fitted = size.boundedTo(area.size()).expandedTo(smallest);
    if (from.isNull() || fitted.width() > area.width() || fitted.height() > area.height())
        return QRect();
    QRect placed(QPoint(), fitted);
    if (from.right() + fitted.width() <= area.right())
        placed.moveLeft(from.right() + 1);
    else if (from.left() - fitted.width() >= area.left())
        placed.moveRight(from.left() - 1);
    else
        return QRect();
    const int top = qMax(area.top(), qMin(from.top(), area.bottom() + 1 - fitted.height()));
    placed.moveTop(top);
    const auto standsThere = [&taken](const QPoint &corner) {
        for (const QPoint &other : taken) {
            if ((other - corner).manhattanLength() < CascadeStep / 2)
                return true;
        }
        return false;
    };
    // Down the side, a title bar's height each; past the bottom, from the
    // area's top, a step lower each time round. Bounded: a side full of
    // windows takes the last tried.
    int rounds = 0;
    for (int tries = 0; tries < 64 && standsThere(placed.topLeft()); ++tries) {
        placed.translate(0, CascadeStep);
        if (placed.bottom() > area.bottom())
            placed.moveTop(area.top() + CascadeStep * (rounds++ % 8));
    }
    placed.moveTop(qMin(placed.top(), area.bottom() + 1 - placed.height()));
    return placed;
}

void keepOnScreen(QWidget *window)
{
    if (!window)
        return;
    window->setProperty(PlacedProperty, true);
    if (window->isMaximized() || window->isFullScreen())
        return;
    QScreen *screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = openingScreen(window, nullptr);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.setSize(frame.size().boundedTo(area.size()).expandedTo(window->minimumSize()));
    frame.moveLeft(qMax(area.left(), qMin(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(qMax(area.top(), qMin(frame.top(), area.bottom() + 1 - frame.height())));
    applyFrame(window, frame);
}

void placeWindow(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    if (window->property(PlacedProperty).toBool()) {
        keepOnScreen(window);
        return;
    }
    window->setProperty(PlacedProperty, true);
    // Moved by the program before its first showing (a centred logon
    // screen, a toast sliding in above the taskbar): it has its place.
    if (window->testAttribute(Qt::WA_Moved))
        return;
    // A window given no size takes its layout's size as it comes on
    // screen. Taken now, the cascade fits the real size; taken then, the
    // resize of a window the system has made but not yet framed would put
    // its inner corner where its frame should go, the title bar above it.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    QWidget *anchor = keyboardWindow(window);
    QScreen *screen = openingScreen(window, anchor);
    if (!screen)
        return;
    QList<QPoint> taken;
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && !other->isMinimized()
            && other->windowType() != Qt::ToolTip)
            taken << other->frameGeometry().topLeft();
    }
    const QMargins margins = frameMargins(window);
    const QSize smallest = window->minimumSize().grownBy(margins);
    const QRect from = anchor ? anchor->frameGeometry() : QRect();
    const QRect area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    QRect placed = besideGeometry(size, smallest, from, area, taken);
    if (placed.isNull())
        placed = cascadedGeometry(size, smallest, from, area, taken);
    applyFrame(window, placed);
}

void setWindowCallObserver(WindowCallObserver observer)
{
    callObserver() = std::move(observer);
}

void showWithoutActivating(QWidget *window)
{
    if (!window)
        return;
    // One on screen stays where it is, also when the user pushed it half
    // off: a new line must not make it jump.
    if (!window->isVisible())
        placeWindow(window);
    record(window, WindowCall::ShowQuietly);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    QWidget *previous = QApplication::activeWindow();
    if (window->isVisible() || !previous || previous == window) {
        window->show();
        return;
    }
    if (activatesEveryWindow())
        new GiveFocusBack(window, previous);
    window->show();
    // No room beside it: the typing stays in sight on top.
    if (previous->isVisible() && previous->frameGeometry().intersects(window->frameGeometry())) {
        record(previous, WindowCall::KeepAbove);
        previous->raise();
    }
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
    if (!window->isVisible())
        Platform::placeWindow(window);
    record(window, Platform::WindowCall::Activate);
    window->show();
    window->raise();
    window->activateWindow();
}
