// users.dat: the details cache read from the fuzzer's bytes.
#include "Common/CUserDetailsCache.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>

namespace
{

// Set once at start-up; each input derives the cache file's path from it and loads through it.
QString g_userDat;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    QDir().mkpath(fuzz::scratchDir() + QStringLiteral("/profile"));
    g_userDat = fuzz::scratchDir() + QStringLiteral("/profile/user.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(CUserDetailsCache::filePath(g_userDat), fuzz::bytes(data, size));
    CUserDetailsCache cache;
    cache.load(g_userDat);
    // Runs whether or not the load succeeded, with capitals and a resource in the address; the
    // result is dropped, since no particular answer is expected.
    cache.get(QStringLiteral("Someone@Example.org/home"));
    return 0;
}
