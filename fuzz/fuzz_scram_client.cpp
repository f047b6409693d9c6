// The client side of SCRAM against a hostile server: the first byte picks
// SHA-1 or SHA-256, the rest is the server-first message, then (after the
// first NUL) the server-final one. The client's nonce is fixed, so that an
// input can continue it. A message that is refused says why and gives no
// answer; an answer continues the server's nonce with a proof of the hash's
// length; a verdict is given once, and it is "proven" only for the very
// signature a server that knows the password would make.
#include "fuzz/FuzzSupport.h"
#include "jabber/ScramClient.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

namespace
{

const QByteArray ClientNonce = "fyko+d2lbbFgONRv9qkxdawL";
const QString Password = QStringLiteral("pencil");

// A count the client takes but that costs more than a fuzzer can wait for
// per input; counts past the cap stay in.
bool slowCount(const QByteArray &serverFirst)
{
    const QList<QByteArray> fields = serverFirst.split(',');
    if (fields.size() < 3 || !fields[2].startsWith("i="))
        return false;
    qint64 count = 0;
    for (const char c : fields[2].mid(2)) {
        if (c < '0' || c > '9')
            return false;
        count = qMin<qint64>(count * 10 + (c - '0'), qint64(ScramClient::MaxIterations) + 1);
    }
    return count > 4096 && count <= ScramClient::MaxIterations;
}

// The signature a server that knows the password makes for this exchange.
QByteArray serverSignature(
    QCryptographicHash::Algorithm method, const QByteArray &serverFirst, const QByteArray &clientFinal)
{
    const QList<QByteArray> fields = serverFirst.split(',');
    const QByteArray salted = QPasswordDigestor::deriveKeyPbkdf2(method, Password.toUtf8(),
        QByteArray::fromBase64(fields[1].mid(2)), fields[2].mid(2).toInt(),
        quint64(QCryptographicHash::hashLength(method)));
    const QByteArray authMessage = "n=user,r=" + ClientNonce + ',' + serverFirst + ','
        + clientFinal.left(clientFinal.lastIndexOf(",p="));
    const QByteArray serverKey = QMessageAuthenticationCode::hash("Server Key", salted, method);
    return QMessageAuthenticationCode::hash(authMessage, serverKey, method);
}

bool isClean(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return !text.contains(Password);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool sha256 = data[0] & 1;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray serverFirst = nul < 0 ? input : input.left(nul);
    const QByteArray serverFinal = nul < 0 ? QByteArray() : input.mid(nul + 1);
    if (slowCount(serverFirst))
        return 0;

    const ScramClient::Hash hash = sha256 ? ScramClient::Hash::Sha256 : ScramClient::Hash::Sha1;
    ScramClient scram(hash, QStringLiteral("user"), Password, ClientNonce);
    FUZZ_CHECK(scram.clientFirst() == "n,,n=user,r=" + ClientNonce);
    const QByteArray clientFinal = scram.clientFinal(serverFirst);
    FUZZ_CHECK(clientFinal.isEmpty() != scram.error().isEmpty());
    FUZZ_CHECK(isClean(scram.error()));
    if (clientFinal.isEmpty()) {
        FUZZ_CHECK(!scram.verifyServerFinal(serverFinal));
        return 0;
    }

    const QByteArray serverNonce = serverFirst.mid(2, serverFirst.indexOf(',') - 2);
    FUZZ_CHECK(serverNonce.startsWith(ClientNonce) && serverNonce.size() > ClientNonce.size());
    const QByteArray prefix = "c=biws,r=" + serverNonce + ",p=";
    FUZZ_CHECK(clientFinal.startsWith(prefix));
    const QCryptographicHash::Algorithm method
        = sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1;
    FUZZ_CHECK(QByteArray::fromBase64(clientFinal.mid(prefix.size())).size()
        == QCryptographicHash::hashLength(method));

    const bool accepted = scram.verifyServerFinal(serverFinal);
    FUZZ_CHECK(accepted == scram.error().isEmpty());
    FUZZ_CHECK(isClean(scram.error()));
    if (accepted) {
        const qsizetype comma = serverFinal.indexOf(',');
        const QByteArray verdict = comma < 0 ? serverFinal : serverFinal.left(comma);
        FUZZ_CHECK(verdict.startsWith("v="));
        FUZZ_CHECK(
            QByteArray::fromBase64(verdict.mid(2)) == serverSignature(method, serverFirst, clientFinal));
    }
    // One verdict per exchange.
    FUZZ_CHECK(!scram.verifyServerFinal(serverFinal));
    return 0;
}
