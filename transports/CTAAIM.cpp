/*
 * Adapts the shared OSCAR session to AIM: text that came with a message is reduced to plain text,
 * and one bit of the user class word decides between away and online.
 */
#include "transports/CTAAIM.h"

#include "Common/TextUtils.h"
#include "transports/TransportStatus.h"

namespace
{

constexpr quint16 TlvUserClass = 1;
constexpr quint16 ClassAway = 0x0020;

} // namespace

CMessage CTAAIM::ParseMessage(COscarSnac &snac)
{
    CMessage message = CTAOscar::ParseMessage(snac);
    if (!message.text.isEmpty())
        message.text = richToPlain(message.text);
    return message;
}

void CTAAIM::ParseBuddyStatus(COscarSnac &snac)
{
    ReportBuddyStatus(snac, TlvUserClass, 2, [](COscarBuffer &value) -> QString {
        return value.GetWord() & ClassAway ? TransportStatus::Away : TransportStatus::Online;
    });
}
