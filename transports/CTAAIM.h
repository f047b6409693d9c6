#pragma once

#include "transports/CTAOscar.h"

// The AIM session: messages arrive as HTML, presence comes from the user class.
class CTAAIM : public CTAOscar
{
    Q_OBJECT
public:
    CTAAIM() = default;

protected:
    CMessage ParseMessage(COscarSnac &snac) override;
    void ParseBuddyStatus(COscarSnac &snac) override;
};
