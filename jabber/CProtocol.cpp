#include "jabber/CProtocol.h"

#include <QMetaMethod>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/base/StatusText.h"
#include "Common/config/Endpoints.h"
#include "jabber/RosterLimits.h"
#include "jabber/tasks/CJTaskAuth.h"
#include "jabber/tasks/CJTaskLogin.h"
#include "jabber/tasks/CJTaskMessage.h"
#include "jabber/tasks/CJTaskPresence.h"
#include "jabber/tasks/CJTaskPushMessage.h"
#include "jabber/tasks/CJTaskPushRoster.h"
#include "jabber/tasks/CJTaskQueue.h"
#include "jabber/tasks/CJTaskRoster.h"
#include "jabber/tasks/CJTaskServInfo.h"

namespace
{

void log(const QString &text)
{
    debugLog(DebugProtocol, text);
}

// The messages of a stream that is ending: a listener that outlives the
// clean-up of the account's other listeners.
class SignOffMessages : public CJTaskPushMessage
{
public:
    using CJTaskPushMessage::CJTaskPushMessage;
    bool isDisposable() const override { return false; }
};

// The home server's room invitations that come while the stream ends: the
// rooms themselves are left.
class SignOffRooms : public CJTaskGCPushEvents
{
public:
    using CJTaskGCPushEvents::CJTaskGCPushEvents;
    bool isDisposable() const override { return false; }
};

QString subscriptionMarker(const QString &subscription)
{
    if (subscription == QLatin1String("none"))
        return QStringLiteral("----");
    if (subscription == QLatin1String("both"))
        return QStringLiteral("<-->");
    if (subscription == QLatin1String("from"))
        return QStringLiteral("  ->");
    if (subscription == QLatin1String("to"))
        return QStringLiteral("<-  ");
    if (subscription == QLatin1String("remove"))
        return QStringLiteral("xxxx");
    return QString();
}

// The key under which an address is found: bare, each character lowered
// on its own, so that keys are equal exactly when the addresses are equal
// ignoring case.
QString rosterKey(const QString &jid)
{
    QString key = stripResource(jid);
    // Most addresses are in lower case already: their key shares their text.
    // ASCII is checked without the character tables.
    if (std::all_of(key.cbegin(), key.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return u < 0x80 ? (u < 'A' || u > 'Z') : c.toLower() == c;
        }))
        return key;
    for (QChar &c : key)
        c = c.toLower();
    return key;
}

// The item that takes the entry off the roster when merged.
std::unique_ptr<CJabRosterEntry> removal(const CJabRosterEntry &entry)
{
    auto item = std::make_unique<CJabRosterEntry>(entry);
    item->subscription = QStringLiteral("remove");
    return item;
}

// Raw XML may not parse, so its secrets are found by their tags.
QString maskRawSecrets(const QString &text)
{
    static const QRegularExpression secret(
        QStringLiteral("(<(password|digest)(\\s[^>]*)?>)(.*?)(</\\2\\s*>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1********\\5"));
    return masked;
}

} // namespace

QString CProtocol::serverText(const QString &text)
{
    QString clean;
    clean.reserve(qMin<qsizetype>(text.size(), MaxServerTextLength + 1));
    for (const QChar c : text) {
        if (clean.size() > MaxServerTextLength)
            break;
        switch (c.category()) {
        case QChar::Other_Control:
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
                clean += QLatin1Char(' ');
            break;
        case QChar::Other_Format:
            break;
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            clean += QLatin1Char(' ');
            break;
        default:
            clean += c;
        }
    }
    if (clean.size() > MaxServerTextLength) {
        clean.truncate(MaxServerTextLength);
        if (clean.back().isHighSurrogate())
            clean.chop(1);
        clean += QChar(0x2026);
    }
    return clean;
}

CProtocol::CProtocol()
{
    connect(&m_stream, &CJStream::connected, this, &CProtocol::streamConnected);
    connect(&m_stream, &CJStream::error, this, &CProtocol::streamError);
    connect(&m_stream, &CJStream::receivePacket, this, &CProtocol::receivePacket);
    connect(&m_stream, &CJStream::restarted, this, &CProtocol::streamRestarted);
    connect(&m_stream, &CJStream::ended, this, &CProtocol::streamEnded);
    connect(&m_io, &CDevIO::done, this, &CProtocol::ioDone);
    connect(&m_io, &CDevIO::outgoingPacket, this, &CProtocol::ioOutgoingPacket);
    connect(&m_io, &CDevIO::anyDone, this, &CProtocol::doUpdate);
    m_queue = new CJTaskQueue(m_io.root());
    connect(m_queue, &CJTaskQueue::countChanged, this, &CProtocol::doUpdate);
    m_stepLimit.setSingleShot(true);
    connect(&m_stepLimit, &QTimer::timeout, this, &CProtocol::stepTimedOut);
}

