#pragma once

#include <QFile>
#include <QHash>
#include <QString>

// The KEY=VALUE lines a fixture script writes about the server it started;
// empty when the file cannot be read.
inline QHash<QString, QString> readStateFile(const QString &path)
{
    QHash<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

// Prosody's file name of a host or user in its data folder: everything but
// ASCII letters and digits as %xx.
inline QString prosodyStoreName(const QString &name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        if (QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80)
            out += QLatin1Char(c);
        else
            out += QLatin1Char('%') + QString::number(uchar(c), 16).rightJustified(2, QLatin1Char('0'));
    }
    return out;
}
