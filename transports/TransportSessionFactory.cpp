/*
 * Decides which function builds the network sessions. One process-wide slot holds an installed
 * factory; while it is empty, callers get nativeTransportSession, which makes a new session that
 * the caller owns.
 */
#include "transports/TransportSessionFactory.h"

#include "jabber/types/JabberText.h"
#include "transports/CTAAIM.h"
#include "transports/CTAICQ.h"
#include "transports/CTAMSN.h"
#include "transports/CTAYahoo.h"
#include "transports/CTransportSession.h"

namespace
{

TransportSessionFactory &installedFactory()
{
    // Built empty on first use, so it is ready even for a call made during static initialisation.
    static TransportSessionFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<CTransportSession> nativeTransportSession(int network)
{
    // Every native network has a session of its own.
    switch (network) {
    case NetworkIcq:
        return std::make_unique<CTAICQ>();
    case NetworkMsn:
        return std::make_unique<CTAMSN>();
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
    // The factory is returned by value: a later install does not change one already handed out.
    return factory ? factory : TransportSessionFactory(&nativeTransportSession);
}

void setTransportSessionFactory(TransportSessionFactory factory)
{
    installedFactory() = std::move(factory);
}
