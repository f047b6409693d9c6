#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// Mouse events with an explicit screen position, as the window system
// delivers them while the pointer moves and the window follows.
inline void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    const QPoint local = global - widget->geometry().topLeft();
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses the left button at a window point, moves the pointer by travel
// and releases it there.
inline void dragBy(QWidget *window, const QPoint &from, const QPoint &travel)
{
    const QPoint start = window->geometry().topLeft() + from;
    sendMouse(window, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, start + travel / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, start + travel, Qt::NoButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, start + travel, Qt::LeftButton, Qt::NoButton);
}

// Runs a test class on the offscreen platform with two screens side by side:
// "left" 1280 x 1024 at (0, 0) and "right" 1024 x 768 at (1280, 0).
#define TLM_TWO_SCREEN_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        QByteArray platform                                                                                  \
            = "offscreen:configfile=" + qgetenv("TLM_SOURCE_DIR") + "/tests/skin/two-screens.json";          \
        QByteArray option("-platform");                                                                      \
        QByteArray program(argv[0]);                                                                         \
        char *appArgs[] = { program.data(), option.data(), platform.data(), nullptr };                       \
        int appArgc = 3;                                                                                     \
        QApplication app(appArgc, appArgs);                                                                  \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
