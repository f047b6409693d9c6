#pragma once

#include "Common/CredentialStore.h"

// The system keyring (Secret Service on Linux) through QtKeychain. Each call
// waits for its job in a local event loop, bounded by a time-out, so callers
// keep their simple synchronous flow. Never falls back to a clear-text file.
class CKeychainCredentialStore : public CCredentialStore
{
public:
    explicit CKeychainCredentialStore(const QString &service = QStringLiteral("Tessaline Messenger"));

    Result read(const QString &key, QString &secret) override;
    Result write(const QString &key, const QString &secret) override;
    Result remove(const QString &key) override;

private:
    QString m_service;
    // Set after a job timed out: a hung keyring is not asked again this run.
    bool m_stalled = false;
};
