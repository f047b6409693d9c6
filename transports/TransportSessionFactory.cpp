#include "transports/TransportSessionFactory.h"

#include "jabber/types/JabberText.h"
#include "transports/CTAAIM.h"
#include "transports/CTAICQ.h"
#include "transports/CTAYahoo.h"
#include "transports/CTransportSession.h"

namespace
{

TransportSessionFactory &installedFactory()
{
    static TransportSessionFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<CTransportSession> nativeTransportSession(int network)
{
    // A network without a session of its own gets none; the manager then
    // drops requests to it.
    switch (network) {
    case NetworkIcq:
        return std::make_unique<CTAICQ>();
    case NetworkAim:
        return std::make_unique<CTAAIM>();
    case NetworkYahoo:
        return std::make_unique<CTAYahoo>();
    default:
        return nullptr;
    }
}

TransportSessionFactory transportSessionFactory()
{
    const TransportSessionFactory &factory = installedFactory();
    return factory ? factory : TransportSessionFactory(&nativeTransportSession);
}

void setTransportSessionFactory(TransportSessionFactory factory)
{
    installedFactory() = std::move(factory);
}
