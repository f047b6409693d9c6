/*
 * Starts a program out of a zip package with the unzip command, run twice: once to list the names,
 * once to extract the single match. startUpdater goes on only while the steps succeed, and a
 * failed one leaves its reason in why. The order matters: the listed names are checked before
 * anything is extracted, and the extracted file is checked again on disk before it is made
 * executable and started. Both unzip runs block the caller.
 */
#include "platform/Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace Platform
{
namespace
{

// Debian's unzip; neither run may take longer than this.
constexpr int UnzipTimeLimitMs = 60000;

// Runs unzip with the arguments (no shell); its standard output, or false
// with the reason.
[[nodiscard]] bool runUnzip(const QStringList &arguments, QByteArray &output, QString &why)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) {
        why = QStringLiteral("the unzip program is not installed");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(unzip, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(UnzipTimeLimitMs)) {
        why = QStringLiteral("unzip did not start: %1").arg(process.errorString());
        return false;
    }
    if (!process.waitForFinished(UnzipTimeLimitMs)) {
        process.kill();
        // Gives the killed process time to end before its QProcess is destroyed.
        process.waitForFinished(1000);
        why = QStringLiteral("unzip did not end within %1 s").arg(UnzipTimeLimitMs / 1000);
        return false;
    }
    output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = QStringLiteral("unzip ended with %1: %2")
                  .arg(process.exitCode())
                  .arg(QString::fromLocal8Bit(process.readAllStandardError().trimmed()));
        return false;
    }
    return true;
}

// A member name that stays inside the folder it is extracted to.
bool staysInside(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // Whole components are compared: a..b/c passes, a/../b does not.
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

} // namespace

bool startUpdater(const QString &packagePath, const QString &folder, const QString &updaterName, QString &why)
{
    // An absolute path starts with a slash, so unzip cannot take it for an option. The package
    // must lie outside folder, which is emptied before the package is read.
    const QString package = QFileInfo(packagePath).absoluteFilePath();
    QDir target(QFileInfo(folder).absoluteFilePath());
    if ((target.exists() && !target.removeRecursively()) || !QDir().mkpath(target.path())) {
        why = QStringLiteral("cannot empty %1").arg(target.path());
        return false;
    }

    QByteArray listing;
    if (!runUnzip({ QStringLiteral("-Z1"), package }, listing, why))
        return false;
    QString member;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString name = QString::fromUtf8(line);
        if (!staysInside(name)) {
            why = QStringLiteral("the package holds a name outside its folder: %1").arg(name);
            return false;
        }
        // The first match wins and keeps the package's own spelling, which is what unzip is asked
        // for. The loop goes on after it, so that a bad name further down still refuses the
        // package.
        if (member.isEmpty() && name.compare(updaterName, Qt::CaseInsensitive) == 0)
            member = name;
    }
    if (member.isEmpty()) {
        why = QStringLiteral("the package holds no %1").arg(updaterName);
        return false;
    }

    // Only the updater comes out; -o replaces nothing here but keeps unzip
    // from asking.
    QByteArray ignored;
    if (!runUnzip({ QStringLiteral("-o"), QStringLiteral("-qq"), package, member, QStringLiteral("-d"),
                      target.path() },
            ignored, why))
        return false;

    const QFileInfo updater(target.filePath(member));
    // Links are resolved on both sides before the comparison. The closing slash keeps a sibling
    // folder out: /tmp/up/ is no prefix of /tmp/upper/x.
    const QString inside = target.canonicalPath() + QLatin1Char('/');
    if (updater.isSymLink() || !updater.isFile() || !updater.canonicalFilePath().startsWith(inside)) {
        why = QStringLiteral("%1 is not a plain file in %2").arg(member, target.path());
        return false;
    }
    const QString program = updater.canonicalFilePath();
    // Adds the owner's execute right to whatever rights the extracted file came with.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
    if (!QProcess::startDetached(program, {}, target.canonicalPath())) {
        why = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    return true;
}

} // namespace Platform
