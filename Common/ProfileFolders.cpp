/*
 * Finds, creates, checks and deletes the folders of local profiles. Paths are put together from
 * the application configuration on each call, so they follow a change of the profiles folder or
 * the current profile. Only createProfile checks the form of a name; the path functions insert it
 * as given.
 */
#include "Common/ProfileFolders.h"

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CUserDetailsCache.h"
#include "Common/CredentialStore.h"
#include "Common/base/SettingsXml.h"
#include "Common/config/Endpoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>

QString profileDir(const QString &name)
{
    return CAppConfig::instance().strProfilesDir + QLatin1Char('/') + name;
}

QString profileFilePath(const QString &name)
{
    return profileDir(name) + QStringLiteral("/user.dat");
}

QString historyDir()
{
    return profileDir(CAppConfig::instance().currentProfile) + QStringLiteral("/history");
}

QStringList listProfiles()
{
    const QDir dir(CAppConfig::instance().strProfilesDir);
    // An empty path would make QDir stand for the working directory, and its subfolders would be
    // listed as profiles.
    if (CAppConfig::instance().strProfilesDir.isEmpty() || !dir.exists())
        return QStringList();
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

bool profileExists(const QString &name)
{
    // "Home" and "home" count as one name even where the file system keeps them apart.
    const QString wanted = name.toLower();
    const QStringList names = listProfiles();
    return std::any_of(names.begin(), names.end(), [&](const QString &n) { return n.toLower() == wanted; });
}

bool isValidProfileName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Decoding to whole code points lets a letter stored as a surrogate pair pass, as its halves
    // are not letters. Dots, slashes and blanks fail, so a valid name is a single folder name.
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (!QChar::isLetterOrNumber(c))
            return false;
    }
    return true;
}

bool createProfile(const QString &name)
{
    if (!isValidProfileName(name))
        return false;
    const QString profiles = CAppConfig::instance().strProfilesDir;
    if (profiles.isEmpty() || !QFileInfo(profiles).isDir())
        return false;
    QDir dir(profiles);
    if (!dir.exists(name))
        dir.mkdir(name);
    // The folder itself is checked, not the result of mkdir, so one that was already there counts
    // as success.
    if (!QFileInfo(profileDir(name)).isDir())
        return false;
    QDir(profileDir(name)).mkdir(QStringLiteral("history"));
    return true;
}

// Works from the inside out, because rmdir removes only an empty folder. A folder that does not
// exist gives false.
bool removeDirTree(const QString &folder)
{
    QDir dir(folder);
    // Hidden and system entries are asked for explicitly; one left behind would make the final
    // rmdir fail.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        // The link test comes first because isDir() follows links: a linked folder would otherwise
        // be entered and its target emptied.
        const bool removed = entry.isSymLink() || !entry.isDir() ? QFile::remove(entry.filePath())
                                                                 : removeDirTree(entry.filePath());
        if (!removed)
            return false;
    }
    const QFileInfo self(folder);
    return self.dir().rmdir(self.fileName());
}

bool deleteProfile(const QString &path)
{
    const QFileInfo info(path);
    // A linked profile folder loses the link only, never the target's files.
    if (info.isSymLink()) {
        if (!QFile::remove(path))
            return false;
    } else if (info.isDir() && !removeDirTree(path)) {
        return false;
    }
    // Reached only once the files are gone, so a folder that could not be removed keeps its stored
    // credentials. A failure in the store is noted but does not change the result.
    const QString scope = CProfile::credentialScope(path);
    CCredentialStore &store = CCredentialStore::instance();
    for (const QString &purpose : CProfile::credentialPurposes())
        CCredentialStore::noteResult(store.remove(CCredentialStore::entryKey(scope, purpose)));
    return true;
}

// Ignores case when looking for the profile but loads from the name as given, so where case
// matters a differently written name ends in false.
bool canAutoOpen(const QString &name)
{
    if (!profileExists(name))
        return false;
    CProfile profile;
    if (!profile.load(profileFilePath(name)))
        return false;
    const CAccountInfo &a = profile.account;
    return !a.username.isEmpty() && !a.password.isEmpty() && a.host == Endpoints::defaultServerHost()
        && a.port == Endpoints::defaultServerPort();
}

QString profileSaveFailureText(const QString &path, const QString &reason)
{
    // The two-argument arg() fills both places in one pass, so a "%2" within the path is not
    // replaced by the reason.
    return QCoreApplication::translate("CProfile", "Unable to save the profile to %1.\nReason: %2.")
        .arg(path, reason);
}

void removeProfileSaveLeftovers(const QString &name)
{
    const QString path = profileFilePath(name);
    removeStaleSaveFiles(path);
    removeStaleSaveFiles(CUserDetailsCache::filePath(path));
}
