#pragma once

#include <QString>
#include <QStringList>

// Each local profile is a folder, named after the profile, in the profiles
// folder: user.dat, users.dat and the "history" folder.
QString profileDir(const QString &name);
QString profileFilePath(const QString &name); // .../<name>/user.dat
QString historyDir(); // the current profile's history folder (not created here)

// Names of the profile folders, sorted by character codes (case-sensitive).
QStringList listProfiles();
// A profile of that name, case ignored.
bool profileExists(const QString &name);
// A profile name is letters and digits of any script, at least one.
bool isValidProfileName(const QString &name);
// True when the name is valid and the folder exists afterwards. Also makes
// its "history" folder.
[[nodiscard]] bool createProfile(const QString &name);
// Removes the folder with everything in it (true also when nothing was
// there), then the profile's entries in the credential store.
[[nodiscard]] bool deleteProfile(const QString &path);
// Links are removed as entries; their targets stay. Stops at the first entry
// that cannot be removed.
[[nodiscard]] bool removeDirTree(const QString &folder);
// What the user is told when a profile's files could not be saved: where,
// and why (saveFailureReason).
QString profileSaveFailureText(const QString &path, const QString &reason);
// Removes what saves of the profile's files that a kill interrupted left
// beside user.dat and users.dat.
void removeProfileSaveLeftovers(const QString &name);
// The profile may open without the logon screen: its user.dat loads with a
// user name and a password, for the default server host and port.
bool canAutoOpen(const QString &name);
