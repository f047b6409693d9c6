/*
 * Converts settings between values and XML elements, and moves whole documents to and from disk.
 * The typed writers end in makeTextElement; the child readers go through findChildElement and,
 * when the tag is found, overwrite the caller's value, which therefore serves as the default.
 * Saving clears old temporary files, writes a new one through QSaveFile and commits it at the end,
 * and a failure is put into words from the error number caught at the failing call.
 */
#include "Common/base/SettingsXml.h"

#include "Common/base/NamedTextTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringList>

#include <cerrno>
#include <system_error>

namespace
{

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The whole text must be a number: "12px" gives 0 here, whereas leadingDecimal would give 12.
// Numbers beyond the int range give 0 too.
int intFromText(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// The parts of a "a,b,..." value, empty parts dropped; null list when the
// child is missing.
[[nodiscard]] bool numberParts(const QDomElement &parent, const QString &tag, int count, QList<int> &parts)
{
    bool found = false;
    const QDomElement child = findChildElement(parent, tag, &found);
    if (!found)
        return false;
    // Empty parts are dropped before counting, so "10,,20" passes as a size of 10 by 20, while
    // "10," has one part and is refused.
    const QStringList texts = elementText(child).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (texts.size() != count)
        return false;
    parts.clear();
    // A part that is no number becomes 0 and does not reject the value: "12,x" reads as 12 and 0.
    for (const QString &t : texts)
        parts.append(intFromText(t));
    return true;
}

} // namespace

QDomElement makeTextElement(QDomDocument &doc, const QString &tag, const QString &text)
{
    QDomElement element = doc.createElement(tag);
    element.appendChild(doc.createTextNode(text));
    return element;
}

QDomElement makeIntElement(QDomDocument &doc, const QString &tag, int value)
{
    return makeTextElement(doc, tag, QString::number(value));
}

QDomElement makeBoolElement(QDomDocument &doc, const QString &tag, bool value)
{
    return makeTextElement(doc, tag, boolText(value));
}

QDomElement makeSizeElement(QDomDocument &doc, const QString &tag, const QSize &size)
{
    return makeTextElement(doc, tag, QStringLiteral("%1,%2").arg(size.width()).arg(size.height()));
}

QDomElement makeRectElement(QDomDocument &doc, const QString &tag, const QRect &rect)
{
    return makeTextElement(doc, tag,
        QStringLiteral("%1,%2,%3,%4").arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height()));
}

void setBoolAttr(QDomElement &element, const QString &name, bool value)
{
    element.setAttribute(name, boolText(value));
}

QDomElement mapToXml(const NamedTextTable &table, QDomDocument &doc, const QString &tag)
{
    QDomElement element = doc.createElement(tag);
    for (const NamedTextTable::Entry &entry : table.entries()) {
        QDomElement item = makeTextElement(doc, QStringLiteral("item"), entry.second);
        item.setAttribute(QStringLiteral("name"), entry.first);
        element.appendChild(item);
    }
    return element;
}

QDomElement findChildElement(const QDomElement &parent, const QString &tag, bool *found)
{
    if (found)
        *found = false;
    // With several children of the same tag the first one wins.
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.toElement().tagName() == tag) {
            if (found)
                *found = true;
            return n.toElement();
        }
    }
    return QDomElement();
}

QString elementText(const QDomElement &element)
{
    // Stops at the first text node; text that follows a nested element is not joined to it, as
    // QDomElement::text() would do.
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText())
            return n.toText().data();
    }
    return QString();
}

void readStringChild(const QDomElement &parent, const QString &tag, QString &value)
{
    bool found = false;
    const QDomElement child = findChildElement(parent, tag, &found);
    if (found)
        value = elementText(child);
}

void readIntChild(const QDomElement &parent, const QString &tag, int &value)
{
    bool found = false;
    const QDomElement child = findChildElement(parent, tag, &found);
    if (found)
        value = intFromText(elementText(child));
}

void readBoolChild(const QDomElement &parent, const QString &tag, bool &value)
{
    bool found = false;
    const QDomElement child = findChildElement(parent, tag, &found);
    // The comparison is exact, so "True" or "1" switches the setting off.
    if (found)
        value = elementText(child) == QLatin1String("true");
}

void readSizeChild(const QDomElement &parent, const QString &tag, QSize &value)
{
    QList<int> parts;
    if (numberParts(parent, tag, 2, parts))
        value = QSize(parts[0], parts[1]);
}

void readRectChild(const QDomElement &parent, const QString &tag, QRect &value)
{
    QList<int> parts;
    if (numberParts(parent, tag, 4, parts))
        value = QRect(parts[0], parts[1], parts[2], parts[3]);
}

void readBoolAttr(const QDomElement &element, const QString &name, bool &value)
{
    if (element.hasAttribute(name))
        value = element.attribute(name) == QLatin1String("true");
}

