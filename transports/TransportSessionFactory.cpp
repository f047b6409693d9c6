#include "transports/TransportSessionFactory.h"

#include "jabber/types/JabberText.h"
#include "transports/CTAMSN.h"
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
    if (network == NetworkMsn)
        return std::make_unique<CTAMSN>();
    // A network without a session of its own: the manager then has none for
    // it and requests to that network are dropped.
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
