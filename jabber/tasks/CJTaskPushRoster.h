#pragma once

#include "jabber/CJTask.h"
#include "jabber/types/CJabRoster.h"

// Receives the roster changes the server pushes (an item added, changed or
// removed by another client of the account or by the server itself).
// Pushes are taken only with no sender or from the account's bare address:
// a stranger cannot edit the roster, and another client of the account
// edits it only through the server, whose push then brings the change.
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
