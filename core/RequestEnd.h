#pragma once

#include <QString>

#include <functional>

class CJTask;
class QObject;

// Calls `ended` exactly once, whichever way a request ends: its answer
// (ok), an error reply (the task's error text), the connection dropping the
// task before an answer came, or no answer within limitMs. A window that
// waits on a request is told in every case, so that it never stays locked.
// Nothing is called once `context` is gone.
void whenRequestEnds(
    CJTask *task, QObject *context, int limitMs, std::function<void(bool ok, const QString &failure)> ended);
