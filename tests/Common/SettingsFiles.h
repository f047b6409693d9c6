#pragma once

// Small file helpers shared by the settings and history tests.

#include <QByteArray>
#include <QDateTime>
#include <QDomElement>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a save killed half way leaves beside a file: its temporary, written
// that many seconds ago.
inline void writeLeftover(const QString &path, qint64 ageSeconds)
{
    writeFile(path, "<half a settings file");
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)
        || !f.setFileTime(
            QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime))
        qFatal("cannot age fixture %s", qPrintable(path));
}

// Tag names of the element's child elements, in document order.
inline QStringList childNames(const QDomElement &e)
{
    QStringList names;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName();
    return names;
}
