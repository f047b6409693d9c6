// user.dat: the profile record read from the fuzzer's bytes. A file that
// loads is saved, and the saved file must load and save again to the same
// bytes: nothing a profile holds may be lost or changed by its own save.
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>

#include <memory>

namespace
{

QString g_path;
QString g_copy;
QString g_again;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    QDir().mkpath(fuzz::scratchDir() + QStringLiteral("/profile"));
    QDir().mkpath(fuzz::scratchDir() + QStringLiteral("/copy"));
    QDir().mkpath(fuzz::scratchDir() + QStringLiteral("/again"));
    g_path = fuzz::scratchDir() + QStringLiteral("/profile/user.dat");
    g_copy = fuzz::scratchDir() + QStringLiteral("/copy/user.dat");
    g_again = fuzz::scratchDir() + QStringLiteral("/again/user.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFile(g_path, fuzz::bytes(data, size));
    CProfile profile;
    if (!profile.load(g_path))
        return 0;
    profile.account.jid();
    profile.ownUserInfo();
    FUZZ_CHECK(profile.save(g_copy));
    CProfile again;
    FUZZ_CHECK(again.load(g_copy));
    FUZZ_CHECK(again.save(g_again));
    FUZZ_CHECK(fuzz::readFile(g_copy) == fuzz::readFile(g_again));
    return 0;
}
