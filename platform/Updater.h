#pragma once

#include <QString>

// The last step of a self-update: the updater program is taken out of the
// verified package and started on its own, so that it can replace the
// client's files once the client has quit.
namespace Platform
{

// Empties (or makes) the folder, takes the one member whose name equals
// updaterName (case ignored) out of the package into it and starts it
// detached, with the folder as its working folder. A package with any
// member that could land outside the folder (an absolute name, a ".."
// component, a backslash) is refused before anything is extracted, and so is
// an updater that is not a regular file inside the folder. False, with the
// reason in why, when the updater was not started.
[[nodiscard]] bool startUpdater(
    const QString &packagePath, const QString &folder, const QString &updaterName, QString &why);

} // namespace Platform
