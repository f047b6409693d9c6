#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QFutureWatcher>
#include <QString>
#include <optional>

#include "jabber/CJTask.h"
#include "jabber/ScramClient.h"

// Logs a fresh 1.0 stream in with SASL: SCRAM-SHA-256, else SCRAM-SHA-1,
// else PLAIN, which only an encrypted stream may carry. A SCRAM login
// succeeds only when the server proves that it knows the password too.
// SASL's elements carry no id: while this task runs it takes every one.
//
// SCRAM's key derivation (up to a million rounds, seconds of work) runs on a
// pool thread while the event loop goes on; the response goes out once the
// key is there. A task stopped or deleted meanwhile drops the key unseen.
class CJTaskSasl : public CJTask
{
    Q_OBJECT
public:
    enum Failure {
        NoFailure,
        Refused, // the server said no (wrong password, disabled account, ...)
        NoMechanism, // nothing offered that this client may use here
        ServerNotProven, // the server's SCRAM signature is wrong or missing
        BadExchange, // the server's messages do not follow SASL
    };

    // mechanisms: the <mechanisms/> element of the stream's features.
    CJTaskSasl(CJTask *parent, const QDomElement &mechanisms, bool encrypted, const QString &user,
        const QString &password);

    // The mechanism chosen; empty when none of those offered may be used.
    const QString &mechanism() const { return m_mechanism; }
    Failure failure() const { return m_failure; }

    void go() override;
    // Drops a derivation in progress; nothing more is sent.
    void stop() override;
    bool take(const QDomElement &stanza) override;

private:
    enum class Step { Started, Deriving, FinalSent, ServerProven };

    void sendElement(const QString &name, const QByteArray &payload);
    void takeChallenge(const QByteArray &data);
    void takeSuccess(const QByteArray &data);
    void sendFinal();
    void dropDerivation();
    void fail(Failure failure, const QString &text);

    bool m_encrypted = false;
    QString m_mechanism;
    std::optional<ScramClient> m_scram;
    QFutureWatcher<QByteArray> *m_derivation = nullptr;
    QByteArray m_initial;
    Step m_step = Step::Started;
    Failure m_failure = NoFailure;
};

// Binds the stream's resource and, where the server still asks for it,
// opens the session; the address the server bound is in jid().
class CJTaskBind : public CJTask
{
    Q_OBJECT
public:
    CJTaskBind(CJTask *parent, const QString &resource, bool needsSession);

    const QString &jid() const { return m_jid; }

    void go() override;
    bool take(const QDomElement &stanza) override;

private:
    QString m_resource;
    bool m_needsSession = false;
    bool m_sessionSent = false;
    QString m_jid;
};

// The features' <mechanisms/> and whether the legacy login is offered.
QDomElement saslMechanisms(const QDomElement &features);
bool offersLegacyAuth(const QDomElement &features);
// A session must be opened when the features list one not marked optional.
bool needsSession(const QDomElement &features);
