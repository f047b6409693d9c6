#pragma once

#include <QString>

// Starting the program when the user logs in. An entry is named once (the
// name the program is known by to the session) and runs one executable.
namespace Platform
{

bool isAutoStartEnabled(const QString &entryName);
// On: (re)writes the entry to start executablePath; off: removes it. False
// when the entry could not be written or removed.
[[nodiscard]] bool setAutoStartEnabled(const QString &entryName, bool on, const QString &executablePath);

} // namespace Platform
