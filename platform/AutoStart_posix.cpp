/*
 * Keeps one desktop entry per name in the user's autostart folder and answers from that file
 * alone, with no state in memory. Both public functions build the same path with entryPath;
 * switching on writes a whole new entry, with the program's path passed through execValue, and
 * switching off deletes it. The check reads the file line by line, since an entry that exists may
 * still be marked as disabled.
 */
#include "platform/AutoStart.h"

#include "Common/base/SettingsXml.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

// Log-in start on free desktops: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop.

namespace
{

QString autostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
}

QString entryPath(const QString &entryName)
{
    return autostartDir() + QLatin1Char('/') + entryName + QStringLiteral(".desktop");
}

// One Exec argument, always quoted: inside quotes ", `, $ and \ take a
// backslash; then % is doubled for the field codes, and the whole value gets
// the string escapes of a desktop entry.
QString execValue(const QString &path)
{
    // The order of the passes matters: the quoting backslashes must be in place before the last
    // pass doubles them. For /opt/a$b the first pass and the quotes give "/opt/a\$b", the last
    // pass "/opt/a\\$b"; a % in the path ends as %%.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        default:
            value += c;
        }
    }
    return value;
}

} // namespace

namespace Platform
{

bool isAutoStartEnabled(const QString &entryName)
{
    QFile file(entryPath(entryName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Keys count only inside [Desktop Entry]: a Hidden=true under another group changes nothing.
    // An entry without a disabling key counts as on.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    return true;
}

bool setAutoStartEnabled(const QString &entryName, bool on, const QString &executablePath)
{
    const QString path = entryPath(entryName);
    // Removing an entry that is not there counts as success.
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(autostartDir()))
        return false;
    // Both values go in through one arg call, so a %2 inside entryName is not replaced by the
    // path.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n")
                             .arg(entryName, execValue(executablePath));
    return writeFileSafely(path, text.toUtf8());
}

} // namespace Platform
