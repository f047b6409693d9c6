#pragma once

#include "Common/CredentialStore.h"

#include <memory>

class QThread;
class QObject;

// The system keyring (Secret Service on Linux) through QtKeychain. The jobs
// run on a worker thread of the store's own with its own event loop; the
// caller blocks until the answer or the time-out, without running any of
// its own events, so no timer, socket or window event of the GUI thread
// runs in the middle of a load or save. A keyring that does not answer in
// time counts as unavailable. Never falls back to a clear-text file.
class CKeychainCredentialStore : public CCredentialStore
{
public:
    static constexpr int DefaultTimeoutMs = 20000;

    explicit CKeychainCredentialStore(
        const QString &service = QStringLiteral("Tessaline Messenger"), int timeoutMs = DefaultTimeoutMs);
    ~CKeychainCredentialStore() override;

    [[nodiscard]] Result read(const QString &key, QString &secret) override;
    [[nodiscard]] Result write(const QString &key, const QString &secret) override;
    [[nodiscard]] Result remove(const QString &key) override;
    // Starts reading the entry the reachability probe reads, without
    // waiting: the worker connects and opens its session meanwhile, and the
    // probe's read takes that answer.
    void prepare() override;
    bool probeAnswered() const override;

private:
    enum class Job { Read, Write, Remove };
    // What a job reports back to the waiting caller.
    struct Outcome;
    [[nodiscard]] Result run(Job job, const QString &key, const QString &secret, QString *readBack);
    // Makes the job on the worker's thread and starts it there; its end is
    // reported to the outcome.
    static void postJob(QObject *worker, Job job, const QString &service, const QString &key,
        const QString &secret, const std::shared_ptr<Outcome> &outcome);
    QObject *worker();

    QString m_service;
    int m_timeoutMs;
    QThread *m_thread = nullptr; // started at the first job
    QObject *m_context = nullptr; // lives in m_thread; jobs are made there
    // Set after a job timed out: a hung keyring is not asked again this run.
    bool m_stalled = false;
    // The read prepare() started, until a read of its key takes it.
    std::shared_ptr<Outcome> m_prepared;
    QString m_preparedKey;
};
