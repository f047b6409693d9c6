#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// Drives windows of other programs on the test's X display the way a user
// does: through xdotool (pointer and keyboard) and ImageMagick's import
// (pictures of a window). Windows are X window ids as xdotool prints them.
// Every wait is bounded.
namespace XDriver
{

constexpr int Timeout = 30000;

// Runs a tool to its end; its standard output, trimmed. ok tells whether it
// ended by itself with status 0.
QString run(const QString &program, const QStringList &args, bool *ok = nullptr);
QString xdotool(const QStringList &args, bool *ok = nullptr);

// Checks the condition until it holds, handling the test's own events
// between checks; false when it did not hold within the timeout.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = Timeout);

// The visible windows whose title is exactly this text; of one process
// only when pid is not 0 (two copies of a program show the same titles).
QStringList windows(const QString &title, qint64 pid = 0);
// The first visible window of that exact title that is not one of the
// others, waited for; empty when none came within the timeout.
QString waitWindow(
    const QString &title, qint64 pid = 0, const QStringList &others = {}, int timeoutMs = Timeout);
// True once no visible window has that title any more.
bool waitGone(const QString &title, qint64 pid = 0, int timeoutMs = Timeout);
// Every visible window of one process, whatever its title.
QStringList windowsOf(qint64 pid);
// The titles of a process's visible titled windows, for failure messages.
QString windowTitles(qint64 pid);
// A visible window of the process that is not one of before (a popup, a
// dialog without a known title), waited for; empty when none came.
QString waitNewWindow(qint64 pid, const QStringList &before, int timeoutMs = Timeout);
// True once that window of the process is no longer visible.
bool waitClosed(qint64 pid, const QString &window, int timeoutMs = Timeout);
// The window's place and size on the screen.
QRect geometry(const QString &window);
// Moves the window and waits until it stands there.
bool moveWindow(const QString &window, int x, int y);

// Pointer and keyboard, at window-relative coordinates.
bool clickAt(const QString &window, int x, int y, int button = 1);
bool doubleClickAt(const QString &window, int x, int y);
// Presses at one point and lets go at another, in steps, so that the
// program sees a drag.
bool dragFromTo(const QString &window, int x, int y, const QString &target, int toX, int toY);
bool typeInto(const QString &window, int x, int y, const QString &text);
// Types into whatever has the keyboard focus of that window.
bool typeText(const QString &window, const QString &text);
bool pressKey(const QString &window, const QString &key);

// A picture of one window, saved in the test program's own folder under the
// screenshots folder (TLM_SCREENSHOT_DIR) for a person to look at; a null
// image when it failed.
QImage screenshot(const QString &window, const QString &file);
// A picture of the window on top, to compare with another; kept nowhere.
QImage grab(const QString &window);
// True once two pictures of the window in a row are alike and painted (more
// than one colour): it has drawn what it was asked to and stands still.
bool waitSteady(const QString &window, int timeoutMs = 5000);
// True once the window no longer looks as before and then stands still.
bool waitRepainted(const QString &window, const QImage &before, int timeoutMs = Timeout);
// Clicks into a process's window and waits for the popup that opens (a
// menu, a list) to show and paint: from then on it has the keyboard. The
// popup, or empty when none came.
QString openPopup(qint64 pid, const QString &window, int x, int y, int button = 1);

// How many colours a picture has, sampled: a painted window has many.
int colourCount(const QImage &image);

} // namespace XDriver