CProtocol::~CProtocol()
{
    m_stream.close();
    // The tree dies with the members below, while this object is no longer
    // whole: nothing in it may reach back here on its way out.
    m_stream.disconnect(this);
    m_io.disconnect(this);
    for (CJTask *task : m_io.root()->findChildren<CJTask *>())
        task->disconnect(this);
    delete m_queue;
}

// --- connection and login ---------------------------------------------------

void CProtocol::setServer(const QString &host, int port)
{
    m_host = host;
    m_port = port;
    m_ownEntry.jid = QStringLiteral("%1@%2").arg(m_user, m_host);
}

void CProtocol::setUser(const QString &user, const QString &password, const QString &resource)
{
    m_user = user;
    m_password = password;
    m_resource = resource;
    m_ownEntry.jid = QStringLiteral("%1@%2").arg(m_user, m_host);
    m_ownEntry.name = m_user;
}

void CProtocol::setNoopTime(int msecs)
{
    m_stream.setNoop(msecs);
}

void CProtocol::setLocalRoster(bool on)
{
    m_localRoster = on;
}

void CProtocol::setTimeLimits(int handshakeMs, int stepMs)
{
    m_handshakeLimitMs = handshakeMs;
    m_stepLimitMs = stepMs;
}

void CProtocol::startStepLimit(int msecs)
{
    m_stepLimit.start(msecs);
}

void CProtocol::login(MSTATUS status, const QString &statusText, int priority, bool plain)
{
    m_initialStatus = status;
    m_initialStatusText = statusText;
    m_initialPriority = priority;
    m_plain = plain;
    m_mode = LoginMode;
    connectToServer();
}

void CProtocol::registerAccount()
{
    m_mode = RegisterMode;
    connectToServer();
}

void CProtocol::connectToServer()
{
    // Requests made while offline outside the queue were never sent and
    // would wait for an answer all through the new connection.
    if (!m_active)
        m_io.dropDisposable();
    m_active = true;
    updateOwnAddress();
    // What the server still sends to the session that is signing off would
    // be lost if its connection were dropped for the new one.
    if (m_signingOff)
        m_connectAfterSignOff = true;
    else
        m_stream.connectToHost(m_host, quint16(m_port));
    startStepLimit(m_handshakeLimitMs);
    doUpdate();
}

void CProtocol::updateOwnAddress()
{
    // Replies and pushes are trusted from the account (at the home domain)
    // and from the server the stream goes to.
    m_io.setOwnAddress(QStringLiteral("%1@%2").arg(m_user, Endpoints::homeDomain()), m_host);
}

void CProtocol::close(bool keep)
{
    const bool signOff = m_active && !m_signingOff;
    // A connection that waited for the last sign-off is not wanted any more.
    m_connectAfterSignOff = false;
    if (signOff) {
        log(QStringLiteral("CProtocol: disconnecting.\n"));
        if (m_loggedIn && isConnected()) {
            // The server tells the contacts now, not when it notices that the
            // connection has gone.
            const QByteArray unavailable = QByteArrayLiteral("<presence type=\"unavailable\"/>");
            m_stream.sendString(unavailable);
            log(QStringLiteral("CProtocol: wrote: [\n%1]\n").arg(QString::fromLatin1(unavailable)));
        }
        m_signingOff = true;
        m_stream.endStream(m_endLimitMs);
    }
    m_active = false;
    // Closed on purpose: what was written had its chance.
    m_unconfirmed.clear();
    cleanup(keep);
    if (signOff && !m_signOffMessages) {
        auto *messages = new SignOffMessages(m_io.root());
        connect(messages, &CJTaskPushMessage::message, this, &CProtocol::pushMessage);
        connect(messages, &CJTaskPushMessage::file, this, &CProtocol::pushFile);
        m_signOffMessages = messages;
        auto *rooms = new SignOffRooms(m_io.root());
        connect(rooms, &CJTaskGCPushEvents::invite, this, &CProtocol::aGCInvite);
        m_signOffRooms = rooms;
    }
}

void CProtocol::streamEnded()
{
    log(QStringLiteral("CProtocol: signed off.\n"));
    m_signingOff = false;
    delete m_signOffMessages.data();
    delete m_signOffRooms.data();
    if (std::exchange(m_connectAfterSignOff, false) && m_active) {
        m_stream.connectToHost(m_host, quint16(m_port));
        startStepLimit(m_handshakeLimitMs);
    }
    emit signedOff();
    doUpdate();
}

