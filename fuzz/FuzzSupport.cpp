#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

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

} // namespace

void silenceMessages()
{
    qInstallMessageHandler(dropMessage);
}

void startApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = { name, nullptr };
    silenceMessages();
    // Never destroyed: at exit the toolkit's own globals are gone before
    // a static application object would be.
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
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

void fail(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

} // namespace fuzz
