#pragma once

#include "jabber/CJTask.h"
#include "jabber/types/CJabMessage.h"

// Writes one message to the stream. Messages have no reply, so the request
// finishes as soon as the stanza is out.
class CJTaskMessage : public CJTask
{
    Q_OBJECT
public:
    // The message is copied; later changes to the caller's record do not
    // matter.
    CJTaskMessage(CJTask *parent, const CJabMessage &message);

    void go() override;

private:
    CJabMessage m_message;
};
