#pragma once

// The program asked from outside to end: by the system at shutdown, by the
// session manager when the user logs out, by a terminal's interrupt key or
// hang-up. The request reaches the program in its event loop, so that it can
// end as File > Exit ends it, its settings saved and its sessions signed off.

#include <QObject>

#include <functional>

namespace Platform
{

// From now on every such request calls handler from the event loop of the
// thread that made the call, while context lives (and is ignored after);
// the request no longer ends the program by itself. A later call replaces
// the handler.
void onTerminationRequest(QObject *context, std::function<void()> handler);

} // namespace Platform
