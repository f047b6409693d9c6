#pragma once

#include <QString>

#include <functional>

// Where the skin engine shows its messages: a critical message box unless a
// handler is installed (tests, or the program's own message layer).
using SkinMessageHandler = std::function<void(const QString &caption, const QString &text)>;
void setSkinMessageHandler(SkinMessageHandler handler);
void showSkinMessage(const QString &caption, const QString &text);

// The program cannot run without its skins folder: shows the message and ends
// the process with exit code 1.
[[noreturn]] void skinFatalError(const QString &text);