void CProtocol::receiveWhileSigningOff(const QDomElement &stanza)
{
    (void)m_stream.takeRosterItems();
    const QString tag = stanza.tagName();
    if (tag == QLatin1String("message") && m_signOffMessages && m_signOffMessages->take(stanza))
        return;
    if (tag == QLatin1String("group") && m_signOffRooms && m_signOffRooms->take(stanza))
        return;
    log(QStringLiteral("CProtocol: signing off; a <%1> from %2 is left unanswered\n")
            .arg(tag, stanza.attribute(QStringLiteral("from"))));
}

bool CProtocol::isConnected() const
{
    return m_stream.isHandshakeDone() && !m_stream.isEnding();
}

CJTask *CProtocol::containerTask() const
{
    return m_loggedIn ? m_container.data() : nullptr;
}

void CProtocol::sendXml(const QString &text)
{
    if (m_stream.isHandshakeDone())
        writeXml(text);
    else
        log(QStringLiteral("CProtocol: can't send Xml unless connected.\n"));
}

void CProtocol::writeXml(const QString &text)
{
    if (!m_stream.isHandshakeDone())
        return;
    m_stream.sendString(text.toUtf8());
    log(QStringLiteral("CProtocol: wrote: [\n%1]\n").arg(maskRawSecrets(text)));
}

void CProtocol::streamConnected()
{
    log(QStringLiteral("CProtocol: stream connected\n"));
    emit connected();
    // A receiver of connected() may have closed the account already.
    if (!m_active || !m_stream.isHandshakeDone())
        return;

    startStepLimit(m_stepLimitMs);
    if (m_mode == RegisterMode) {
        m_register = new CJTaskRegister(m_io.root());
        m_register->reg(m_user, m_password);
        m_register->go();
        return;
    }
    startLogin();
}

void CProtocol::startLogin()
{
    CJTask *root = m_io.root();
    m_io.setStreamLanguage(m_stream.streamLanguage());
    // The root offers stanzas to its children in this order: queue, login,
    // presences, roster pushes, messages, rooms, version and time, container.
    m_login = new CJTaskLogin(root);
    connect(m_login, &CJTaskLogin::receiveAuth, this, &CProtocol::ioAuth);
    connect(m_login, &CJTaskLogin::receivePresence, this, &CProtocol::ioPresence);
    connect(m_login, &CJTaskLogin::receiveRoster, this, &CProtocol::ioReceiveRoster);
    connect(m_login, &CJTaskLogin::stepChanged, this, &CProtocol::doUpdate);
    // Each step has its own time.
    connect(m_login, &CJTaskLogin::stepChanged, this, [this] { startStepLimit(m_stepLimitMs); });
    connect(m_login, &CJTaskLogin::restartStream, &m_stream, &CJStream::restart);
    connect(m_login, &CJTaskLogin::bound, this, [this](const QString &jid) {
        // The server may have chosen another resource than the one asked.
        const QString resource = Jid(jid).resource();
        if (!resource.isEmpty() && resource != m_resource) {
            log(QStringLiteral("CProtocol: the server bound the resource %1\n").arg(resource));
            m_resource = resource;
        }
    });
    m_login->set(m_user, m_password, m_stream.streamId(), m_resource, m_initialStatus, m_initialStatusText,
        m_initialPriority, m_plain, m_stream.features(), m_stream.isEncrypted());

    auto *presence = new CJTaskPushPresence(root);
    connect(presence, &CJTaskPushPresence::subscription, this, &CProtocol::pushSubscription);
    connect(presence, &CJTaskPushPresence::presence, this, &CProtocol::pushPresence);

    auto *rosterPush = new CJTaskPushRoster(root);
    connect(rosterPush, &CJTaskPushRoster::roster, this, &CProtocol::pushRoster);

    auto *message = new CJTaskPushMessage(root);
    connect(message, &CJTaskPushMessage::message, this, &CProtocol::pushMessage);
    connect(message, &CJTaskPushMessage::file, this, &CProtocol::pushFile);
    connect(message, &CJTaskPushMessage::invite, this, &CProtocol::pushInvite);

    auto *rooms = new CJTaskGCPushEvents(root);
    connect(rooms, &CJTaskGCPushEvents::presence, this, &CProtocol::aGCPresence);
    connect(rooms, &CJTaskGCPushEvents::message, this, &CProtocol::aGCMessage);
    connect(rooms, &CJTaskGCPushEvents::invite, this, &CProtocol::aGCInvite);

    new CJTaskServInfo(root);

    m_container = new CJTask(root);
    connect(m_container, &CJTask::childAdded, this, &CProtocol::doUpdate);
    // A child announces its removal while it is still being destroyed and
    // would count as pending; report once it is gone.
    connect(m_container, &CJTask::childRemoved, this, &CProtocol::doUpdate, Qt::QueuedConnection);

    m_login->go();
}

