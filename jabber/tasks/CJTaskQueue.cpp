#include "jabber/tasks/CJTaskQueue.h"

#include <QTimer>

#include "jabber/tasks/CJTaskRoster.h"
#include "jabber/types/JabberText.h"

CJTaskQueue::CJTaskQueue(CJTask *parent)
    : CJTask(parent)
{
}

void CJTaskQueue::add(CJTask *task)
{
    m_items.append(task);
    emit countChanged();
    if (!m_current)
        next();
}

void CJTaskQueue::next()
{
    if (!m_running)
        return;
    m_current = m_items.isEmpty() ? nullptr : m_items.first();
    if (m_current)
        m_current->go();
}

void CJTaskQueue::go()
{
    m_running = true;
    if (!m_current)
        next();
}

void CJTaskQueue::stop()
{
    m_running = false;
    if (!m_current)
        return;
    CJTask *current = m_current;
    m_current = nullptr;
    if (current->isDone()) {
        // Answered, its removal still pending: it is finished with.
        m_items.removeOne(current);
        current->deleteLater();
    } else {
        // Sent but unanswered: it stays first and goes out again, same
        // stanza and id, at the next start.
        current->stop();
    }
}

void CJTaskQueue::onChildFinished(CJTask *child)
{
    emit itemDone(child);
    // The item's own finish is still on the stack; remove it afterwards.
    QTimer::singleShot(0, this, &CJTaskQueue::afterDone);
}

void CJTaskQueue::afterDone()
{
    // A stop and a restart in between may already have sent the next item;
    // that one is neither finished nor to be sent twice.
    if (m_current && m_current->isDone()) {
        CJTask *done = m_current;
        m_current = nullptr;
        m_items.removeOne(done);
        delete done;
    }
    emit countChanged();
    if (!m_current)
        next();
}

QString CJTaskQueue::toString() const
{
    QStringList saved;
    for (const CJTask *item : m_items) {
        const QString text = item->toString();
        if (!text.isEmpty())
            saved.append(text);
    }
    return joinQueueLines(saved);
}

bool CJTaskQueue::fromString(const QString &text)
{
    for (const QString &part : splitQueueLines(text)) {
        auto *task = new CJTaskRoster(this);
        if (task->fromString(part))
            add(task);
        else
            delete task;
    }
    next();
    return true;
}
