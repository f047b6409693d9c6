#pragma once

#include <QObject>
#include <QString>

class CDevIO;
class QDomDocument;
class QDomElement;

// One request or listener of the Jabber engine. Tasks form a tree (the
// object tree) rooted at a CDevIO: a request sends its stanza in go(), is
// offered every incoming stanza until it recognises its reply, and reports
// its result by finishing. The framework never deletes a finished task;
// whoever created it does, through deleteLater.
class CJTask : public QObject
{
    Q_OBJECT
public:
    // A task under a parent task; it takes its stanza id from the tree.
    explicit CJTask(CJTask *parent);
    // The root of a CDevIO's tree: no parent task and an empty id.
    explicit CJTask(CDevIO *io);
    ~CJTask() override;

    CJTask *parentTask() const { return m_parent; }
    CDevIO *io() const { return m_io; }
    // The one document in which every outgoing element of the tree is made.
    QDomDocument &doc() const;
    const QString &id() const { return m_id; }
    bool isRoot() const { return m_root; }
    bool isDone() const { return m_done; }
    bool success() const { return m_success; }
    const QString &errorText() const { return m_errorText; }

    void send(const QDomElement &stanza);
    void setError(const QString &text);
    // Marks the task done, emits finished, then tells the parent.
    void finish(bool ok);

    // First direct child whose class is exactly className, or null.
    CJTask *findChild(const QString &className) const;
    // First direct child with this stanza id, or null.
    CJTask *findById(const QString &id) const;

    virtual void go();
    virtual void stop();
    // Offers the stanza to the children in creation order; the first that
    // takes it wins. Listeners and requests override this.
    virtual bool take(const QDomElement &stanza);
    virtual void onChildFinished(CJTask *child);
    // Tasks that can wait in the offline queue save themselves as text.
    virtual QString toString() const;
    [[nodiscard]] virtual bool fromString(const QString &text);
    // Disposable tasks are dropped when the connection ends.
    virtual bool isDisposable() const;
    // Persistent tasks never count as pending requests.
    virtual bool isPersistent() const;

signals:
    void finished(CJTask *task);
    void childFinished(CJTask *child);
    void childAdded(CJTask *child);
    void childRemoved(CJTask *child);

protected:
    // True when the stanza carries this task's id and comes from someone
    // who may answer a request sent to `to` (see CDevIO::acceptsReplyFrom).
    bool isReply(const QDomElement &stanza, const QString &to) const;

private:
    QString m_id;
    QString m_errorText;
    bool m_success = false;
    bool m_done = false;
    CDevIO *m_io = nullptr;
    bool m_root = false;
    CJTask *m_parent = nullptr;
    bool m_destroying = false;
};