void CProtocol::ioDone(CJTask *task)
{
    if (task == m_login) {
        m_stepLimit.stop();
        if (!task->success()) {
            m_error = JabError();
            m_error.kind = m_login->wasRefused() ? JabError::LoginRefused : JabError::ConnectFailed;
            m_error.text = serverText(task->errorText());
            close(false);
            doError();
            return;
        }
        m_loggedIn = true;
        task->deleteLater();
        doUpdate();
        return;
    }
    if (auto *reg = qobject_cast<CJTaskRegister *>(task)) {
        if (reg == m_register)
            m_stepLimit.stop();
        const bool success = reg->success();
        const QString text = serverText(reg->errorText());
        reg->deleteLater();
        emit accRegisterFinished(success, text);
        return;
    }
    task->deleteLater();
    doUpdate();
}

void CProtocol::streamError(int code)
{
    log(QStringLiteral("CProtocol: stream error=[%1]\n").arg(code));
    switch (code) {
    case CJStream::ErrHostNotFound:
        m_error = { JabError::ConnectFailed, tr("Unable to resolve hostname") };
        break;
    case CJStream::ErrConnectionRefused:
        m_error = { JabError::ConnectFailed, tr("Connection refused") };
        break;
    case CJStream::ErrSocket:
        m_error = { JabError::ConnectFailed, tr("Connection timeout") };
        break;
    case CJStream::ErrBadStream:
        m_error = { JabError::ConnectFailed, tr("Unable to establish stream handshake") };
        break;
    case CJStream::ErrBadData: {
        // A roster past its limits says which one it passed.
        const QString refusal = m_stream.inputRefusal();
        m_error = { JabError::ConnectionLost,
            refusal.isEmpty() ? tr("Invalid data received from server") : refusal };
        break;
    }
    case CJStream::ErrTlsRequired:
        m_error = { JabError::ConnectFailed,
            tr("The server offers no encrypted connection, and signing on without encryption is not allowed "
               "for "
               "this account. Nothing was sent.") };
        break;
    case CJStream::ErrTlsDowngrade:
        m_error = { JabError::ConnectFailed,
            tr("The server no longer offers an encrypted connection, although it did before: someone may be "
               "interfering with the connection. Nothing was sent.") };
        break;
    case CJStream::ErrTlsFailed:
        m_error
            = { JabError::ConnectFailed, tr("The encrypted connection to the server could not be set up") };
        break;
    case CJStream::ErrCertificate:
        m_error = { JabError::ConnectFailed,
            tr("The server's certificate is not trusted. %1")
                .arg(m_stream.certificate().problems.join(QLatin1Char(' '))),
            m_stream.certificate() };
        break;
    default:
        // A lost connection has no text of its own but the reason the
        // server gave, and no earlier failure's reason may stick to it.
        m_error = { JabError::ConnectionLost, serverText(m_stream.serverErrorText()) };
        break;
    }
    failConnection(m_error);
}

void CProtocol::streamRestarted()
{
    if (m_login && !m_login->isDone())
        m_login->streamRestarted(m_stream.features());
}

void CProtocol::failConnection(const JabError &error)
{
    m_error = error;
    emit disconnected();
    cleanup(false);
    doError();
    // A server that refuses a stanza (too big, say) ends the stream at once.
    reportUnconfirmed(error.text.isEmpty() ? tr("The connection was lost.") : error.text);
}

void CProtocol::stepTimedOut()
{
    if (!m_active)
        return;
    if (m_stream.isHandshakeDone() && m_login && !m_login->isDone() && m_login->hasRosterStep()) {
        // A roster that does not come fails nothing: the login goes on
        // with an empty one and still announces the presence.
        log(QStringLiteral("CProtocol: the roster did not arrive in time\n"));
        m_login->skipRoster();
        return;
    }
    const bool waiting = !m_stream.isHandshakeDone() || (m_login && !m_login->isDone())
        || (m_register && !m_register->isDone());
    if (!waiting)
        return;
    log(QStringLiteral("CProtocol: the server did not answer in time\n"));
    m_stream.close();
    failConnection({ JabError::ConnectFailed, tr("Connection timeout") });
}

