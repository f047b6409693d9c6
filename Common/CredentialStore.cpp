/*
 * Routes password requests to one replaceable store and remembers what it answered.
 * CCredentialCache asks the store only about keys it does not know, and passes each result through
 * noteResult, which updates the state that isReachable reads. That state is separate from the
 * store: after setInstance the last answer still counts until another is noted or
 * resetFailureReport is called.
 */
#include "Common/CredentialStore.h"

#include "Common/KeychainCredentialStore.h"
#include "Common/base/DebugLog.h"

namespace
{

std::unique_ptr<CCredentialStore> &storeSlot()
{
    static std::unique_ptr<CCredentialStore> store;
    return store;
}

struct FailureState {
    CCredentialStore::FailureReporter reporter;
    bool reported = false;
    bool answered = false; // some result was noted
    bool reachable = false; // the last noted result was not Unavailable
};

FailureState &failureState()
{
    static FailureState state;
    return state;
}

} // namespace

QString CCredentialStore::entryKey(const QString &scope, const QString &purpose)
{
    return scope + QLatin1Char('#') + purpose;
}

CCredentialStore &CCredentialStore::instance()
{
    // The store is made at first use, and again if setInstance was given null. setInstance
    // destroys the previous store, so a reference returned here must not be kept across it.
    std::unique_ptr<CCredentialStore> &slot = storeSlot();
    if (!slot)
        slot = std::make_unique<CKeychainCredentialStore>();
    return *slot;
}

void CCredentialStore::setInstance(std::unique_ptr<CCredentialStore> store)
{
    storeSlot() = std::move(store);
}

void CCredentialStore::setFailureReporter(FailureReporter reporter)
{
    failureState().reporter = std::move(reporter);
}

CCredentialStore::Result CCredentialStore::noteResult(Result result)
{
    FailureState &state = failureState();
    state.answered = true;
    // NotFound counts as reachable, since the keyring did answer.
    state.reachable = result != Result::Unavailable;
    if (result != Result::Unavailable || state.reported)
        return result;
    // Set before the reporter runs, so a reporter that causes another failed request does not
    // report a second time.
    state.reported = true;
    const QString text
        = QStringLiteral("The system keyring is not available, so passwords cannot be remembered. "
                         "You will be asked for them when you sign on.");
    if (state.reporter)
        state.reporter(text);
    else
        debugLog(DebugHighLevel, QStringLiteral("CCredentialStore: %1\n").arg(text));
    return result;
}

void CCredentialStore::resetFailureReport()
{
    FailureState &state = failureState();
    // reachable can keep its old value, because isReachable reads it only after a new answer has
    // been noted.
    state.reported = false;
    state.answered = false;
}

bool CCredentialStore::isReachable()
{
    if (!failureState().answered) {
        QString unused;
        // The probe entry need not exist: NotFound is enough to show a working store. A failed
        // probe goes through noteResult too, so it can trigger the one report.
        noteResult(instance().read(entryKey(QStringLiteral("probe"), QStringLiteral("probe")), unused));
    }
    return failureState().reachable;
}

bool CCredentialStore::isReachableKnown()
{
    return failureState().answered || instance().probeAnswered();
}

CCredentialStore::Result CMemoryCredentialStore::read(const QString &key, QString &secret)
{
    if (!m_available)
        return Result::Unavailable;
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return Result::NotFound;
    secret = it.value();
    return Result::Ok;
}

CCredentialStore::Result CMemoryCredentialStore::write(const QString &key, const QString &secret)
{
    if (!m_available)
        return Result::Unavailable;
    // Counts removals and writes of an unchanged value as well, but not calls refused as
    // unavailable.
    ++m_writes;
    if (secret.isEmpty())
        m_entries.remove(key);
    else
        m_entries.insert(key, secret);
    return Result::Ok;
}

CCredentialStore::Result CMemoryCredentialStore::remove(const QString &key)
{
    if (!m_available)
        return Result::Unavailable;
    ++m_writes;
    m_entries.remove(key);
    return Result::Ok;
}

QString CCredentialCache::fetch(const QString &scope, const QString &purpose)
{
    const QString key = CCredentialStore::entryKey(scope, purpose);
    const auto it = m_known.constFind(key);
    if (it != m_known.constEnd())
        return it.value();
    QString secret;
    const CCredentialStore::Result result
        = CCredentialStore::noteResult(CCredentialStore::instance().read(key, secret));
    if (result == CCredentialStore::Result::Unavailable) {
        // The key stays out of m_known, so the next fetch asks the store again, while store()
        // learns from m_unknown not to take an empty field as a removal.
        m_unknown.insert(key);
        return QString();
    }
    // A missing entry is cached as an empty string: later fetches skip the store, and saving an
    // empty password finds nothing changed.
    if (result == CCredentialStore::Result::NotFound)
        secret.clear();
    m_unknown.remove(key);
    m_known.insert(key, secret);
    return secret;
}

bool CCredentialCache::store(const QString &scope, const QString &purpose, const QString &secret)
{
    const QString key = CCredentialStore::entryKey(scope, purpose);
    // An empty field over a password that could not be read says nothing
    // about what the user wants: the entry stays.
    if (secret.isEmpty() && m_unknown.contains(key))
        return true;
    const auto it = m_known.constFind(key);
    if (it != m_known.constEnd() && it.value() == secret)
        return true;
    CCredentialStore &store = CCredentialStore::instance();
    const CCredentialStore::Result result
        = CCredentialStore::noteResult(secret.isEmpty() ? store.remove(key) : store.write(key, secret));
    if (result != CCredentialStore::Result::Ok) {
        // After a failure it is not certain what the store holds, as a write that timed out may
        // still complete. Forgetting the value makes the next fetch read it and keeps a repeated
        // save from being skipped as unchanged.
        m_known.remove(key);
        return false;
    }
    m_unknown.remove(key);
    m_known.insert(key, secret);
    return true;
}
