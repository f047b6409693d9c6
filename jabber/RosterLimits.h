#pragma once

#include <QString>
#include <QtGlobal>

class CJabRosterEntry;

// What a server can make the roster hold, whether it sends one huge reply
// at sign-on or pushes contacts one by one afterwards: each field of an
// item has a length of its own, an item a size, and the roster a number of
// contacts and a size in all. Input past a limit is refused, and the
// connection ends with one of the sentences below as its reason.
namespace RosterLimits
{

// Contacts in the roster, from the reply and the pushes together.
constexpr int MaxItems = 100000;
// Characters of one item: as sent in a reply, as held from a push.
constexpr qint64 MaxItemSize = 16 * 1024;
// Characters of a reply's items together, and of what the roster holds
// (addresses, names, groups) after pushes: a real roster of the most items
// stays far below it.
constexpr qint64 MaxTotalSize = 16 * 1024 * 1024;
// An address of three parts of 1023 bytes each at most.
constexpr int MaxJidLength = 3071;
constexpr int MaxNameLength = 1024;
constexpr int MaxGroupLength = 1024;
// "none", "to", "from", "both" or "remove".
constexpr int MaxSubscriptionLength = 32;

// The characters the entry holds in its address, name, subscription and
// groups.
qint64 heldSize(const CJabRosterEntry &entry);
// Why the item may not be taken (a field or the item too long); empty when
// it may.
QString itemProblem(const CJabRosterEntry &entry);
QString tooManyItems();
QString itemTooLarge();
QString tooLarge();

} // namespace RosterLimits
