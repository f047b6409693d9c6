#pragma once

#include <QList>
#include <QPointer>

#include "jabber/CJTask.h"

// Requests that must reach the server one at a time and must survive a lost
// connection: roster item updates and removals. Items wait while the account is offline,
// go out in the order they were added once it is online, and the unsent ones
// can be saved as one line of text and restored at the next start.
class CJTaskQueue : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskQueue(CJTask *parent);

    // The task must have been created with this queue as its parent.
    void add(CJTask *task);
    // Items waiting, the running one included.
    int count() const { return int(m_items.size()); }
    void next();

    void go() override;
    void stop() override;
    void onChildFinished(CJTask *child) override;
    QString toString() const override;
    [[nodiscard]] bool fromString(const QString &text) override;
    bool isDisposable() const override { return false; }
    bool isPersistent() const override { return false; }

signals:
    void countChanged();
    void itemDone(CJTask *item);

private slots:
    void afterDone();

private:
    QPointer<CJTask> m_current;
    QList<CJTask *> m_items;
    bool m_running = false;
};