void CProtocol::cleanup(bool keep)
{
    log(QStringLiteral("CProtocol: cleanup\n"));
    m_stepLimit.stop();
    m_queue->stop();
    if (m_login)
        m_login->stop();
    m_io.dropDisposable();
    m_container = nullptr;
    m_login = nullptr;
    m_register = nullptr;
    m_loggedIn = false;
    m_resourceLimitLogged.clear();

    if (!keep) {
        QList<CJabRosterEntry *> entries;
        for (const auto &entry : m_roster)
            entries.append(entry.get());
        for (CJabRosterEntry *entry : entries) {
            const QString bare = stripResource(entry->jid);
            while (CJabResource *resource = entry->resources.first()) {
                const Jid address(QStringLiteral("%1/%2").arg(bare, resource->name));
                entry->resources.remove(resource);
                emit resourceUnavailable(address);
            }
            if (!m_localRoster)
                emit contactRemove(entry);
        }
        if (!m_localRoster)
            rosterClear();
        while (!m_ownEntry.resources.isEmpty()) {
            CJabResource *resource = m_ownEntry.resources.at(m_ownEntry.resources.count() - 1);
            const Jid address(QStringLiteral("%1/%2").arg(m_ownEntry.jid, resource->name));
            m_ownEntry.resources.remove(resource);
            emit resourceUnavailable(address);
        }
    }

    // A sign-off ends its stream by itself.
    if (!m_signingOff)
        m_stream.close();
    m_active = false;
    doUpdate();
}

// --- reports ----------------------------------------------------------------

JabUpdate CProtocol::getUpdate() const
{
    JabUpdate update;
    fillUpdate(update);
    return update;
}

void CProtocol::fillUpdate(JabUpdate &update) const
{
    update.pending = m_queue->count();
    const bool loginRunning = m_login && !m_login->isDone();
    if (!m_active) {
        update.text = m_queue->count() > 0 ? tr("Requests pending.") : tr("Not connected.");
        update.step = JabUpdate::NotConnectedStep;
    } else if (!isConnected()) {
        update.text = tr("Connecting...");
        update.step = JabUpdate::ConnectingStep;
    } else if (loginRunning && m_login->hasRosterStep()) {
        update.text = tr("Requesting roster...");
        update.step = JabUpdate::RequestingRosterStep;
    } else if (loginRunning) {
        update.text = tr("Authorizing...");
        update.step = JabUpdate::AuthorizingStep;
    } else if (m_queue->count() > 0) {
        update.text = tr("Updating Roster...");
        update.step = JabUpdate::UpdatingRosterStep;
    } else if (pendingCount() > 0) {
        update.text = tr("Awaiting response...");
        update.step = JabUpdate::AwaitingResponseStep;
    } else {
        update.text = tr("Connected.");
        update.step = JabUpdate::ConnectedStep;
    }
}

void CProtocol::doUpdate()
{
    JabUpdate update;
    fillUpdate(update);
    emit statusUpdate(&update);
}

void CProtocol::doError()
{
    emit error(&m_error);
}

int CProtocol::pendingCount() const
{
    int count = 0;
    for (QObject *child : m_io.root()->children()) {
        auto *task = qobject_cast<CJTask *>(child);
        if (!task || task == m_login || task == m_queue || task == m_container || task->isDone()
            || task->isPersistent())
            continue;
        ++count;
    }
    if (m_container) {
        for (QObject *child : m_container->children()) {
            auto *task = qobject_cast<CJTask *>(child);
            if (task && !task->isDone())
                ++count;
        }
    }
    return count;
}

QString CProtocol::queueString() const
{
    return m_queue->toString();
}

void CProtocol::restoreQueue(const QString &text)
{
    m_queue->fromString(text);
    doUpdate();
}

void CProtocol::receivePacket(const QDomElement &stanza)
{
    if (m_signingOff) {
        receiveWhileSigningOff(stanza);
        return;
    }
    m_io.incomingPacket(stanza, m_stream.takeRosterItems());
}

void CProtocol::ioOutgoingPacket(const QDomElement &stanza)
{
    m_stream.sendPacket(stanza);
}

// --- roster -----------------------------------------------------------------

CJabRosterEntry *CProtocol::findContact(const QString &jid) const
{
    const auto it = m_rosterIndex.constFind(rosterKey(jid));
    return it == m_rosterIndex.constEnd() ? nullptr : it->first();
}

CJabRosterEntry *CProtocol::rosterAppend(std::unique_ptr<CJabRosterEntry> entry)
{
    CJabRosterEntry *added = m_roster.append(std::move(entry));
    m_rosterIndex[rosterKey(added->jid)].append(added);
    m_rosterSize += RosterLimits::heldSize(*added);
    return added;
}

