#pragma once

#include "transports/CTAOscar.h"

// The ICQ session: messages keep their bytes (the controller decodes them),
// presence comes from the status code.
class CTAICQ : public CTAOscar
{
    Q_OBJECT
public:
    CTAICQ() = default;

protected:
    CMessage ParseMessage(COscarSnac &snac) override;
    void ParseBuddyStatus(COscarSnac &snac) override;
};
