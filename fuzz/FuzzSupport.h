#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class QEventLoop;
#include <cstdint>

// What every fuzz target shares: a quiet toolkit, one application object,
// a private scratch folder, and a check that turns a broken promise of the
// code under test into a crash the fuzzer records.
namespace fuzz
{

// A QCoreApplication for targets that need an event loop; made once. Also
// silences the toolkit's warnings, which bad input provokes by design.
void startApplication();
// The same with a QGuiApplication on the offscreen platform, for code that
// lays out rich text.
void startGuiApplication();
void silenceMessages();

// A folder of this process's own, made on first use and removed at exit.
QString scratchDir();
// Replaces the file's content with the bytes.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Deletes the objects whose deleteLater ran, as an event loop would on its
// return.
void runDeferredDeletes();

// Runs the loop until it quits; a loop still running after a few seconds
// is a hang, reported with the text.
void runLoop(QEventLoop &loop, const char *hang);

[[noreturn]] void fail(const char *file, int line, const char *what);

} // namespace fuzz

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::fail(__FILE__, __LINE__, #cond);                                                         \
    } while (false)