void CProtocol::rosterRemove(CJabRosterEntry *entry)
{
    const QString key = rosterKey(entry->jid);
    auto it = m_rosterIndex.find(key);
    if (it != m_rosterIndex.end()) {
        it->removeOne(entry);
        if (it->isEmpty())
            m_rosterIndex.erase(it);
    }
    m_rosterSize -= RosterLimits::heldSize(*entry);
    m_roster.remove(entry);
}

void CProtocol::rosterClear()
{
    m_roster.clear();
    m_rosterIndex.clear();
    m_rosterSize = 0;
}

void CProtocol::rebuildRosterIndex()
{
    m_rosterIndex.clear();
    m_rosterSize = 0;
    for (const auto &entry : m_roster) {
        m_rosterIndex[rosterKey(entry->jid)].append(entry.get());
        m_rosterSize += RosterLimits::heldSize(*entry);
    }
}

void CProtocol::applyRosterItem(std::unique_ptr<CJabRosterEntry> item)
{
    // Formatting a line per contact costs on big rosters; only while logged.
    if (debugSink())
        log(QStringLiteral("  %1 %2\n").arg(subscriptionMarker(item->subscription)).arg(item->jid, -32));
    // The listener gets a copy it may change; with none, no copy is made.
    if (isSignalConnected(QMetaMethod::fromSignal(&CProtocol::contactReceived))) {
        CJabRosterEntry copy(*item);
        emit contactReceived(&copy);
    }
    CJabRosterEntry *entry = findContact(item->jid);
    if (item->subscription == QLatin1String("remove")) {
        if (entry) {
            emit contactRemove(entry);
            rosterRemove(entry);
        }
        return;
    }
    if (entry) {
        m_rosterSize += RosterLimits::heldSize(*item) - RosterLimits::heldSize(*entry);
        entry->stale = false;
        entry->jid = std::move(item->jid);
        entry->name = std::move(item->name);
        entry->groups = std::move(item->groups);
        entry->subscription = std::move(item->subscription);
        entry->askPending = item->askPending;
        emit contactChanged(entry);
        return;
    }
    CJabRosterEntry *added = rosterAppend(std::move(item));
    emit contactNew(added);
}

void CProtocol::ioReceiveRoster(CJabRoster &items)
{
    // Contacts of the native networks live only here; the server's roster
    // never holds them, so they survive every resynchronisation.
    for (const auto &entry : m_roster)
        entry->stale = !Jid(entry->jid).isNativeTransport();
    log(QStringLiteral("[Roster item(s) received: %1]\n").arg(items.count()));
    for (auto &item : items.takeAll())
        applyRosterItem(std::move(item));
    QList<CJabRosterEntry *> gone;
    for (const auto &entry : m_roster) {
        if (entry->stale)
            gone.append(entry.get());
    }
    for (CJabRosterEntry *entry : gone) {
        emit contactRemove(entry);
        rosterRemove(entry);
    }
    // Roster edits made while offline go out only now, on top of the
    // server's current list.
    m_queue->go();
}

void CProtocol::pushRoster(CJabRoster &items)
{
    // Pushes delivered after a refusal closed the connection are void.
    if (!m_active)
        return;
    log(QStringLiteral("[Roster item(s) received: %1]\n").arg(items.count()));
    for (auto &item : items.takeAll()) {
        const QString problem = pushProblem(*item);
        if (!problem.isEmpty()) {
            log(QStringLiteral("CProtocol: roster push refused: %1\n").arg(problem));
            m_stream.close();
            failConnection({ JabError::ConnectionLost, problem });
            return;
        }
        applyRosterItem(std::move(item));
    }
}

QString CProtocol::pushProblem(const CJabRosterEntry &item) const
{
    const QString problem = RosterLimits::itemProblem(item);
    if (!problem.isEmpty() || item.subscription == QLatin1String("remove"))
        return problem;
    const CJabRosterEntry *entry = findContact(item.jid);
    if (!entry && m_roster.count() >= RosterLimits::MaxItems)
        return RosterLimits::tooManyItems();
    const qint64 size
        = m_rosterSize + RosterLimits::heldSize(item) - (entry ? RosterLimits::heldSize(*entry) : 0);
    return size > RosterLimits::MaxTotalSize ? RosterLimits::tooLarge() : QString();
}

void CProtocol::setRoster(const CJabRoster &roster)
{
    setRoster(CJabRoster(roster));
}

void CProtocol::setRoster(CJabRoster &&roster)
{
    m_roster = std::move(roster);
    rebuildRosterIndex();
    for (const auto &entry : m_roster)
        emit contactNew(entry.get());
}

void CProtocol::clearRoster()
{
    for (const auto &entry : m_roster)
        emit contactRemove(entry.get());
    rosterClear();
    // Requests of a running connection stay: dropping its listeners would
    // leave an account that is online but deaf.
    if (!m_active)
        m_io.dropDisposable();
}

