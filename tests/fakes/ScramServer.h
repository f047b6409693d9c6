#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>

// The server's side of one SCRAM exchange, as a server that keeps only the
// salted password works it out: its first message continues the client's
// nonce, and its signature covers the whole conversation. A scripted server
// answers a real client with these, so the client's proof and the verdict on
// the signature are those of a real exchange.
class ScramServer
{
public:
    ScramServer(QCryptographicHash::Algorithm method, const QByteArray &password, int iterations,
        const QByteArray &salt = QByteArrayLiteral("fake-server-salt"))
        : m_method(method)
        , m_salt(salt)
        , m_iterations(iterations)
        , m_salted(QPasswordDigestor::deriveKeyPbkdf2(
              method, password, salt, iterations, quint64(QCryptographicHash::hashLength(method))))
    {
    }

    // "r=<client nonce>srv,s=<salt>,i=<count>" for the client's
    // "n,,n=<user>,r=<nonce>".
    QByteArray serverFirst(const QByteArray &clientFirst)
    {
        m_clientFirstBare = clientFirst.mid(clientFirst.indexOf("n=", 2));
        const QByteArray nonce = m_clientFirstBare.mid(m_clientFirstBare.indexOf(",r=") + 3);
        m_serverFirst
            = "r=" + nonce + "srv,s=" + m_salt.toBase64() + ",i=" + QByteArray::number(m_iterations);
        return m_serverFirst;
    }

    // Whether the client's final message proves it knows the password.
    bool proofIsRight(const QByteArray &clientFinal) const
    {
        const qsizetype at = clientFinal.lastIndexOf(",p=");
        if (at < 0)
            return false;
        const QByteArray clientKey = hmac(m_salted, "Client Key");
        const QByteArray storedKey = QCryptographicHash::hash(clientKey, m_method);
        const QByteArray signature = hmac(storedKey, authMessage(clientFinal.left(at)));
        QByteArray proof = QByteArray::fromBase64(clientFinal.mid(at + 3));
        if (proof.size() != signature.size())
            return false;
        for (qsizetype i = 0; i < proof.size(); ++i)
            proof[i] = char(proof[i] ^ signature[i]);
        return proof == clientKey;
    }

    // "v=<server signature>" for the client's final message.
    QByteArray serverFinal(const QByteArray &clientFinal) const
    {
        const QByteArray withoutProof = clientFinal.left(clientFinal.lastIndexOf(",p="));
        return "v=" + hmac(hmac(m_salted, "Server Key"), authMessage(withoutProof)).toBase64();
    }

private:
    QByteArray hmac(const QByteArray &key, const QByteArray &message) const
    {
        return QMessageAuthenticationCode::hash(message, key, m_method);
    }
    QByteArray authMessage(const QByteArray &finalWithoutProof) const
    {
        return m_clientFirstBare + ',' + m_serverFirst + ',' + finalWithoutProof;
    }

    QCryptographicHash::Algorithm m_method;
    QByteArray m_salt;
    int m_iterations;
    QByteArray m_salted;
    QByteArray m_clientFirstBare;
    QByteArray m_serverFirst;
};
