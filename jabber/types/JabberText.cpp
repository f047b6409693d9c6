/*
 * Packs texts into single lines and unpacks them, and translates statuses and network indexes to
 * names and back. joinQueueLines and splitQueueLines are built on the two escape functions and
 * apply them in mirrored order: items first and the line last when joining, the line first and
 * items last when splitting.
 */
#include "jabber/types/JabberText.h"

QString escapeQueueLine(const QString &text)
{
    QString out = text;
    // The backslash goes first; later it would double the backslashes that the other two
    // replacements add.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('|'), QLatin1String("\\p"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

QString unescapeQueueLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A lone backslash at the end of the text is dropped.
        if (++i >= text.size())
            break;
        const QChar next = text.at(i);
        if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('p'))
            out += QLatin1Char('|');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // Any other escape is dropped with its backslash.
    }
    return out;
}

QString joinQueueLines(const QStringList &items)
{
    QStringList escaped;
    escaped.reserve(items.size());
    for (const QString &item : items)
        escaped += escapeQueueLine(item);
    // The second escape hides the separators too: "a|b" and "c" give a\pb|c, then a\\pb\pc.
    return escapeQueueLine(escaped.join(QLatin1Char('|')));
}

QStringList splitQueueLines(const QString &line)
{
    // Undoes the outer escape before splitting: a\\pb\pc gives a\pb|c, hence a\pb and c. An empty
    // line gives one empty text.
    const QStringList chunks = unescapeQueueLine(line).split(QLatin1Char('|'));
    QStringList out;
    out.reserve(chunks.size());
    for (const QString &chunk : chunks)
        out += unescapeQueueLine(chunk);
    return out;
}

QString statusToShow(MSTATUS status)
{
    switch (status) {
    case MSTATUS::Away:
        return QStringLiteral("away");
    case MSTATUS::ExtendedAway:
        return QStringLiteral("xa");
    case MSTATUS::DoNotDisturb:
        return QStringLiteral("dnd");
    default:
        return QString();
    }
}

MSTATUS showToStatus(const QString &show)
{
    if (show == QLatin1String("away"))
        return MSTATUS::Away;
    if (show == QLatin1String("xa"))
        return MSTATUS::ExtendedAway;
    if (show == QLatin1String("dnd"))
        return MSTATUS::DoNotDisturb;
    return MSTATUS::Online;
}

namespace
{
const char *const kNetworkNames[NativeNetworkCount] = { "icq", "msn", "aol", "yahoo" };
}

QString nativeNetworkName(int index)
{
    if (index < 0 || index >= NativeNetworkCount)
        return QString();
    return QString::fromLatin1(kNetworkNames[index]);
}

int nativeNetworkIndex(const QString &name)
{
    for (int i = 0; i < NativeNetworkCount; ++i) {
        if (name == QLatin1String(kNetworkNames[i]))
            return i;
    }
    return -1;
}
