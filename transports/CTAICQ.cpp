#include "transports/CTAICQ.h"

namespace
{

constexpr quint16 TlvStatus = 6;

} // namespace

CMessage CTAICQ::ParseMessage(COscarSnac &snac)
{
    return CTAOscar::ParseMessage(snac);
}

void CTAICQ::ParseBuddyStatus(COscarSnac &snac)
{
    ReportBuddyStatus(snac, TlvStatus, 4, [](COscarBuffer &value) -> QString {
        value.Skip(2); // the status flags
        const quint16 code = value.GetWord();
        for (const StatusCode &entry : statusTable) {
            if (entry.code == code)
                return entry.word;
        }
        // An unknown code leaves the buddy's presence as it was.
        return QString();
    });
}
