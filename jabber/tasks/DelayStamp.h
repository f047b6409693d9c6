#pragma once

#include <QDateTime>
#include <QDomElement>

// The sender's delayed-delivery time of a stanza child <x
// xmlns="jabber:x:delay" stamp="..."/>, in local time. The stamp is UTC
// and converts through the time-zone database. A null date-time when the
// element is no such stamp or the stamp does not read.
QDateTime delayStampOf(const QDomElement &x);

// The same for the current form <delay xmlns="urn:xmpp:delay"
// stamp="2003-01-24T10:00:00Z"/>, whose stamp names its own offset and may
// carry fractions of a second.
QDateTime standardDelayStampOf(const QDomElement &delay);

// The delayed-delivery time of a whole stanza in local time, or a null
// date-time. Servers that add the current form often keep the legacy one
// too; the legacy one is read first (the last readable one of them wins),
// the current form only when no legacy stamp reads.
QDateTime stanzaDelayStamp(const QDomElement &stanza);
