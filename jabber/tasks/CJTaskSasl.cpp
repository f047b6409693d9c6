/*
 * Logs a stream in and then binds its resource, as two separate tasks, with helpers that read the
 * stream's features. The login mechanism is settled in the constructor; go() sends the first
 * message, and take() then moves the SCRAM exchange along by m_step, from Started through Deriving
 * and FinalSent to ServerProven. The first challenge starts a key derivation on a pool thread, and
 * its end calls sendFinal() by way of the watcher. Each login failure leaves through fail().
 * CJTaskBind needs one reply, or two when a session must be opened as well.
 */
#include "jabber/tasks/CJTaskSasl.h"

#include "jabber/ErrorSentences.h"
#include "jabber/StanzaHelpers.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace
{

const QLatin1String SaslNamespace("urn:ietf:params:xml:ns:xmpp-sasl");
const QLatin1String BindNamespace("urn:ietf:params:xml:ns:xmpp-bind");
const QLatin1String SessionNamespace("urn:ietf:params:xml:ns:xmpp-session");
const QLatin1String LegacyAuthFeature("http://jabber.org/features/iq-auth");

// Only direct children are searched, and the namespace must stand in the child's own xmlns
// attribute. Without a match the result is a null element, on which callers can go on searching
// and simply get null again.
QDomElement childIn(const QDomElement &parent, const QString &name, const QString &ns)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == name && child.attribute(QStringLiteral("xmlns")) == ns)
            return child;
    }
    return QDomElement();
}

// SASL payloads travel in base64; "=" is the empty one.
[[nodiscard]] bool decodePayload(const QDomElement &element, QByteArray &out)
{
    const QByteArray text = elementContent(element).toLatin1();
    if (text.isEmpty() || text == "=") {
        out.clear();
        return true;
    }
    // The strict option makes one invalid character fail the whole payload; by default Qt would
    // skip it and return altered bytes.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    out = *decoded;
    return true;
}

} // namespace

QDomElement saslMechanisms(const QDomElement &features)
{
    return childIn(features, QStringLiteral("mechanisms"), SaslNamespace);
}

bool offersLegacyAuth(const QDomElement &features)
{
    return !childIn(features, QStringLiteral("auth"), LegacyAuthFeature).isNull();
}

bool needsSession(const QDomElement &features)
{
    // A missing session and one with an optional child both give false; only a session listed
    // without that child gives true.
    const QDomElement session = childIn(features, QStringLiteral("session"), SessionNamespace);
    return !session.isNull() && session.firstChildElement(QStringLiteral("optional")).isNull();
}

CJTaskSasl::CJTaskSasl(CJTask *parent, const QDomElement &mechanisms, bool encrypted, const QString &user,
    const QString &password)
    : CJTask(parent)
    , m_encrypted(encrypted)
{
    QStringList offered;
    for (QDomElement m = mechanisms.firstChildElement(QStringLiteral("mechanism")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("mechanism")))
        offered.append(elementContent(m).trimmed().toUpper());
    // The order of this list is the order of preference, and the first match ends the constructor.
    // With both hashes offered SHA-256 is taken, and PLAIN is considered only when neither is.
    for (ScramClient::Hash hash : { ScramClient::Hash::Sha256, ScramClient::Hash::Sha1 }) {
        const QString name = QString::fromLatin1(ScramClient::mechanismName(hash));
        if (offered.contains(name)) {
            m_mechanism = name;
            m_scram.emplace(hash, user, password);
            m_initial = m_scram->clientFirst();
            return;
        }
    }
    // PLAIN shows the password to whoever reads the stream.
    if (encrypted && offered.contains(QLatin1String("PLAIN"))) {
        m_mechanism = QStringLiteral("PLAIN");
        m_initial = plainInitialResponse(user, password);
    }
}

void CJTaskSasl::sendElement(const QString &name, const QByteArray &payload)
{
    QDomElement element = doc().createElement(name);
    element.setAttribute(QStringLiteral("xmlns"), SaslNamespace);
    if (name == QLatin1String("auth"))
        element.setAttribute(QStringLiteral("mechanism"), m_mechanism);
    // An empty payload is written as "=", the form decodePayload() reads back as empty, so it
    // differs from an element without text.
    element.appendChild(doc().createTextNode(
        payload.isEmpty() ? QStringLiteral("=") : QString::fromLatin1(payload.toBase64())));
    send(element);
}

