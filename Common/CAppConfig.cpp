#include "Common/CAppConfig.h"

namespace {
const CProxySettings *g_published = nullptr;
}

CAppConfig &CAppConfig::instance()
{
    static CAppConfig config;
    return config;
}

const CProxySettings *CAppConfig::publishedProxy()
{
    return g_published;
}

void CAppConfig::publishProxy()
{
    g_published = &instance().defaultproxy;
}
