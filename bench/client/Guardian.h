#pragma once

// A process of the runner's own that outlives it: told of every server and
// client the runner starts and every folder it fills, it stops and removes
// what is left of them once the runner has ended, however it ended (an
// error, SIGINT, SIGTERM, even SIGKILL): its end of a pipe sees the runner's
// end close.

#include <QString>

namespace Guardian
{

// Forks the guardian. Called while the runner has a single thread, before
// Qt starts any. False when it could not start.
bool start();

// A process to stop (SIGTERM, then SIGKILL) should the runner end first;
// forgotten again once the runner stopped it itself.
void watchProcess(qint64 pid);
void forgetProcess(qint64 pid);
// A folder to remove once the watched processes are gone.
void watchFolder(const QString &path);

} // namespace Guardian