void CJTaskSasl::go()
{
    if (m_mechanism.isEmpty()) {
        // In the clear only SCRAM may go, and a connection whose encryption
        // was stripped on the way offers PLAIN alone: the user should know
        // that it was the encryption that was missing.
        fail(NoMechanism,
            m_encrypted ? tr("The server offers no login method this client can use on this connection")
                        : tr("The server offered no encryption, and none of its login methods can be used "
                             "without it. Your password was not sent."));
        return;
    }
    sendElement(QStringLiteral("auth"), m_initial);
    // With PLAIN these bytes contain the password, so they are overwritten before the buffer is
    // released. The first message is gone after this, which makes go() good for one call per task.
    m_initial.fill('\0');
    m_initial.clear();
}

bool CJTaskSasl::take(const QDomElement &stanza)
{
    // Once the task is done, SASL elements are left for others instead of being handled a second
    // time.
    if (isDone() || stanza.attribute(QStringLiteral("xmlns")) != SaslNamespace)
        return false;
    const QString name = stanza.tagName();
    if (name == QLatin1String("failure")) {
        fail(Refused, saslFailureReason(stanza));
        return true;
    }
    if (name != QLatin1String("challenge") && name != QLatin1String("success"))
        return false;
    QByteArray data;
    if (!decodePayload(stanza, data)) {
        fail(BadExchange, tr("The server's login messages cannot be read"));
        return true;
    }
    if (name == QLatin1String("challenge"))
        takeChallenge(data);
    else
        takeSuccess(data);
    return true;
}

// What a challenge means depends on m_step: the first one carries the server's salt and round
// count, one during the derivation breaks the order, and one after the final response must carry
// the server's signature.
void CJTaskSasl::takeChallenge(const QByteArray &data)
{
    // PLAIN has nothing left to answer after its first message, so a challenge is an error there.
    if (!m_scram) {
        fail(BadExchange, tr("The server's login messages cannot be read"));
        return;
    }
    if (m_step == Step::Started) {
        std::optional<ScramClient::KeyDerivation> derivation = m_scram->startFinal(data);
        if (!derivation) {
            fail(BadExchange, m_scram->error());
            return;
        }
        m_step = Step::Deriving;
        // The job outlives this task when the task goes first; the watcher
        // goes with the task, and with it every trace of the result.
        struct Job {
            ScramClient::KeyDerivation input;
            QPromise<QByteArray> promise;
        };
        // QPromise can be moved but not copied; sharing the job keeps the lambda copyable and the
        // promise alive until the pool thread has finished with it.
        auto job = std::make_shared<Job>();
        job->input = std::move(*derivation);
        m_derivation = new QFutureWatcher<QByteArray>(this);
        // Connected before setFuture(), so that the finish cannot be missed however short the
        // derivation is.
        connect(m_derivation, &QFutureWatcherBase::finished, this, &CJTaskSasl::sendFinal);
        m_derivation->setFuture(job->promise.future());
        QThreadPool::globalInstance()->start([job] {
            job->promise.start();
            job->promise.addResult(ScramClient::deriveKey(job->input));
            job->promise.finish();
        });
        return;
    }
    if (m_step == Step::Deriving) {
        fail(BadExchange, tr("The server's login messages came out of order"));
        return;
    }
    // Some servers send their signature as a last challenge and wait for
    // an empty response before the success.
    if (m_step == Step::FinalSent && m_scram->verifyServerFinal(data)) {
        m_step = Step::ServerProven;
        sendElement(QStringLiteral("response"), QByteArray());
        return;
    }
    fail(ServerNotProven, m_scram->error());
}

