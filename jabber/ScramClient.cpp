/*
 * Runs the client side of a SCRAM login and, at the end, builds the response for PLAIN. After
 * clientFirst, startFinal checks the server's challenge and moves the password into a
 * KeyDerivation, deriveKey does the slow hashing from that alone, and finishFinal makes the proof
 * and keeps the signature to expect from the server. verifyServerFinal then compares that
 * signature. m_step holds the order, First, Deriving, Final, Done, and a call out of turn ends the
 * login through fail. clientFinal does the three middle calls in one go.
 */
#include "jabber/ScramClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <utility>

namespace
{
// How much of a server's error text reaches the user.
constexpr int MaxReasonLength = 100;

QCryptographicHash::Algorithm algorithm(ScramClient::Hash hash)
{
    return hash == ScramClient::Hash::Sha1 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256;
}

// Servers store keys made from the normalised form, so a name or password
// typed with other code points for the same text still matches.
QByteArray prepared(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).toUtf8();
}

// The bytes are overwritten before clear(), which would only release them. fill() detaches a
// shared array first, so the secret must have a single holder for this to reach the real bytes.
void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        secret.fill('\0');
    secret.clear();
}

// b must be at least as long as a. finishFinal passes two digests of the same hash, so the lengths
// agree.
QByteArray xorBytes(const QByteArray &a, const QByteArray &b)
{
    QByteArray out(a.size(), '\0');
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

// The time taken must not tell an attacker how much of a forged signature
// was right.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // volatile makes each round's read and write happen, so the loop cannot be cut short once a
    // difference is found.
    volatile unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

// Broken base64 and empty input both give an empty array, which callers treat as a refusal.
// Without the abort option, Qt would skip invalid characters and decode the rest.
QByteArray strictBase64(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return result.decodingStatus == QByteArray::Base64DecodingStatus::Ok ? result.decoded : QByteArray();
}

// The value of an attribute "<name>=<value>", or false when the field is
// another one.
[[nodiscard]] bool attribute(const QByteArray &field, char name, QByteArray *value)
{
    if (field.size() < 2 || field[0] != name || field[1] != '=')
        return false;
    *value = field.mid(2);
    return true;
}

// A server's error text as the user may see it: no control or formatting
// characters (they could garble or reorder a message box), and not a page long.
QString cleanReason(const QByteArray &raw)
{
    const QString text = QString::fromUtf8(raw);
    QString clean;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            clean += c;
    }
    clean = clean.simplified();
    if (clean.size() > MaxReasonLength) {
        qsizetype cut = MaxReasonLength;
        // A cut between the halves of a surrogate pair would leave a broken character, so the text
        // then keeps 99 units before the ellipsis.
        if (clean.at(cut - 1).isHighSurrogate())
            --cut;
        clean = clean.left(cut) + QChar(0x2026);
    }
    return clean;
}
} // namespace

ScramClient::ScramClient(
    Hash hash, const QString &user, const QString &password, const QByteArray &clientNonce)
    : m_hash(hash)
    , m_password(prepared(password))
    , m_clientNonce(clientNonce)
{
    // "=" first, or the "=" of an escaped "," would be escaped again.
    m_user = prepared(user).replace('=', "=3D").replace(',', "=2C");
    // An empty nonce asks for a fresh one: six 32-bit numbers are 24 bytes, or 32 base64
    // characters. That alphabet has no comma, which separates the fields of a message.
    if (m_clientNonce.isEmpty()) {
        quint32 random[6];
        QRandomGenerator::system()->fillRange(random);
        m_clientNonce = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toBase64();
    }
}

ScramClient::~ScramClient()
{
    forgetPassword();
    wipe(m_serverSignature);
}

QByteArray ScramClient::mechanismName(Hash hash)
{
    return hash == Hash::Sha1 ? QByteArrayLiteral("SCRAM-SHA-1") : QByteArrayLiteral("SCRAM-SHA-256");
}

