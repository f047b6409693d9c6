// co-brand.ini: the brand settings and endpoint overrides read from the
// fuzzer's bytes.
#include "fuzz/FuzzSupport.h"
#include "shell/web/CCoBrandInfo.h"

namespace
{

QString g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    g_path = fuzz::scratchDir() + QStringLiteral("/co-brand.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(g_path, fuzz::bytes(data, size));
    CCoBrandInfo brand;
    FUZZ_CHECK(brand.Load(g_path));
    return 0;
}
