#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QRect>
#include <QSize>
#include <QString>

class NamedTextTable;

// The value conventions shared by every settings file: a setting is an
// element whose only child is a text node; numbers in decimal, switches
// "true"/"false", sizes "w,h", rectangles "left,top,width,height". Readers are
// lenient: a missing element leaves the target alone, a present one always
// overwrites it (sizes and rectangles only with the right number of parts).
// Only direct children are looked at, and names compare exactly.

// Writers return a new, unattached element of the document.
QDomElement makeTextElement(QDomDocument &doc, const QString &tag, const QString &text);
QDomElement makeIntElement(QDomDocument &doc, const QString &tag, int value);
QDomElement makeBoolElement(QDomDocument &doc, const QString &tag, bool value);
QDomElement makeSizeElement(QDomDocument &doc, const QString &tag, const QSize &size);
QDomElement makeRectElement(QDomDocument &doc, const QString &tag, const QRect &rect);
void setBoolAttr(QDomElement &element, const QString &name, bool value);
QDomElement mapToXml(const NamedTextTable &table, QDomDocument &doc, const QString &tag);

QDomElement findChildElement(const QDomElement &parent, const QString &tag, bool *found = nullptr);
QString elementText(const QDomElement &element);
void readStringChild(const QDomElement &parent, const QString &tag, QString &value);
void readIntChild(const QDomElement &parent, const QString &tag, int &value);
void readBoolChild(const QDomElement &parent, const QString &tag, bool &value);
void readSizeChild(const QDomElement &parent, const QString &tag, QSize &value);
void readRectChild(const QDomElement &parent, const QString &tag, QRect &value);
void readBoolAttr(const QDomElement &element, const QString &name, bool &value);
void mapFromXml(NamedTextTable &table, const QDomElement &element);

// Reads a settings file into doc; false when it is missing, unreadable or
// not well-formed.
[[nodiscard]] bool readSettingsDocument(const QString &path, QDomDocument &doc);

// Serialises a settings document the way every settings file is stored:
// UTF-8, no XML declaration.
QByteArray settingsDocumentBytes(const QDomDocument &doc);

// Writes the bytes through QSaveFile, so a failed write leaves the old file
// whole: the new one replaces it only when every byte was written, a full
// disk included. False, with the reason in error when given, when the file
// cannot be written or committed. The temporary files an earlier save left
// behind (the program was killed while it wrote) are removed first.
[[nodiscard]] bool writeFileSafely(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Why a save failed, in words the user can act on: "the disk is full",
// "the disk is read-only" or "there is no permission to write there", from
// the system's error number of the failing call or, where there is none, the
// state of the disk; else the system's own text.
QString saveFailureReason(int systemError, const QString &path, const QString &systemText);
// Removes the temporary files of interrupted saves of that file: its name,
// a dot and six letters or digits, at least a minute old (a younger one may
// be another copy's save in progress).
void removeStaleSaveFiles(const QString &path);

// The leading decimal number of a text as the C library reads one: blanks
// and a sign allowed before the digits, reading stops at the first other
// character, 0 when there is no digit. Wraps like an unsigned 32-bit count.
quint32 leadingDecimal(const QString &text);
