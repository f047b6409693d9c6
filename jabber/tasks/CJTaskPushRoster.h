#pragma once

#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"

// Receives the roster changes the server pushes (an item added, changed or
// removed by another client of the account or by the server itself).
// Pushes are taken only with no sender or from the account's bare address:
// neither a stranger nor another client of the account can edit the roster.
class CJTaskPushRoster : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskPushRoster(CJTask *parent);

    bool take(const QDomElement &stanza) override;
    bool isPersistent() const override { return true; }

signals:
    // The pushed items, marked as pushed; valid during the signal only.
    void roster(CJabRoster &items);
};
