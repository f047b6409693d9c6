#pragma once

#include <QDateTime>
#include <QMetaType>

#include "jabber/CJTask.h"
#include "jabber/types/Jid.h"
#include "jabber/types/MStatus.h"

// Receives every presence of the stream: subscription requests and answers
// as an address and a number, availability as an Info record.
class CJTaskPushPresence : public CJTask
{
    Q_OBJECT
public:
    // One availability presence.
    struct Info {
        Jid jid; // the sender, resource included
        MSTATUS status = MSTATUS::Online;
        int priority = 0;
        QString statusText;
        QString music; // title being played; empty when none
        QDateTime stamp; // local: reception, or the sender's delay stamp
    };

    // The numbers of subscription(); the same as the outgoing requests'.
    enum SubType { Subscribe = 0, Subscribed = 1, Unsubscribe = 2, Unsubscribed = 3 };

    explicit CJTaskPushPresence(CJTask *parent);

    bool take(const QDomElement &stanza) override;
    bool isPersistent() const override { return true; }

signals:
    void presence(const CJTaskPushPresence::Info &info);
    void subscription(const Jid &jid, int type);
};

Q_DECLARE_METATYPE(CJTaskPushPresence::Info)
