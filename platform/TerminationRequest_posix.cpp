#include "platform/TerminationRequest.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// SIGTERM: shutdown or kill; SIGHUP: the terminal or the desktop session
// went away; SIGINT: the interrupt key in a terminal.
constexpr int WatchedSignals[] = { SIGTERM, SIGHUP, SIGINT };

// Written by the signal handler, read in the event loop: the handler may do
// nothing but write a byte.
int wakeUp[2] = { -1, -1 };

void noteSignal(int signalNumber)
{
    const int saved = errno;
    const char byte = char(signalNumber);
    // A full pipe already holds a request that has not been read.
    (void)::write(wakeUp[1], &byte, 1);
    errno = saved;
}

struct Watcher {
    QPointer<QSocketNotifier> notifier;
    std::function<void()> handler;
};

Watcher &watcher()
{
    static Watcher instance;
    return instance;
}

bool makeWakeUp()
{
    if (wakeUp[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeUp) != 0)
        return false;
    return true;
}

void setHandlers(void (*handler)(int))
{
    for (const int signalNumber : WatchedSignals) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

namespace Platform
{

void onTerminationRequest(QObject *context, std::function<void()> handler)
{
    if (!makeWakeUp())
        return;
    Watcher &current = watcher();
    delete current.notifier.data();
    current.handler = std::move(handler);
    auto *notifier = new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(wakeUp[0], bytes, sizeof bytes) > 0) { }
        if (watcher().handler)
            watcher().handler();
    });
    current.notifier = notifier;
    setHandlers(&noteSignal);
}

} // namespace Platform
