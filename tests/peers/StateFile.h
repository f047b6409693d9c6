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