void CProtocol::updateContact(const QString &jid, const QString &name, const QString &group)
{
    CJabRosterEntry *entry = findContact(jid);
    QStringList groups;
    if (entry && !entry->groups.isEmpty() && entry->groups.first() == group)
        groups = entry->groups;
    else if (!group.isEmpty())
        groups = QStringList { group };

    const bool native = Jid(jid).isNativeTransport();
    if (!native) {
        auto *task = new CJTaskRoster(m_queue);
        task->set(jid, name, groups);
        m_queue->add(task);
        // The server's push brings the change back.
        if (!m_localRoster)
            return;
    }

    auto item = entry ? std::make_unique<CJabRosterEntry>(*entry) : std::make_unique<CJabRosterEntry>();
    if (!entry)
        item->jid = jid;
    item->name = name;
    item->groups = groups;
    applyRosterItem(std::move(item));
}

void CProtocol::removeContact(const QString &jid)
{
    CJabRosterEntry *entry = findContact(jid);
    if (!entry)
        return;
    // Contacts of the native networks live only in the local roster: the
    // server never had them.
    if (Jid(jid).isNativeTransport()) {
        applyRosterItem(removal(*entry));
        return;
    }
    // Queued like an update: made offline it goes out after the next
    // roster instead of being lost, and it never overtakes an earlier edit.
    auto *task = new CJTaskRoster(m_queue);
    task->remove(entry->jid);
    m_queue->add(task);
    if (m_localRoster) {
        applyRosterItem(removal(*entry));
    }
}

// --- presence and subscriptions ---------------------------------------------

void CProtocol::sendPresenceTo(const Jid &jid, int type)
{
    auto *task = new CJTaskPresence(m_io.root());
    task->sub(jid, type);
    task->go();
}

void CProtocol::subscribe(const Jid &jid)
{
    sendPresenceTo(jid, CJTaskPresence::Subscribe);
}

void CProtocol::authorize(const Jid &jid)
{
    sendPresenceTo(jid, CJTaskPresence::Subscribed);
}

void CProtocol::unsubscribe(const Jid &jid)
{
    // Offline the presence is lost, but the queued removal has the server
    // cancel both subscriptions when it is applied.
    sendPresenceTo(jid, CJTaskPresence::Unsubscribe);
    removeContact(jid.full());
}

void CProtocol::setPresence(MSTATUS status, const QString &statusText, int priority)
{
    // While the login runs, its last step announces the presence; once it
    // has finished, a change goes out on its own.
    if (m_login && !m_login->isDone()) {
        m_login->setInitialPresence(status, statusText, priority);
        return;
    }
    auto *task = new CJTaskPresence(m_io.root());
    connect(task, &CJTaskPresence::receivePresence, this, &CProtocol::ioPresence);
    task->set(status, statusText, priority);
    task->go();
}

void CProtocol::ioAuth() { }

void CProtocol::ioPresence(MSTATUS status, const QString &statusText)
{
    if (!m_container)
        return;
    CJabResource *resource = m_ownEntry.resources.find(m_resource);
    if (!resource) {
        auto added = std::make_unique<CJabResource>();
        added->name = m_resource;
        resource = m_ownEntry.resources.append(std::move(added));
    }
    resource->status = status;
    resource->statusText = statusText;
    resource->time = Clock::currentDateTime();
    emit resourceAvailable(Jid(QStringLiteral("%1/%2").arg(m_ownEntry.jid, resource->name)), *resource);
}

void CProtocol::pushSubscription(const Jid &jid, int type)
{
    // A contact who drops this account sends unsubscribe and unsubscribed
    // together: that is one removal, told once.
    const bool sameRemoval
        = type == CJTaskPushPresence::Unsubscribed && jidBareEqual(jid.bare(), m_lastUnsubscribe);
    m_lastUnsubscribe = type == CJTaskPushPresence::Unsubscribe ? jid.bare() : QString();
    switch (type) {
    case CJTaskPushPresence::Subscribe:
        log(QStringLiteral("[%1 wants to add you to their list]\n").arg(jid.full()));
        emit authRequest(jid);
        break;
    case CJTaskPushPresence::Subscribed:
        log(QStringLiteral("[%1 has authorized you]\n").arg(jid.full()));
        emit authGrant(jid);
        break;
    case CJTaskPushPresence::Unsubscribe:
        log(QStringLiteral("[%1 has deleted you from their list]\n").arg(jid.full()));
        emit authRemove(jid);
        break;
    case CJTaskPushPresence::Unsubscribed:
        log(QStringLiteral("[%1 has removed your authorization!]\n").arg(jid.full()));
        // A denied request or a withdrawn authorization is the user's to
        // know, like a removal.
        if (!sameRemoval)
            emit authRemove(jid);
        break;
    default:
        break;
    }
}

