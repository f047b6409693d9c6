/*
 * Shares one borrowed pointer; the settings behind it must outlive their publication.
 */
#include "Common/base/ProxyPublication.h"

namespace
{
const CProxySettings *g_published = nullptr;
} // namespace

namespace ProxyPublication
{

const CProxySettings *published()
{
    return g_published;
}

void publish(const CProxySettings *settings)
{
    g_published = settings;
}

} // namespace ProxyPublication
