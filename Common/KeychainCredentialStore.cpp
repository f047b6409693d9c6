/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. run() has postJob queue the job on a
 * worker thread, waits on the semaphore in the shared Outcome, then maps the job's error to a
 * Result. prepare() queues the probe read early and leaves its Outcome for run() to collect. Once
 * a wait times out, m_stalled makes later calls return Unavailable without queuing anything.
 */
#include "Common/KeychainCredentialStore.h"

#include "Common/base/DebugLog.h"

#include <QSemaphore>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <memory>

// Shared, so that a job that ends after the caller gave up still has
// somewhere to write.
struct CKeychainCredentialStore::Outcome {
    QSemaphore done;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;
};

namespace
{

// How long the destructor lets the worker finish a job still running.
constexpr unsigned long StopWaitMs = 2000;

const char *jobName(int job)
{
    // Indexed by the value of Job, so the order must match Read, Write, Remove in the enum.
    static const char *const names[] = { "read", "write", "delete" };
    return names[job];
}

} // namespace

CKeychainCredentialStore::CKeychainCredentialStore(const QString &service, int timeoutMs)
    : m_service(service)
    , m_timeoutMs(timeoutMs)
{
}

CKeychainCredentialStore::~CKeychainCredentialStore()
{
    if (!m_thread)
        return;
    // quit() only ends the event loop; it does not interrupt a keyring call in progress, hence the
    // bounded wait.
    m_thread->quit();
    if (m_thread->wait(StopWaitMs)) {
        // The context belongs to the worker thread, so it is deleted from here only once that
        // thread has ended.
        delete m_context;
        delete m_thread;
        return;
    }
    // A keyring call that never returns holds the worker: the thread is left
    // to the end of the process rather than destroyed while it runs.
    debugLog(DebugHighLevel, QStringLiteral("CKeychainCredentialStore: the keyring worker did not stop\n"));
}

void CKeychainCredentialStore::postJob(QObject *worker, Job job, const QString &service, const QString &key,
    const QString &secret, const std::shared_ptr<Outcome> &outcome)
{
    // The lambda runs later on the worker's thread and holds copies of its arguments, because the
    // caller may have timed out and returned by then.
    QMetaObject::invokeMethod(
        worker,
        [job, key, secret, service, outcome] {
            QKeychain::Job *task = nullptr;
            if (job == Job::Read) {
                task = new QKeychain::ReadPasswordJob(service);
            } else if (job == Job::Write) {
                auto *write = new QKeychain::WritePasswordJob(service);
                write->setTextData(secret);
                task = write;
            } else {
                task = new QKeychain::DeletePasswordJob(service);
            }
            task->setAutoDelete(true);
            task->setInsecureFallback(false);
            task->setKey(key);
            // Connected before start() so that the end cannot be missed. The job deletes itself
            // afterwards, so its results are copied out here.
            QObject::connect(task, &QKeychain::Job::finished, [outcome](QKeychain::Job *finished) {
                outcome->error = finished->error();
                outcome->errorString = finished->errorString();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    outcome->text = read->textData();
                // Released last: the waiting caller reads the other fields as soon as it gets the
                // permit.
                outcome->done.release();
            });
            task->start();
        },
        Qt::QueuedConnection);
}

QObject *CKeychainCredentialStore::worker()
{
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_context = new QObject;
        // The move must be made from the thread that owns the object, here the creating one. Jobs
        // queued before the event loop runs wait for it.
        m_context->moveToThread(m_thread);
        m_thread->start();
    }
    return m_context;
}

CCredentialStore::Result CKeychainCredentialStore::run(
    Job job, const QString &key, const QString &secret, QString *readBack)
{
    // Without this, each further request to a hung keyring could block the caller for the full
    // time-out, 20 seconds by default.
    if (m_stalled)
        return Result::Unavailable;
    std::shared_ptr<Outcome> outcome;
    if (job == Job::Read && m_prepared && key == m_preparedKey) {
        outcome = std::move(m_prepared); // asked already
    } else {
        outcome = std::make_shared<Outcome>();
        postJob(worker(), job, m_service, key, secret, outcome);
    }
    // Any other job drops the prepared read as well. Its Outcome lives on in the job's handler,
    // and a later probe queues a new read.
    m_prepared.reset();

    const char *what = jobName(int(job));
    // The wait is counted from here, not from when the job was queued, so a prepared read gets the
    // full time-out on top of its head start.
    if (!outcome->done.tryAcquire(1, m_timeoutMs)) {
        m_stalled = true;
        debugLog(DebugHighLevel,
            QStringLiteral("CKeychainCredentialStore: %1 timed out\n").arg(QLatin1String(what)));
        return Result::Unavailable;
    }
    switch (outcome->error) {
    case QKeychain::NoError:
        if (readBack)
            *readBack = outcome->text;
        return Result::Ok;
    case QKeychain::EntryNotFound:
        return Result::NotFound;
    default:
        debugLog(DebugHighLevel,
            QStringLiteral("CKeychainCredentialStore: %1 failed: %2\n")
                .arg(QLatin1String(what), outcome->errorString));
        return Result::Unavailable;
    }
}

void CKeychainCredentialStore::prepare()
{
    if (m_thread)
        return; // reached already, or on its way
    m_prepared = std::make_shared<Outcome>();
    // Must be the same key that CCredentialStore::isReachable reads, or run() would not recognise
    // the prepared answer.
    m_preparedKey = entryKey(QStringLiteral("probe"), QStringLiteral("probe"));
    postJob(worker(), Job::Read, m_service, m_preparedKey, QString(), m_prepared);
}

bool CKeychainCredentialStore::probeAnswered() const
{
    // Without a prepared read the probe asks the keyring anew, which does
    // not wait once a job timed out.
    if (!m_prepared)
        return m_stalled;
    // available() looks without taking the permit, which run() still has to acquire.
    return m_prepared->done.available() > 0;
}

CCredentialStore::Result CKeychainCredentialStore::read(const QString &key, QString &secret)
{
    return run(Job::Read, key, QString(), &secret);
}

CCredentialStore::Result CKeychainCredentialStore::write(const QString &key, const QString &secret)
{
    if (secret.isEmpty())
        return remove(key);
    return run(Job::Write, key, secret, nullptr);
}

CCredentialStore::Result CKeychainCredentialStore::remove(const QString &key)
{
    const Result result = run(Job::Remove, key, QString(), nullptr);
    return result == Result::NotFound ? Result::Ok : result;
}