void CProtocol::pushPresence(const CJTaskPushPresence::Info &info)
{
    const bool online = info.status != MSTATUS::Offline;
    // A flood of presences must not pay for lines nobody reads.
    const bool logged = debugSink() != nullptr;
    if (logged)
        log((online ? QStringLiteral("[%1 is online]\n") : QStringLiteral("[%1 went offline]\n"))
                .arg(info.jid.full()));

    CJabRosterEntry *entry
        = jidEqual(info.jid, Jid(m_ownEntry.jid)) ? &m_ownEntry : findContact(info.jid.bare());
    // Presences of strangers are not reported.
    if (!entry)
        return;
    CJabResource *resource = entry->resources.find(info.jid.resource());

    if (!online) {
        if (!resource)
            return;
        entry->resources.remove(resource);
        entry->offlineStatusText = info.statusText;
        emit resourceUnavailable(info.jid);
        return;
    }

    if (!resource && entry->resources.count() >= MaxResourcesPerContact) {
        const QString key = rosterKey(entry->jid);
        if (!m_resourceLimitLogged.contains(key)) {
            m_resourceLimitLogged.insert(key);
            log(QStringLiteral("CProtocol: %1 has %2 resources; further ones are ignored\n")
                    .arg(info.jid.bare())
                    .arg(MaxResourcesPerContact));
        }
        return;
    }
    const QString line = resource ? QStringLiteral("Updating resource to [%1]: name=[%2], status=[%3]\n")
                                  : QStringLiteral("Adding resource to [%1]: name=[%2], status=[%3]\n");
    if (!resource) {
        auto added = std::make_unique<CJabResource>();
        added->name = info.jid.resource();
        resource = entry->resources.append(std::move(added));
    }
    if (logged)
        log(line.arg(info.jid.bare(), resource->name, statusText(int(info.status))));
    if (logged && !info.music.isEmpty())
        log(QStringLiteral("Listening to: %1\n").arg(info.music));
    resource->status = info.status;
    resource->statusText = info.statusText;
    resource->priority = info.priority;
    resource->musicTitle = info.music;
    resource->time = info.stamp;
    emit resourceAvailable(info.jid, *resource);
}

// --- messages ---------------------------------------------------------------

void CProtocol::sendMessage(const CJabMessage &message)
{
    // A typing notice is nothing the user wrote: it neither comes back nor
    // takes the place of a line that may.
    const bool written = (message.type == CJabMessage::Chat || message.type == CJabMessage::Normal)
        && !message.isStateNotice();
    if (!m_loggedIn) {
        // While a connection is being made nothing would carry it: the
        // user's text goes back with the reason. Signed off, the windows
        // already say so.
        log(QStringLiteral("CProtocol: can't send a message unless logged in.\n"));
        if (written && m_active)
            emit messageNotSent(message, tr("Not connected."));
        return;
    }
    if (written) {
        const qint64 now = Clock::currentDateTimeUtc().toMSecsSinceEpoch();
        // Only the last moments before a connection ends are in doubt.
        while (!m_unconfirmed.isEmpty() && now - m_unconfirmed.first().first > UnconfirmedMs)
            m_unconfirmed.removeFirst();
        if (m_unconfirmed.size() >= MaxUnconfirmed)
            m_unconfirmed.removeFirst();
        m_unconfirmed.append({ now, message });
    }
    auto *task = new CJTaskMessage(m_io.root(), message);
    task->go();
}

void CProtocol::reportUnconfirmed(const QString &reason)
{
    const qint64 now = Clock::currentDateTimeUtc().toMSecsSinceEpoch();
    const auto unconfirmed = std::exchange(m_unconfirmed, {});
    for (const auto &[sent, message] : unconfirmed) {
        if (now - sent <= UnconfirmedMs)
            emit messageNotSent(message, reason);
    }
}

void CProtocol::pushMessage(const CJabMessage &message)
{
    log(QStringLiteral("[CMessage]\nFrom: %1\nText: %2\n").arg(message.from.full(), message.body));
    emit messageReceived(message);
}

void CProtocol::pushFile(SendFileQuery *query)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&CProtocol::aIncomingFile)))
        emit aIncomingFile(query);
    else
        delete query;
}

void CProtocol::pushInvite(QString &, QString &) { }

void CProtocol::cancelTask(const QString &id)
{
    if (!m_container)
        return;
    if (CJTask *task = m_container->findById(id))
        task->deleteLater();
}
