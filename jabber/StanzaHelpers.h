#pragma once

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <memory>

#include "jabber/types/CJabRoster.h"

// Building and reading stanza elements. Names are compared exactly; the
// stream delivers every element and attribute name in lower case.

QDomElement newTextElement(QDomDocument &doc, const QString &name, const QString &text);
// An iq with type, to and id, each only when it is not empty.
QDomElement newIqElement(QDomDocument &doc, const QString &type, const QString &to, const QString &id);

// The text of the element's first text child; empty when it has none.
QString elementContent(const QDomElement &element);
// The first child element with that name, or a null element; *found tells
// which.
QDomElement firstChildNamed(const QDomElement &element, const QString &name, bool *found = nullptr);
QDomElement iqQueryElement(const QDomElement &stanza);
// The xmlns of the query child; empty without one.
QString iqQueryNamespace(const QDomElement &stanza);

// The reason a refusal gives: the error element's own text, else its
// <text> in the user's language (see ErrorSentences), else the sentence for
// its condition, so a refusal never shows an empty reason; an error with
// nothing but a code gets that code's standard text. Empty when the stanza
// has no error.
QString readError(const QDomElement &stanza);
// The standard text of a numeric error code ("Not Authorized" for 401);
// empty for a code without one.
QString errorCodeText(int code);

// The items of a roster query as entries (jid, name, subscription, groups,
// pending ask), marked as coming from a push when fromPush is set.
CJabRoster readRosterItems(const QDomElement &query, bool fromPush);
// One such item.
std::unique_ptr<CJabRosterEntry> readRosterItem(const QDomElement &item, bool fromPush);

// Delayed-delivery stamps ("20031224T17:05:09") are always UTC. The result
// is a UTC date-time; the separators are not examined.
[[nodiscard]] bool stampToDateTime(const QString &text, QDateTime &out);
// The stamp of a date-time in any time zone: it is moved to UTC first, so
// callers pass local times as they are.
QString dateTimeToStamp(const QDateTime &dateTime);
