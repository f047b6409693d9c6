// config.dat: the program-wide proxy settings read from the fuzzer's bytes.
#include "Common/CAppConfig.h"
#include "Common/CredentialStore.h"
#include "fuzz/FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    CAppConfig::instance().strDataDir = fuzz::scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(CAppConfig::configFilePath(), fuzz::bytes(data, size));
    // The configuration object lives across inputs, so without this reset the proxy settings of an
    // earlier file could carry over into this load.
    CAppConfig::instance().defaultproxy = CProxySettings();
    CAppConfig::loadConfig();
    // Compares addresses: whatever the file held, the published proxy must be the configuration's
    // own member.
    FUZZ_CHECK(CAppConfig::publishedProxy() == &CAppConfig::instance().defaultproxy);
    return 0;
}
