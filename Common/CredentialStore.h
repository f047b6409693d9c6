#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// Where the client keeps passwords: never in a settings file. Entries are
// named by a scope (a profile folder, or the program-wide configuration)
// and a purpose ("jabber", "icq", "proxy", ...).
class CCredentialStore
{
public:
    enum class Result {
        Ok,
        NotFound,
        Unavailable, // no keyring to talk to, or it refused the request
    };

    virtual ~CCredentialStore() = default;

    [[nodiscard]] virtual Result read(const QString &key, QString &secret) = 0;
    // An empty secret removes the entry.
    [[nodiscard]] virtual Result write(const QString &key, const QString &secret) = 0;
    // Removing a missing entry is Ok.
    [[nodiscard]] virtual Result remove(const QString &key) = 0;
    // Starts reaching the keyring in the background, so that the first
    // request does not wait for the connection to be made; nothing is read
    // or reported. Stores without a connection do nothing.
    virtual void prepare() { }
    // Whether the reachability probe would be answered without waiting for
    // the keyring; stores without a connection always answer at once.
    virtual bool probeAnswered() const { return true; }

    static QString entryKey(const QString &scope, const QString &purpose);

    // The program-wide store; the system keyring unless replaced (tests use
    // the in-memory store). setInstance takes ownership.
    static CCredentialStore &instance();
    static void setInstance(std::unique_ptr<CCredentialStore> store);

    // A keyring that cannot be reached is told to the user once per run; the
    // reporter defaults to the debug log and is replaced by the shell.
    using FailureReporter = std::function<void(const QString &text)>;
    static void setFailureReporter(FailureReporter reporter);
    // Calls the reporter the first time it sees Unavailable; returns result.
    static Result noteResult(Result result);
    static void resetFailureReport();
    // Whether the last noted answer came from a working keyring; with none
    // noted yet, the store is asked once.
    static bool isReachable();
    // Whether isReachable() returns without waiting for the keyring.
    static bool isReachableKnown();
};

// Keeps entries in memory only; for tests, and as the stand-in where no
// keyring exists. It can be switched to behave as an unreachable keyring.
class CMemoryCredentialStore : public CCredentialStore
{
public:
    [[nodiscard]] Result read(const QString &key, QString &secret) override;
    [[nodiscard]] Result write(const QString &key, const QString &secret) override;
    [[nodiscard]] Result remove(const QString &key) override;

    void setAvailable(bool available) { m_available = available; }
    const QHash<QString, QString> &entries() const { return m_entries; }
    int writeCount() const { return m_writes; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
    int m_writes = 0;
};

// Reads and writes the passwords kept for one scope, remembering what the
// store holds so that only a changed password reaches it. A password the
// store could not be asked for is unknown: it reads as empty, and a save
// leaves its entry as it is unless the user typed a new one, so a keyring
// that was locked at load never costs a stored password.
class CCredentialCache
{
public:
    // What the store holds for the purpose, read once; empty when none or
    // when the store could not be read (the password is then unknown and
    // asked for again at the next fetch).
    QString fetch(const QString &scope, const QString &purpose);
    // Writes the secret (removes the entry when empty) unless the store is
    // known to hold it already, or the password is unknown and still empty.
    // False when the keyring was unavailable.
    [[nodiscard]] bool store(const QString &scope, const QString &purpose, const QString &secret);
    void forget()
    {
        m_known.clear();
        m_unknown.clear();
    }

private:
    QHash<QString, QString> m_known; // entry key -> value the store holds
    QSet<QString> m_unknown; // entry keys whose read failed
};
