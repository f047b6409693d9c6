/*
 * Builds the sign-on account from a copy, taking host and port from the environment independently,
 * so one can be overridden while the other keeps its stored value.
 */
#include "Common/TransportSettings.h"

#include "Common/config/Endpoints.h"

CTransportAccount CTransportSettings::sessionAccount(int network) const
{
    CTransportAccount account = *this;
    const Endpoints::Key host = Endpoints::nativeHostKey(network);
    const Endpoints::Key port = Endpoints::nativePortKey(network);
    if (Endpoints::fromEnvironment(host))
        account.strHost = Endpoints::value(host);
    if (Endpoints::fromEnvironment(port))
        account.nPort = Endpoints::intValue(port);
    return account;
}
