#pragma once

struct CProxySettings;

// Where the program-wide proxy settings are published for every new socket
// to copy (CAppConfig publishes its own); null until they are.
namespace ProxyPublication
{
const CProxySettings *published();
void publish(const CProxySettings *settings);
} // namespace ProxyPublication
