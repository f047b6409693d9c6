#pragma once

#include <QString>

// A native network's ID as the user part of a Jabber address at that
// network's transport, and back. A native ID may hold what an address gives
// a meaning to (an e-mail-style screen name, a "/"), so "\", "@" and "/" are
// written as "\5c", "\40" and "\2f"; every other character, case and blanks
// included, stays as it is, so ordinary IDs keep the addresses they always
// had.
namespace NativeIdNode
{

QString fromId(const QString &id);
// The inverse of fromId. A "\" that does not start one of its three escapes
// maps to no ID, and neither does an empty node: the result is a null
// string and the caller refuses the address.
QString toId(const QString &node);

} // namespace NativeIdNode
