#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The pictures of section icons: presence marks of the five networks, event
// strips, role marks and the program's own icon.
namespace Icons
{

// Presence statuses in the order of the skin keys.
enum Status { Offline, Online, Away, ExtendedAway, Busy };
QColor statusColour(int status);

// 16 x 16: the network's mark in the status colour, with a small badge for the
// statuses other than online and offline. network: trans, icq, aim, msn, yahoo.
QImage status(const QString &network, int status);
// The network's mark alone, size x size, in one colour.
QImage networkMark(const QString &network, const QColor &colour, int size);

QImage star();
QImage padlock();
QImage remove();
// gc_<role>: owner, moderator, banned, and the empty role of everyone else.
QImage role(const QString &role);

// Event strips, 16 high: frame 0 still, then the animation steps.
QImage messageStrip();
QImage systemStrip();
// One frame: chat messages and the window icon of dialogs.
QImage chatIcon();

// The program icon: a speech bubble on a blue tile.
QImage appIcon(int size);

} // namespace Icons
