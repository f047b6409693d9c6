#pragma once

#include <QDateTime>
#include <QDomElement>

// The sender's delayed-delivery time of a stanza child <x
// xmlns="jabber:x:delay" stamp="..."/>, in local time. The stamp is UTC
// and converts through the time-zone database. A null date-time when the
// element is no such stamp or the stamp does not read.
QDateTime delayStampOf(const QDomElement &x);
