#include "Common/KeychainCredentialStore.h"

#include "Common/base/DebugLog.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace
{

// A keyring that does not answer within this time counts as unavailable.
constexpr int JobTimeoutMs = 20000;

// Runs the job to its end; false when it timed out.
bool runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(JobTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

CCredentialStore::Result resultOf(const QKeychain::Job &job, bool finished, const char *what)
{
    if (!finished) {
        debugLog(DebugHighLevel,
            QStringLiteral("CKeychainCredentialStore: %1 timed out\n").arg(QLatin1String(what)));
        return CCredentialStore::Result::Unavailable;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        return CCredentialStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return CCredentialStore::Result::NotFound;
    default:
        debugLog(DebugHighLevel,
            QStringLiteral("CKeychainCredentialStore: %1 failed: %2\n")
                .arg(QLatin1String(what), job.errorString()));
        return CCredentialStore::Result::Unavailable;
    }
}

} // namespace

CKeychainCredentialStore::CKeychainCredentialStore(const QString &service)
    : m_service(service)
{
}

CCredentialStore::Result CKeychainCredentialStore::read(const QString &key, QString &secret)
{
    if (m_stalled)
        return Result::Unavailable;
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    const bool finished = runJob(job);
    m_stalled = !finished;
    const Result result = resultOf(job, finished, "read");
    if (result == Result::Ok)
        secret = job.textData();
    return result;
}

CCredentialStore::Result CKeychainCredentialStore::write(const QString &key, const QString &secret)
{
    if (secret.isEmpty())
        return remove(key);
    if (m_stalled)
        return Result::Unavailable;
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    const bool finished = runJob(job);
    m_stalled = !finished;
    return resultOf(job, finished, "write");
}

CCredentialStore::Result CKeychainCredentialStore::remove(const QString &key)
{
    if (m_stalled)
        return Result::Unavailable;
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    const bool finished = runJob(job);
    m_stalled = !finished;
    const Result result = resultOf(job, finished, "delete");
    return result == Result::NotFound ? Result::Ok : result;
}
