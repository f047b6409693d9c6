#pragma once

// Moving an open connection from one socket object to another: the plain
// socket a stream starts on hands its connection to a TLS socket when the
// stream is upgraded, so the TLS library loads only for streams that use it.

#include <QtGlobal>

#include <functional>

namespace Platform
{

// A second descriptor for the same open connection, which stays open when
// the first is closed; -1 when the system refuses.
qintptr duplicateSocket(qintptr descriptor);

// Tests replace the system's duplication, to see it refused; an empty
// function restores it.
using SocketDuplicator = std::function<qintptr(qintptr descriptor)>;
void setSocketDuplicator(SocketDuplicator duplicator);

// Closes a descriptor that no socket object took over.
void closeSocket(qintptr descriptor);

} // namespace Platform
