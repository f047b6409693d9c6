#include "core/CSession.h"

#include <QTimer>
#include <utility>

#include "Common/TextUtils.h"
#include "Common/UserNotice.h"
#include "Common/base/DebugLog.h"
#include "core/CSessionManager.h"

CSession::CSession(QObject *parent)
    : QObject(parent)
{
    // Roster edits change the local roster at once.
    protocol.setLocalRoster(true);
    relayProtocol();

    transports = std::make_unique<CTransportsMan>();
    relayTransports();
    // The network sessions are made, and sign on, once control is back in
    // the event loop.
    QTimer::singleShot(0, transports.get(), &CTransportsMan::Init);
}

CSession::~CSession()
{
    transports.reset();
    // The protocol dies with the members; nothing it reports on the way out
    // may reach the manager through this half-destroyed session.
    protocol.disconnect(this);
}

void CSession::relayProtocol()
{
    connect(&protocol, &CProtocol::connected, this, &CSession::connected);
    connect(&protocol, &CProtocol::disconnected, this, &CSession::slotDisconnected);
    connect(&protocol, &CProtocol::statusUpdate, this, &CSession::statusUpdate);
    connect(&protocol, &CProtocol::error, this, &CSession::error);
    connect(&protocol, &CProtocol::messageReceived, this,
        qOverload<const CJabMessage &>(&CSession::messageReceived));
    connect(&protocol, &CProtocol::resourceAvailable, this, &CSession::resourceAvailable);
    connect(&protocol, &CProtocol::resourceUnavailable, this, &CSession::resourceUnavailable);
    connect(&protocol, &CProtocol::contactChanged, this, &CSession::contactChanged);
    connect(&protocol, &CProtocol::contactNew, this, &CSession::contactNew);
    connect(&protocol, &CProtocol::contactRemove, this, &CSession::contactRemove);
    connect(&protocol, &CProtocol::authRequest, this, &CSession::authRequest);
    connect(&protocol, &CProtocol::authGrant, this, &CSession::authGrant);
    connect(&protocol, &CProtocol::authRemove, this, &CSession::authRemove);
}

void CSession::relayTransports()
{
    CTransportsMan *man = transports.get();
    connect(man, &CTransportsMan::AgentStateChanged, this, &CSession::AgentStateChanged);
    connect(man, &CTransportsMan::statusUpdate, this, &CSession::statusUpdate);
    connect(man, &CTransportsMan::error, this, &CSession::error);
    connect(
        man, &CTransportsMan::messageReceived, this, qOverload<const CMessage &>(&CSession::messageReceived));
    connect(man, &CTransportsMan::resourceAvailable, this, &CSession::resourceAvailable);
    connect(man, &CTransportsMan::resourceUnavailable, this, &CSession::resourceUnavailable);
    connect(man, &CTransportsMan::contactChanged, this, &CSession::contactChanged);
    connect(man, &CTransportsMan::contactNew, this, &CSession::contactNew);
    connect(man, &CTransportsMan::contactRemove, this, &CSession::contactRemove);
    connect(man, &CTransportsMan::authRequest, this, &CSession::authRequest);
    connect(man, &CTransportsMan::authGrant, this, &CSession::authGrant);
    connect(man, &CTransportsMan::authRemove, this, &CSession::authRemove);
}

void CSession::setOwner(QObject *owner)
{
    m_owner = owner;
}

void CSession::setAccount(const CAccountInfo &info)
{
    account = info;
    // The roster and the queue live in the protocol now; the controller
    // takes them back from there when the profile is saved.
    protocol.setRoster(std::move(account.roster));
    account.roster.clear();
    protocol.restoreQueue(account.OLR);
    account.OLR.clear();
    update(false);
}

void CSession::update(bool reloadRoster)
{
    if (reloadRoster) {
        protocol.clearRoster();
        if (m_owner && !QMetaObject::invokeMethod(m_owner, "removeAllEntries"))
            debugLog(DebugHighLevel, QStringLiteral("CSession: the contact list could not be emptied\n"));
    }
    protocol.setNoopTime(account.keepAlive ? KeepAliveMsecs : 0);
    if (auto *manager = qobject_cast<CSessionManager *>(parent()))
        manager->accountUpdated(this);
}

void CSession::login()
{
    if (protocol.isActive())
        return;
    userDisconnected = false;
    onlineEventsEnabled = false;
    protocol.setServer(account.host, account.port);
    protocol.setUser(account.username, account.password, account.resource);
    JabSecurity security;
    security.directTls = account.ssl;
    security.allowUnencrypted = account.plain;
    security.tlsSeen = account.tlsSeen;
    security.trustedCertificate = account.trustedCert;
    security.acceptOnce = std::exchange(m_acceptOnce, QString());
    protocol.setSecurity(security);
    // An unencrypted legacy login, where the user allowed one, sends the
    // digest rather than the password itself.
    protocol.login(requestedStatus.status, requestedStatus.text, account.priority, false);
}

void CSession::logout(bool keep)
{
    if (!protocol.isActive())
        return;
    // Set before the clean-up reports the contacts unavailable, so no
    // offline sound plays for them.
    userDisconnected = true;
    protocol.close(keep);
}

void CSession::signOff()
{
    if (m_signingOff)
        return;
    m_signingOff = true;
    // One step stands for this call itself, so that sign-offs that end at
    // once cannot report the end before the others have begun.
    m_signOffsRunning = 1;
    if (protocol.isActive() || protocol.isSigningOff()) {
        ++m_signOffsRunning;
        connect(&protocol, &CProtocol::signedOff, this, &CSession::signOffStepDone, Qt::SingleShotConnection);
        logout(true);
        if (!protocol.isSigningOff()) {
            disconnect(&protocol, &CProtocol::signedOff, this, &CSession::signOffStepDone);
            --m_signOffsRunning;
        }
    }
    ++m_signOffsRunning;
    connect(transports.get(), &CTransportsMan::signedOff, this, &CSession::signOffStepDone,
        Qt::SingleShotConnection);
    transports->SignOff();
    QTimer::singleShot(0, this, &CSession::signOffStepDone);
}

void CSession::signOffStepDone()
{
    if (--m_signOffsRunning > 0)
        return;
    m_signingOff = false;
    emit signedOff();
}

void CSession::setStatus(const JabStatus &status)
{
    requestedStatus = status;
    if (!protocol.isActive()) {
        if (account.username.isEmpty() || account.host.isEmpty() || account.resource.isEmpty()) {
            showInformationNotice(nullptr, makeCaption(tr("Error")),
                tr("Unable to login.  Ensure your profile information is filled out."));
            return;
        }
        login();
        return;
    }
    if (protocol.isLoggedIn())
        protocol.setPresence(status.status, status.text, account.priority);
}

void CSession::slotDisconnected()
{
    userDisconnected = true;
    emit disconnected();
}
