#include "transports/TransportSessionFactory.h"

#include "transports/CTAAIM.h"
#include "transports/CTAICQ.h"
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
    case 0:
        return std::make_unique<CTAICQ>();
    case 2:
        return std::make_unique<CTAAIM>();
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
