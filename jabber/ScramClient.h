#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// One SCRAM exchange as the client sees it, without channel binding ("n,,"):
// pure computation, so the login task drives it with the bytes it receives and
// sends whatever comes back. The password is held only until the salted key is
// derived; after that only the signature the server must show is kept.
class ScramClient
{
public:
    enum class Hash { Sha1, Sha256 };

    // A larger count is refused: deriving the key would freeze the client.
    static constexpr int MaxIterations = 1000000;

    // clientNonce empty: 24 random bytes from the system generator, base64
    // (printable, no ',').
    ScramClient(Hash hash, const QString &user, const QString &password, const QByteArray &clientNonce = {});
    ~ScramClient();
    ScramClient(const ScramClient &) = default;
    ScramClient &operator=(const ScramClient &) = default;

    static QByteArray mechanismName(Hash hash); // "SCRAM-SHA-1", "SCRAM-SHA-256"

    // "n,,n=<user>,r=<nonce>" (raw, not base64).
    QByteArray clientFirst() const;
    // The server-first-message in, the client-final-message out; empty with
    // error() set when the server's message must be refused.
    QByteArray clientFinal(const QByteArray &serverFirst);
    // clientFinal in three steps, so that the costly key derivation can run
    // on another thread while the client goes on. startFinal checks the
    // server-first-message and hands over what the derivation needs (the
    // password leaves this object with it); nothing, with error() set, when
    // the message must be refused. deriveKey is pure and may run on any
    // thread. finishFinal takes the derived key and returns what clientFinal
    // would have.
    struct KeyDerivation {
        Hash hash = Hash::Sha256;
        QByteArray password;
        QByteArray salt;
        int iterations = 0;
        KeyDerivation() = default;
        KeyDerivation(const KeyDerivation &) = default;
        KeyDerivation(KeyDerivation &&) = default;
        KeyDerivation &operator=(const KeyDerivation &) = default;
        KeyDerivation &operator=(KeyDerivation &&) = default;
        ~KeyDerivation(); // wipes the password
    };
    std::optional<KeyDerivation> startFinal(const QByteArray &serverFirst);
    static QByteArray deriveKey(const KeyDerivation &derivation);
    QByteArray finishFinal(QByteArray saltedKey);
    // The server-final-message ("v=..." or "e=..."): true only when the
    // server's signature matches.
    [[nodiscard]] bool verifyServerFinal(const QByteArray &serverFinal);

    // For the user, translated; never carries a secret.
    QString error() const { return m_error; }

private:
    enum class Step { First, Deriving, Final, Done };

    QByteArray clientFirstBare() const;
    QByteArray fail(const QString &error);
    void forgetPassword();

    Hash m_hash;
    Step m_step = Step::First;
    QByteArray m_user; // normalised, UTF-8, escaped
    QByteArray m_password; // normalised, UTF-8; cleared once the key is derived
    QByteArray m_clientNonce;
    QByteArray m_serverFirst; // kept from startFinal for finishFinal
    QByteArray m_nonce; // the combined nonce of the server-first-message
    QByteArray m_serverSignature; // what the server-final must show
    QString m_error;
};

// The PLAIN initial response: "\0" user "\0" password, UTF-8 (no authzid).
QByteArray plainInitialResponse(const QString &user, const QString &password);
