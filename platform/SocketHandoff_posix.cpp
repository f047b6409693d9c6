/*
 * Duplicates and closes the descriptors of open connections, with one process-wide replacement
 * that takes over the duplication while it is set.
 */
#include "platform/SocketHandoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace Platform
{

namespace
{

SocketDuplicator &duplicator()
{
    static SocketDuplicator replacement;
    return replacement;
}

} // namespace

qintptr duplicateSocket(qintptr descriptor)
{
    // The replacement is asked before the range check, so it also gets negative descriptors.
    if (const SocketDuplicator &replacement = duplicator())
        return replacement(descriptor);
    if (descriptor < 0)
        return -1;
    // Not inherited by programs started later, like Qt's own descriptors.
    return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

void setSocketDuplicator(SocketDuplicator replacement)
{
    duplicator() = std::move(replacement);
}

void closeSocket(qintptr descriptor)
{
    if (descriptor >= 0)
        ::close(int(descriptor));
}

} // namespace Platform
