#include "tests/e2e/XDriver.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace XDriver
{

QString run(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(program, args);
    const bool done
        = p.waitForFinished(Timeout) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!done && p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(Timeout);
    }
    if (ok)
        *ok = done;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &args, bool *ok)
{
    return run(QStringLiteral("xdotool"), args, ok);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QStringList windows(const QString &title, qint64 pid)
{
    // The title is a regular expression for xdotool: matched exactly.
    // Conditions of xdotool's search are alternatives unless --all.
    QStringList args { "search", "--all", "--onlyvisible" };
    if (pid != 0)
        args << "--pid" << QString::number(pid);
    args << "--name" << QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return xdotool(args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace
{

// The first of the windows that is not one of the others, waited for.
QString waitOther(const std::function<QStringList()> &windows, const QStringList &others, int timeoutMs)
{
    QString found;
    waitFor(
        [&] {
            for (const QString &id : windows()) {
                if (!others.contains(id)) {
                    found = id;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

} // namespace

QString waitWindow(const QString &title, qint64 pid, const QStringList &others, int timeoutMs)
{
    return waitOther([&] { return windows(title, pid); }, others, timeoutMs);
}

bool waitGone(const QString &title, qint64 pid, int timeoutMs)
{
    return waitFor([&] { return windows(title, pid).isEmpty(); }, timeoutMs);
}

QStringList windowsOf(qint64 pid)
{
    return xdotool({ "search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "" })
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString windowTitles(qint64 pid)
{
    QStringList titles;
    const QStringList ids
        = xdotool({ "search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "." })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        titles << QLatin1Char('"') + xdotool({ "getwindowname", id }) + QLatin1Char('"');
    return QStringLiteral("windows: ") + titles.join(QStringLiteral(", "));
}

QString waitNewWindow(qint64 pid, const QStringList &before, int timeoutMs)
{
    return waitOther([&] { return windowsOf(pid); }, before, timeoutMs);
}

bool waitClosed(qint64 pid, const QString &window, int timeoutMs)
{
    return waitFor([&] { return !windowsOf(pid).contains(window); }, timeoutMs);
}

QRect geometry(const QString &window)
{
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines.
    const QStringList lines = xdotool({ "getwindowgeometry", "--shell", window }).split(QLatin1Char('\n'));
    QRect rect;
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            rect.moveLeft(value);
        else if (key == QLatin1String("Y"))
            rect.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

bool moveWindow(const QString &window, int x, int y)
{
    bool ok = false;
    xdotool({ "windowmove", window, QString::number(x), QString::number(y) }, &ok);
    return ok && waitFor([&] { return geometry(window).topLeft() == QPoint(x, y); }, 5000);
}

namespace
{

bool moveTo(const QString &window, int x, int y)
{
    // Two copies of the program put their windows in the same place: the
    // one to click comes to the top first.
    bool ok = false;
    xdotool({ "windowraise", window }, &ok);
    // A synchronised move waits for the pointer to move: when it is there
    // already it would wait in vain, so it steps beside the point first.
    if (ok)
        xdotool({ "mousemove", "--window", window, QString::number(x + 1), QString::number(y) }, &ok);
    if (ok)
        xdotool({ "mousemove", "--sync", "--window", window, QString::number(x), QString::number(y) }, &ok);
    return ok;
}

} // namespace

bool clickAt(const QString &window, int x, int y, int button)
{
    bool ok = moveTo(window, x, y);
    if (ok)
        xdotool({ "click", QString::number(button) }, &ok);
    return ok;
}

bool doubleClickAt(const QString &window, int x, int y)
{
    bool ok = moveTo(window, x, y);
    if (ok)
        xdotool({ "click", "--repeat", "2", "--delay", "80", "1" }, &ok);
    return ok;
}

bool dragFromTo(const QString &window, int x, int y, const QString &target, int toX, int toY)
{
    bool ok = moveTo(window, x, y);
    if (ok)
        xdotool({ "mousedown", "1" }, &ok);
    // Past the start distance first, then on in small steps: a drag is a
    // series of moves with the button held.
    const QRect from = geometry(window);
    const QRect to = geometry(target);
    const QPoint start = from.topLeft() + QPoint(x, y);
    const QPoint end = to.topLeft() + QPoint(toX, toY);
    constexpr int Steps = 12;
    for (int i = 1; ok && i <= Steps; ++i) {
        const QPoint p = start + (end - start) * i / Steps;
        xdotool({ "mousemove", "--sync", QString::number(p.x()), QString::number(p.y()) }, &ok);
        QTest::qWait(20);
    }
    bool released = false;
    xdotool({ "mouseup", "1" }, &released);
    return ok && released;
}

bool typeInto(const QString &window, int x, int y, const QString &text)
{
    return clickAt(window, x, y) && typeText(window, text);
}

bool typeText(const QString &window, const QString &text)
{
    // Sent events through --window are marked synthetic, and toolkits drop
    // them; the focus moves to the window and the keys go as a user's.
    bool ok = false;
    xdotool({ "windowfocus", "--sync", window }, &ok);
    if (ok)
        xdotool({ "type", "--delay", "10", text }, &ok);
    return ok;
}

bool pressKey(const QString &window, const QString &key)
{
    bool ok = false;
    xdotool({ "windowfocus", "--sync", window }, &ok);
    if (ok)
        xdotool({ "key", key }, &ok);
    return ok;
}

QImage screenshot(const QString &window, const QString &file)
{
    // One folder per test program: two walks name their users alike.
    const QString dir = qEnvironmentVariable("TLM_SCREENSHOT_DIR", QDir::tempPath()) + QLatin1Char('/')
        + QCoreApplication::applicationName();
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + file;
    // Only what is on top can be taken; a window that has just come up may
    // not have painted yet: one flat colour is taken again, for a bounded time.
    xdotool({ "windowraise", window });
    QImage image;
    // A picture still flat after the time is returned all the same: the
    // caller's comparison tells what is wrong with it.
    (void)QTest::qWaitFor(
        [&] {
            QFile::remove(path);
            run(QStringLiteral("import"), { "-window", window, path });
            image = QImage(path);
            return colourCount(image) > 1;
        },
        5000);
    return image;
}

QImage grab(const QString &window)
{
    const QString path = QDir::temp().filePath(
        QStringLiteral("tlm-grab-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(window));
    QFile::remove(path);
    xdotool({ "windowraise", window });
    run(QStringLiteral("import"), { "-window", window, path });
    const QImage picture(path);
    QFile::remove(path);
    return picture;
}

bool waitSteady(const QString &window, int timeoutMs)
{
    QImage last;
    return waitFor(
        [&] {
            const QImage look = grab(window);
            const bool steady = colourCount(look) > 1 && look == last;
            last = look;
            return steady;
        },
        timeoutMs);
}

bool waitRepainted(const QString &window, const QImage &before, int timeoutMs)
{
    return waitFor(
               [&] {
                   const QImage look = grab(window);
                   return !look.isNull() && look != before;
               },
               timeoutMs)
        && waitSteady(window);
}

QString openPopup(qint64 pid, const QString &window, int x, int y, int button)
{
    const QStringList before = windowsOf(pid);
    if (!clickAt(window, x, y, button))
        return QString();
    const QString popup = waitNewWindow(pid, before, 5000);
    return !popup.isEmpty() && waitSteady(popup) ? popup : QString();
}

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace XDriver
