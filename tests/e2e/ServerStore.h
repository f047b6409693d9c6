#pragma once

#include <QFile>
#include <QString>

#include "StateFile.h"

// What the test tree's Prosody keeps on disk, read the way the server
// writes it: one folder per host, one file per user and store.
namespace ServerStore
{

// The server's file name of a host or user: everything but letters and
// digits as %xx.
inline QString fileName(const QString &name)
{
    return prosodyStoreName(name);
}

// What the server at serverDir keeps of a user of its domain in one store
// ("roster" with ".dat", the lines waiting for them in "offline" with
// ".list", their card in "vcard" with ".dat"); empty when it keeps nothing.
inline QString read(const QString &serverDir, const QString &domain, const QString &store,
    const QString &user, const QString &suffix)
{
    QFile file(serverDir + QStringLiteral("/data/") + fileName(domain) + QLatin1Char('/') + store
        + QLatin1Char('/') + fileName(user) + suffix);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace ServerStore