// Used for the first message and again in finishFinal for the signed text. The user and nonce must
// not change in between, or the proof would cover other bytes than were sent.
QByteArray ScramClient::clientFirstBare() const
{
    return "n=" + m_user + ",r=" + m_clientNonce;
}

QByteArray ScramClient::clientFirst() const
{
    return "n,," + clientFirstBare();
}

// Ends the login for good: the step becomes Done and the secrets are wiped, so another try needs a
// new object. The empty return value lets callers pass the failure straight on.
QByteArray ScramClient::fail(const QString &error)
{
    m_error = error;
    m_step = Step::Done;
    forgetPassword();
    wipe(m_serverSignature);
    return {};
}

void ScramClient::forgetPassword()
{
    wipe(m_password);
}

ScramClient::KeyDerivation::~KeyDerivation()
{
    wipe(password);
}

QByteArray ScramClient::clientFinal(const QByteArray &serverFirst)
{
    const std::optional<KeyDerivation> derivation = startFinal(serverFirst);
    if (!derivation)
        return {};
    return finishFinal(deriveKey(*derivation));
}

// Checks the entire challenge before the password is moved out. For "r=abcXY,s=c2FsdA==,i=4096"
// and the client nonce "abc" it yields the salt "salt" and 4096 iterations.
std::optional<ScramClient::KeyDerivation> ScramClient::startFinal(const QByteArray &serverFirst)
{
    const auto refuse = [this](const char *text) {
        fail(QCoreApplication::translate("ScramClient", text));
        return std::nullopt;
    };
    if (m_step != Step::First)
        return refuse(QT_TRANSLATE_NOOP("ScramClient", "The login steps came out of order."));

    const QList<QByteArray> fields = serverFirst.split(',');
    // A mandatory extension changes what the rest means; none is known here.
    for (const QByteArray &field : fields) {
        if (field.startsWith("m="))
            return refuse(QT_TRANSLATE_NOOP(
                "ScramClient", "The server demands a login extension that this program does not support."));
    }
    QByteArray nonce, saltText, iterationText;
    if (fields.size() < 3 || !attribute(fields[0], 'r', &nonce) || !attribute(fields[1], 's', &saltText)
        || !attribute(fields[2], 'i', &iterationText))
        return refuse(QT_TRANSLATE_NOOP("ScramClient", "The server's login challenge is malformed."));
    // The server's part of the nonce is what makes this exchange unlike any
    // recorded one; without it a replayed proof would do.
    if (!nonce.startsWith(m_clientNonce) || nonce.size() == m_clientNonce.size())
        return refuse(QT_TRANSLATE_NOOP(
            "ScramClient", "The server's login challenge does not continue this login's nonce."));
    const QByteArray salt = strictBase64(saltText);
    if (salt.isEmpty())
        return refuse(QT_TRANSLATE_NOOP("ScramClient", "The server's login challenge has no valid salt."));
    // Counted with a cap, so no digit string can overflow.
    qint64 iterations = iterationText.isEmpty() ? -1 : 0;
    // Past the limit the value stays at MaxIterations + 1 however many digits follow. "12a"
    // becomes -1 and "0" stays 0, and both are refused below.
    for (const char c : iterationText) {
        if (c < '0' || c > '9') {
            iterations = -1;
            break;
        }
        iterations = qMin<qint64>(iterations * 10 + (c - '0'), qint64(MaxIterations) + 1);
    }
    if (iterations < 1)
        return refuse(
            QT_TRANSLATE_NOOP("ScramClient", "The server's login challenge has no valid iteration count."));
    if (iterations > MaxIterations) {
        fail(QCoreApplication::translate(
            "ScramClient", "The server asks for more than %1 key iterations; this program refuses so many.")
                 .arg(MaxIterations));
        return std::nullopt;
    }

    std::optional<KeyDerivation> derivation(std::in_place);
    derivation->hash = m_hash;
    // Moved and not copied, so the derivation is the only holder and its destructor wipes the real
    // bytes.
    derivation->password = std::exchange(m_password, QByteArray());
    derivation->salt = salt;
    derivation->iterations = int(iterations);
    // Kept exactly as received, because both signatures are computed over these bytes.
    m_serverFirst = serverFirst;
    m_nonce = nonce;
    m_step = Step::Deriving;
    return derivation;
}

