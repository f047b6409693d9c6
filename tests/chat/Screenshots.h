#pragma once

// Screenshots of windows on a real X screen (tests run under Xvfb), saved
// into the build's screenshots folder for people to look at.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

inline QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("TLM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder
            = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// The whole screen, as the user sees it.
inline bool saveScreen(const QString &name)
{
    QTest::qWait(200); // let the X server draw the shaped windows
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString path = QDir(screenshotFolder()).filePath(name);
    qInfo("screenshot: %s", qPrintable(path));
    return !shot.isNull() && shot.save(path, "PNG");
}

// The screen region of the window, with a margin.
inline bool saveShot(QWidget *window, const QString &name)
{
    QTest::qWait(200); // let the X server draw the shaped window
    const QRect area = window->frameGeometry().adjusted(-10, -10, 10, 10);
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    const QString path = QDir(screenshotFolder()).filePath(name);
    qInfo("screenshot: %s", qPrintable(path));
    return !shot.isNull() && shot.save(path, "PNG");
}