// Runs from the watcher's signal in this task's thread, not on the pool thread, so it may touch
// the members without a lock.
void CJTaskSasl::sendFinal()
{
    if (!m_derivation)
        return;
    // Taken, not copied: the key's bytes are wiped below, and no copy of
    // them stays behind in the future.
    QFuture<QByteArray> future = m_derivation->future();
    QByteArray key = future.resultCount() > 0 ? future.takeResult() : QByteArray();
    dropDerivation();
    // The task may have moved on while the key was being computed; the key is then wiped and
    // nothing is sent.
    if (isDone() || !m_scram || m_step != Step::Deriving) {
        key.fill('\0');
        return;
    }
    const QByteArray final = m_scram->finishFinal(key);
    key.fill('\0');
    if (final.isEmpty()) {
        fail(BadExchange, m_scram->error());
        return;
    }
    m_step = Step::FinalSent;
    sendElement(QStringLiteral("response"), final);
}

void CJTaskSasl::dropDerivation()
{
    if (!m_derivation)
        return;
    // Cuts the link first, so a finish still on its way cannot reach sendFinal() after the
    // derivation was given up.
    m_derivation->disconnect(this);
    // finished() may be what led here.
    m_derivation->deleteLater();
    m_derivation = nullptr;
}

// Does not call finish(), so stopping is not reported as a failed login. The pool thread still
// runs its job to the end, but nobody receives the key.
void CJTaskSasl::stop()
{
    dropDerivation();
    m_scram.reset();
}

// PLAIN has no proof to check and ends here. With SCRAM the signature may come in the success
// itself, checked here from FinalSent, or in an earlier challenge, which has already set
// ServerProven. A success during Started or Deriving fits neither and fails.
void CJTaskSasl::takeSuccess(const QByteArray &data)
{
    if (!m_scram) {
        finish(true);
        return;
    }
    if (m_step == Step::FinalSent) {
        if (!m_scram->verifyServerFinal(data)) {
            fail(ServerNotProven, m_scram->error());
            return;
        }
        m_step = Step::ServerProven;
    }
    if (m_step != Step::ServerProven) {
        // A success before the proof proves nothing.
        fail(ServerNotProven,
            tr("The server could not prove that it knows your password, so it may not be the real server."));
        return;
    }
    finish(true);
}

void CJTaskSasl::fail(Failure failure, const QString &text)
{
    // Set before finish(), so that whoever reacts to the end of the task can already read the
    // reason from failure().
    m_failure = failure;
    dropDerivation();
    m_scram.reset();
    setError(text);
    finish(false);
}

CJTaskBind::CJTaskBind(CJTask *parent, const QString &resource, bool needsSession)
    : CJTask(parent)
    , m_resource(resource)
    , m_needsSession(needsSession)
{
}

void CJTaskBind::go()
{
    QDomElement iq = newIqElement(doc(), QStringLiteral("set"), QString(), id());
    QDomElement bind = doc().createElement(QStringLiteral("bind"));
    bind.setAttribute(QStringLiteral("xmlns"), BindNamespace);
    // Without a resource element the server chooses the resource itself, which is why the address
    // is read from the reply.
    if (!m_resource.isEmpty())
        bind.appendChild(newTextElement(doc(), QStringLiteral("resource"), m_resource));
    iq.appendChild(bind);
    send(iq);
}

// Both requests use the same id, so m_sessionSent tells their replies apart. With a session
// needed, the first result stores the address and sends the session request, and the second
// finishes the task; otherwise the first result finishes it.
bool CJTaskBind::take(const QDomElement &stanza)
{
    if (!isReply(stanza, QString()))
        return false;
    // Covers both requests: a refused session fails the task too, although m_jid is already filled
    // by then.
    if (stanza.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(readError(stanza));
        finish(false);
        return true;
    }
    if (!m_sessionSent) {
        m_jid = elementContent(
            childIn(stanza, QStringLiteral("bind"), BindNamespace).firstChildElement(QStringLiteral("jid")));
        if (m_needsSession) {
            m_sessionSent = true;
            QDomElement iq = newIqElement(doc(), QStringLiteral("set"), QString(), id());
            QDomElement session = doc().createElement(QStringLiteral("session"));
            session.setAttribute(QStringLiteral("xmlns"), SessionNamespace);
            iq.appendChild(session);
            send(iq);
            return true;
        }
    }
    finish(true);
    return true;
}