void mapFromXml(NamedTextTable &table, const QDomElement &element)
{
    // The old entries go first, so the table ends up with just this element's items. When a name
    // repeats, set() keeps the first position and the last value.
    table.clear();
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement() || n.toElement().tagName() != QLatin1String("item"))
            continue;
        const QDomElement item = n.toElement();
        const QDomNode first = item.firstChild();
        table.set(item.attribute(QStringLiteral("name")), first.isText() ? first.toText().data() : QString());
    }
}

bool readSettingsDocument(const QString &path, QDomDocument &doc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return bool(doc.setContent(&file));
}

QByteArray settingsDocumentBytes(const QDomDocument &doc)
{
    // QDomDocument::toByteArray writes UTF-8 and adds no declaration unless
    // the document holds a processing instruction for one.
    return doc.toByteArray();
}

void removeStaleSaveFiles(const QString &path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString name = target.fileName();
    // The wildcard below lets any six characters follow the dot, so this pattern narrows them to
    // letters and digits: "users.dat.a-b_c1" is listed but kept. The name is escaped because its
    // own dot would otherwise match any character.
    const QRegularExpression leftover(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(name)));
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QFileInfoList candidates = folder.entryInfoList(
        { name + QStringLiteral(".??????") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &candidate : candidates) {
        if (leftover.match(candidate.fileName()).hasMatch() && !candidate.isSymLink()
            && candidate.lastModified().toUTC() < settled)
            QFile::remove(candidate.absoluteFilePath());
    }
}

QString saveFailureReason(int systemError, const QString &path, const QString &systemText)
{
    // The number is taken as an errno value, which lets it be compared with the portable error
    // names.
    const std::error_condition cause = std::generic_category().default_error_condition(systemError);
    if (cause == std::errc::no_space_on_device || cause == std::errc::file_too_large)
        return QCoreApplication::translate("SettingsXml", "the disk is full");
    if (cause == std::errc::read_only_file_system)
        return QCoreApplication::translate("SettingsXml", "the disk is read-only");
    if (cause == std::errc::permission_denied || cause == std::errc::operation_not_permitted)
        return QCoreApplication::translate("SettingsXml", "there is no permission to write there");
    if (systemError != 0)
        return systemText;
    // Where the system left no error number, the disk itself is asked.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // Asked before the free space, since a read-only disk may also report no free bytes.
    if (disk.isValid() && disk.isReadOnly())
        return QCoreApplication::translate("SettingsXml", "the disk is read-only");
    if (disk.isValid() && disk.bytesAvailable() == 0)
        return QCoreApplication::translate("SettingsXml", "the disk is full");
    const QFileInfo target(path);
    // The folder must be writable as well as the file, because QSaveFile creates its temporary
    // file there.
    if ((target.exists() && !target.isWritable()) || !QFileInfo(target.absolutePath()).isWritable())
        return QCoreApplication::translate("SettingsXml", "there is no permission to write there");
    return systemText;
}

bool writeFileSafely(const QString &path, const QByteArray &bytes, QString *error)
{
    removeStaleSaveFiles(path);
    QSaveFile file(path);
    // The reason of a failure is the error number of the call that failed,
    // taken before anything else can change it.
    int failure = 0;
    // Returns false so that it can stand after "||": it runs only when the call before it failed,
    // and leaves the result false.
    const auto failed = [&failure] {
        failure = errno;
        return false;
    };
    // Successful calls need not reset errno, so it is cleared before each step; a 0 caught
    // afterwards means that the system gave no number.
    errno = 0;
    // Unbuffered, so a full disk shows in the result of each write: commit()
    // can report success after the flush of its own buffer failed, and the
    // cut file would replace the whole one.
    bool whole = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || failed();
    // A write may take fewer bytes than offered: of 10 bytes it may take 6, and the next round
    // offers the other 4. Empty content skips the loop and commits an empty file.
    for (qint64 done = 0; whole && done < bytes.size();) {
        errno = 0;
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        // A write of 0 bytes counts as a failure, or the loop would never end. The -1 of a failed
        // write does reach the sum below, but the loop stops before using it.
        whole = written > 0 || failed();
        done += written;
    }
    // An error found only here leaves the number at 0, so the reason comes from the state of the
    // disk.
    whole = whole && file.error() == QFileDevice::NoError;
    if (whole) {
        errno = 0;
        if (file.commit())
            return true;
        failed();
    }
    if (error)
        *error = saveFailureReason(failure, path, file.errorString());
    // Gives up the temporary file, so the file at the path stays as it was. The error text is read
    // before this.
    file.cancelWriting();
    return false;
}

quint32 leadingDecimal(const QString &text)
{
    int i = 0;
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    while (i < text.size()
        && (text.at(i) == QLatin1Char(' ') || (text.at(i).unicode() >= 9 && text.at(i).unicode() <= 13)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    quint32 value = 0;
    // Unsigned arithmetic wraps without an error: "4294967296" gives 0.
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = value * 10 + quint32(text.at(i).unicode() - '0');
    // The negative is taken modulo 2 to the 32nd, so "-1" gives 4294967295.
    return negative ? quint32(0) - value : value;
}
