#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The desktop's handlers for addresses and documents, and what the running
// system calls itself.
namespace Platform
{

// Hands the address to the desktop's default handler; false when none took it.
[[nodiscard]] bool openUrl(const QUrl &url);

// Tests replace the desktop with a recorder; an empty function restores it.
using UrlOpener = std::function<bool(const QUrl &)>;
void setUrlOpener(UrlOpener opener);

// The name of the running operating system, e.g. "Debian GNU/Linux 12
// (bookworm)"; "Unknown" when the system does not say.
QString osName();

} // namespace Platform
