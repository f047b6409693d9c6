#include "jabber/CJTask.h"

#include <QDomElement>
#include <QPointer>

#include "jabber/CDevIO.h"

CJTask::CJTask(CJTask *parent)
    : QObject(parent)
    , m_io(parent->io())
    , m_parent(parent)
{
    m_id = m_io->genId();
    // The toolkit's own child event reaches the parent while this object is
    // still a bare QObject, so the parent announces its new child here.
    emit m_parent->childAdded(this);
}

CJTask::CJTask(CDevIO *io)
    : QObject(io)
    , m_io(io)
    , m_root(true)
{
}

CJTask::~CJTask()
{
    m_destroying = true;
    // Children go first, while this is still a whole task; a subtree that
    // dies with its parent reports nothing, only its top reports removal.
    while (!children().isEmpty())
        delete children().first();
    if (m_parent && !m_parent->m_destroying)
        emit m_parent->childRemoved(this);
}

QDomDocument &CJTask::doc() const
{
    return m_io->doc();
}

void CJTask::send(const QDomElement &stanza)
{
    m_io->outgoing(stanza);
}

void CJTask::setError(const QString &text)
{
    m_errorText = text;
}

void CJTask::finish(bool ok)
{
    m_success = ok;
    m_done = true;
    QPointer<CJTask> self(this);
    emit finished(this);
    if (self && m_parent)
        m_parent->onChildFinished(this);
}

CJTask *CJTask::findChild(const QString &className) const
{
    for (QObject *child : children()) {
        if (className == QLatin1String(child->metaObject()->className()))
            return qobject_cast<CJTask *>(child);
    }
    return nullptr;
}

CJTask *CJTask::findById(const QString &id) const
{
    for (QObject *child : children()) {
        CJTask *task = qobject_cast<CJTask *>(child);
        if (task && task->id() == id)
            return task;
    }
    return nullptr;
}

void CJTask::go() { }

void CJTask::stop() { }

bool CJTask::take(const QDomElement &stanza)
{
    // A taker may create or drop tasks while the stanza is being offered:
    // walk a guarded snapshot so new tasks wait for the next stanza and
    // dropped ones are skipped.
    QList<QPointer<CJTask>> snapshot;
    for (QObject *child : children()) {
        if (CJTask *task = qobject_cast<CJTask *>(child))
            snapshot.append(task);
    }
    for (const QPointer<CJTask> &task : snapshot) {
        if (task && task->take(stanza))
            return true;
    }
    return false;
}

void CJTask::onChildFinished(CJTask *child)
{
    m_io->reportDone(child);
    emit childFinished(child);
}

QString CJTask::toString() const
{
    return QString();
}

bool CJTask::fromString(const QString &)
{
    return false;
}

bool CJTask::isDisposable() const
{
    return true;
}

bool CJTask::isPersistent() const
{
    return false;
}

bool CJTask::isReply(const QDomElement &stanza, const QString &to) const
{
    return stanza.attribute(QStringLiteral("id")) == m_id
        && m_io->acceptsReplyFrom(stanza.attribute(QStringLiteral("from")), to);
}
