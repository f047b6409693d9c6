#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

// The sanitizer keeps the stack of every allocation and free in a store
// that never shrinks. Its fast unwinder walks frame pointers, and the
// system's Qt is built without them: past the first frames inside Qt it
// reads whatever the stack holds, so nearly every allocation made inside
// Qt records a stack never seen before, and a long run grows by a
// kilobyte or more per input until it passes the memory limit. Two
// frames are still real and keep the store bounded; a replay that wants
// the whole stacks sets ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=2";
}

namespace fuzz
{

namespace
{

void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(text));
        std::abort();
    }
}

int g_argc = 1;
char g_name[] = "fuzz";
char *g_argv[] = { g_name, nullptr };

} // namespace

void silenceMessages()
{
    qInstallMessageHandler(dropMessage);
}

// Application objects are never destroyed: at exit the toolkit's own globals
// are gone before a static application object would be.
void startApplication()
{
    silenceMessages();
    if (!QCoreApplication::instance())
        new QCoreApplication(g_argc, g_argv);
}

void startGuiApplication()
{
    silenceMessages();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance())
        new QGuiApplication(g_argc, g_argv);
}

QString scratchDir()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail(__FILE__, __LINE__, "no scratch folder");
    return dir.path();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail(__FILE__, __LINE__, "cannot write a scratch file");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(__FILE__, __LINE__, "cannot read a scratch file");
    return file.readAll();
}

void runDeferredDeletes()
{
    // Outside a loop only a call for deferred deletes sends them, and it
    // leaves their spent entries in the thread's queue; only a call for every
    // kind of event drops those. Without it the queue grows by an entry per
    // deletion, and each later call walks all of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
}

void runLoop(QEventLoop &loop, const char *hang)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [hang] { fail(__FILE__, __LINE__, hang); });
    watchdog.start(5000);
    loop.exec();
}

void fail(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

} // namespace fuzz
