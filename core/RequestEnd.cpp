/*
 * Lets three watchers race for one answer: the task's finished signal, its destruction and a
 * timer. They share one stored callback, and the first to report takes it out, so the later ones
 * find it empty. All are bound to `context`, which silences them when it goes.
 */
#include "core/RequestEnd.h"

#include "jabber/CJTask.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

void whenRequestEnds(
    CJTask *task, QObject *context, int limitMs, std::function<void(bool ok, const QString &failure)> ended)
{
    auto pending = std::make_shared<std::function<void(bool, const QString &)>>(std::move(ended));
    const auto report = [pending](bool ok, const QString &failure) {
        if (!*pending)
            return;
        // Emptied before the call, since `ended` may run an event loop in which another watcher
        // fires.
        const auto call = std::move(*pending);
        *pending = nullptr;
        call(ok, failure);
    };
    QPointer<CJTask> watched(task);
    QObject::connect(task, &CJTask::finished, context, [report](CJTask *done) {
        QString failure = done->errorText();
        if (!done->success() && failure.isEmpty())
            failure = QCoreApplication::translate("CBLayer", "The server refused the request.");
        report(done->success(), failure);
    });
    // A task dropped with its connection never finishes.
    QObject::connect(task, &QObject::destroyed, context, [report] {
        report(false,
            QCoreApplication::translate("CBLayer", "The connection closed before the server answered."));
    });
    QTimer::singleShot(limitMs, context, [report, watched] {
        // A task that is done answers through finished.
        if (watched && watched->isDone())
            return;
        report(false, QCoreApplication::translate("CBLayer", "The server did not answer in time."));
    });
}
