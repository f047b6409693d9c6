#pragma once

#include <QDomElement>

#include "jabber/CJTask.h"
#include "jabber/types/Jid.h"
#include "jabber/types/MStatus.h"

// Sends one presence: the account's own (status, text, priority) or one
// addressed to a contact about a subscription. Presences have no reply, so
// the request finishes in go().
class CJTaskPresence : public CJTask
{
    Q_OBJECT
public:
    // Types of an addressed presence; any other number sends a plain
    // available presence to the contact.
    enum SubType { Subscribe = 0, Subscribed = 1, Unsubscribe = 2, Unsubscribed = 3, Unavailable = 4 };

    explicit CJTaskPresence(CJTask *parent);

    void set(MSTATUS status, const QString &statusText, int priority);
    void sub(const Jid &contact, int type);

    MSTATUS status() const { return m_status; }
    const QString &statusText() const { return m_statusText; }
    int priority() const { return m_priority; }

    void go() override;

signals:
    // The own status just announced; not for offline or addressed presences.
    void receivePresence(MSTATUS status, const QString &statusText);

private:
    enum Kind { Own = 0, Addressed = 1 };

    MSTATUS m_status = MSTATUS::Offline;
    int m_priority = 0;
    QString m_statusText;
    QDomElement m_stanza;
    int m_kind = Own;
};
