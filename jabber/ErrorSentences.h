#pragma once

#include <QDomElement>
#include <QString>

// What the user reads of an error a server or peer sent: its own words
// where it gave any, else a sentence for its condition, never the bare
// condition name.
//
// Errors may carry their words in several languages (<text xml:lang=...>):
// the one in the user's language is shown, else the English one, else the
// first. A <text> without a language of its own is in the language the
// caller names for it (the stream's), or in none known.

// The words of the error's <text> children chosen as above; empty when
// none has any.
QString errorTextInUserLanguage(const QDomElement &error, const QString &untaggedLanguage = QString());
// The name of the error's condition: its first child element other than
// <text>; empty when it has none.
QString errorCondition(const QDomElement &error);

// The sentences for the conditions of a <stream:error>, of a stanza's
// <error/> and of a SASL <failure/>; a condition these do not know gets a
// general sentence that names it. detail is what the condition element
// holds: for see-other-host, the host the server points to.
QString streamErrorSentence(const QString &condition, const QString &detail = QString());
QString stanzaErrorSentence(const QString &condition);
QString saslFailureSentence(const QString &condition);

// The reason a <stream:error> gives: its words, else the sentence for its
// condition, else its own text (older servers). A see-other-host always
// names the host, with the server's words behind the sentence.
QString streamErrorReason(const QDomElement &error, const QString &streamLanguage);
// The reason a SASL <failure/> gives: its words, else the sentence for its
// condition.
QString saslFailureReason(const QDomElement &failure);
