#include "transports/TransportSessionFactory.h"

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
    // No network has a session of its own yet; the manager then has none for
    // it and requests to that network are dropped.
    Q_UNUSED(network);
    return nullptr;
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
