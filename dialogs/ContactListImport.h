#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "Common/CAddUserInfo.h"

// Readers of the contact lists other clients export: ICQ (.clb), AIM (.blt)
// and MSN (.ctt). Each takes the file's bytes and returns the contacts found,
// in file order, with an empty group; what a reader cannot make sense of
// yields nothing. The ICQ and AIM lists are 8-bit text, one character per
// byte, read in lines of at most LinePiece bytes (a longer line counts as
// several); the MSN list is XML and decodes as its declaration says.
//
// A native ID becomes the user part of its transport address the way the
// transports write it (so "spy@attacker.example/x" stays an ICQ contact);
// an ID with markup ("<", ">"), control characters or the controls that turn the
// direction of text is refused, and a list holds at most MaxContacts.
// What is refused or beyond the bound is counted in skipped, when given.
namespace ContactListImport
{

// Files above this size are refused unread.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
constexpr int LinePiece = 4095;
constexpr int MaxContacts = 2000;

// "UIN;nick" fields: the second and third of a line of at least three ";".
QList<CAddUserInfo> readIcqList(const QByteArray &bytes, int *skipped = nullptr);
// Screen names inside the file's "list" block.
QList<CAddUserInfo> readAimList(const QByteArray &bytes, int *skipped = nullptr);
// The "contact" elements of the first "service" element that has a
// "contactlist"; a document type declaration refuses the file.
QList<CAddUserInfo> readMsnList(const QByteArray &bytes, int *skipped = nullptr);

// The reader for a file name's extension (".clb", ".blt" or ".ctt", any
// case) applied to the file; nothing for another extension, a file above
// MaxFileSize or one that cannot be read.
QList<CAddUserInfo> readFile(const QString &path, int *skipped = nullptr);

} // namespace ContactListImport
