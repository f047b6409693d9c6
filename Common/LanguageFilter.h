#pragma once

#include <QString>
#include <QStringList>

// The list of unwanted words, badwords.txt in the data folder, shared by all
// profiles. Each word is a pattern matched without regard to case. Nothing is
// cached: every call reads the file anew, so a change applies to the next
// message.

// The words in file order; empty when the file cannot be read.
QStringList loadBadWords();
// Replaces the whole list. False when the file could not be written; the old
// file then stays as it was.
[[nodiscard]] bool saveBadWords(const QStringList &words);
// Replaces every non-empty match of every word by one "*" per character of
// the word; a word added from a message (see addBadWord) by one per
// character of the text it was added for. A word that is not a valid
// pattern matches nothing.
void filterBadWords(QString &text);
// Appends a word taken from a message, as a pattern that matches exactly that
// text, unless the list already holds it. False when the file could not be
// read or written.
[[nodiscard]] bool addBadWord(const QString &word);