// Reads nothing but its argument. The key is as long as the digest, 20 bytes for SHA-1 and 32 for
// SHA-256, which finishFinal checks.
QByteArray ScramClient::deriveKey(const KeyDerivation &derivation)
{
    const QCryptographicHash::Algorithm method = algorithm(derivation.hash);
    return QPasswordDigestor::deriveKeyPbkdf2(method, derivation.password, derivation.salt,
        derivation.iterations, quint64(QCryptographicHash::hashLength(method)));
}

QByteArray ScramClient::finishFinal(QByteArray salted)
{
    const QCryptographicHash::Algorithm method = algorithm(m_hash);
    if (m_step != Step::Deriving || salted.size() != QCryptographicHash::hashLength(method)) {
        wipe(salted);
        return fail(QCoreApplication::translate("ScramClient", "The login steps came out of order."));
    }

    // "biws" is "n,," in base64: the header sent in the first message.
    const QByteArray finalWithoutProof = "c=biws,r=" + m_nonce;
    const QByteArray authMessage = clientFirstBare() + ',' + m_serverFirst + ',' + finalWithoutProof;
    // The proof is the client key XORed with a signature made from its hash. A server that stores
    // only the hash can compute the signature, undo the XOR and hash the result to compare.
    QByteArray clientKey = QMessageAuthenticationCode::hash("Client Key", salted, method);
    QByteArray storedKey = QCryptographicHash::hash(clientKey, method);
    QByteArray clientSignature = QMessageAuthenticationCode::hash(authMessage, storedKey, method);
    const QByteArray proof = xorBytes(clientKey, clientSignature);
    QByteArray serverKey = QMessageAuthenticationCode::hash("Server Key", salted, method);
    // Computed now because the salted key is wiped next; verifyServerFinal needs only this value.
    m_serverSignature = QMessageAuthenticationCode::hash(authMessage, serverKey, method);
    wipe(salted);
    wipe(clientKey);
    wipe(storedKey);
    wipe(clientSignature);
    wipe(serverKey);
    m_serverFirst.clear();
    m_nonce.clear();

    m_step = Step::Final;
    m_error.clear();
    return finalWithoutProof + ",p=" + proof.toBase64();
}

// The login may count as successful only once this returns true. Either result leaves the step at
// Done, so it can be asked once.
bool ScramClient::verifyServerFinal(const QByteArray &serverFinal)
{
    if (m_step != Step::Final) {
        fail(QCoreApplication::translate("ScramClient", "The login steps came out of order."));
        return false;
    }
    // Extensions may follow the verdict; none is known here.
    const qsizetype comma = serverFinal.indexOf(',');
    const QByteArray first = comma < 0 ? serverFinal : serverFinal.left(comma);
    QByteArray value;
    if (attribute(first, 'e', &value)) {
        QString reason = cleanReason(value);
        if (reason.isEmpty())
            reason = QCoreApplication::translate("ScramClient", "no reason given");
        fail(QCoreApplication::translate("ScramClient", "The server refused the login: %1").arg(reason));
        return false;
    }
    // A field that is neither "e" nor "v" gives an empty signature and is refused just like a
    // wrong one.
    const QByteArray signature = attribute(first, 'v', &value) ? strictBase64(value) : QByteArray();
    if (signature.isEmpty() || !sameBytes(signature, m_serverSignature)) {
        fail(QCoreApplication::translate("ScramClient",
            "The server could not prove that it knows your password, so it may not be the real server."));
        return false;
    }
    m_step = Step::Done;
    wipe(m_serverSignature);
    m_error.clear();
    return true;
}

// An empty first field, the user and the password, parted by NUL bytes: "ann" and "pw" give 7
// bytes. The NUL is added as a char because a string literal would end at it and add nothing.
QByteArray plainInitialResponse(const QString &user, const QString &password)
{
    return '\0' + prepared(user) + '\0' + prepared(password);
}
