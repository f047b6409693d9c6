#pragma once

#include "jabber/CJTask.h"

// Answers other entities' questions about the client: which software it
// is (jabber:iq:version), what time it is (jabber:iq:time), what it can do
// (disco#info) and whether it is still there (urn:xmpp:ping).
class CJTaskServInfo : public CJTask
{
    Q_OBJECT
public:
    explicit CJTaskServInfo(CJTask *parent);

    bool take(const QDomElement &stanza) override;
    bool isPersistent() const override { return true; }
};
