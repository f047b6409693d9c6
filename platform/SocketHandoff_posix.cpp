#include "platform/SocketHandoff.h"

#include <fcntl.h>
#include <unistd.h>

namespace Platform
{

qintptr duplicateSocket(qintptr descriptor)
{
    if (descriptor < 0)
        return -1;
    // Not inherited by programs started later, like Qt's own descriptors.
    return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

void closeSocket(qintptr descriptor)
{
    if (descriptor >= 0)
        ::close(int(descriptor));
}

} // namespace Platform
