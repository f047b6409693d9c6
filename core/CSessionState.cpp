/*
 * Carries the user's choices of status, password, certificate and options to the running session
 * and the saved profile, and reacts to what the session reports. The account exists twice, in the
 * profile that is saved and in the session that signs on, so a change has to reach both copies.
 * After a refused password or a certificate question, the user is asked first and setStatus() then
 * runs from the event loop, provided the protocol is no longer active.
 */
#include "core/CSessionState.h"

#include "Common/ProfileFolders.h"
#include "Common/SafeRichText.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ControllerView.h"
#include "core/RequestEnd.h"
#include "core/SessionStateView.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "jabber/types/CJabForm.h"
#include "jabber/types/Jid.h"
#include "transports/CTransportsMan.h"

#include <QCoreApplication>

#include <utility>

CSessionState::CSessionState(CControllerCore *core)
    : QObject(core)
    , m_core(core)
{
    m_passEnd.setSingleShot(true);
    // An interval of 0 fires when control is next back in the event loop, which is what ends a
    // pass for mayShowRefusal().
    m_passEnd.setInterval(0);
    QObject::connect(&m_passEnd, &QTimer::timeout, &m_passEnd, [this] { m_refusalShown = false; });
}

CSessionState::~CSessionState() = default;

// Going online carries no text. For other statuses the typed text wins, then the last one used,
// then the default: with nothing typed and "Lunch" as the last text, the result is "Lunch".
JabStatus CSessionState::statusFor(MSTATUS status, const QString &typed) const
{
    JabStatus chosen;
    chosen.status = status;
    if (status == MSTATUS::Online)
        return chosen;
    if (!typed.isEmpty())
        chosen.text = typed;
    else if (!m_lastStatusText.isEmpty())
        chosen.text = m_lastStatusText;
    else
        chosen.text = QCoreApplication::translate(
            "CSessionState", "I am away from my computer. Please leave a message.");
    return chosen;
}

// True for the first refusal of a pass through the event loop, false for the rest. Three refusals
// in a row give true, false, false; once m_passEnd has fired, the next gives true again.
bool CSessionState::mayShowRefusal()
{
    if (m_refusalShown)
        return false;
    m_refusalShown = true;
    m_passEnd.start();
    return true;
}

void CSessionState::saveProfile()
{
    const QString path = profileFilePath(m_core->profileName());
    // What waits unread is kept with every save, so that a program that
    // ends without its own end keeps the queue as it last saved it.
    m_core->profile().unread = m_core->router().unreadLines();
    QString reason;
    // A successful save also clears the failure state, so a later failure is announced anew.
    if (m_core->profile().save(path, &reason)) {
        m_profileSaveFailed = false;
        m_profileSaveFailure.clear();
        return;
    }
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: unable to save %1: %2]\n").arg(path, reason));
    m_profileSaveFailure = profileSaveFailureText(path, reason);
    // The exchange returns the old flag, so a run of failures shows one box, while the stored text
    // still follows the latest reason. Failure, failure, success, failure shows a box at the first
    // and the fourth save.
    if (std::exchange(m_profileSaveFailed, true))
        return;
    m_core->view().tell(ControllerView::Box::Warning, makeCaption(tr("Error")),
        SafeRichText::asRichText(m_profileSaveFailure));
}

void CSessionState::showAvatar()
{
    m_view->showAvatar(m_core->profile().ownUserInfo().avatar);
}

void CSessionState::updateBannerFlag()
{
    // The star shows for one day, 86400 seconds, after the last search: with nLastSearch at 1000
    // it is on up to second 87399 and off from 87400.
    m_view->showSearchStar(Clock::currentTime() < quint32(m_core->profile().options.nLastSearch) + 86400u);
}

// Needs a running session. The status is stored there before the view is told, so a reader of the
// session finds the new value.
void CSessionState::setOwnPresence(MSTATUS status, const QString &text)
{
    CSession *session = m_core->session();
    session->ownStatus = status;
    session->ownStatusText = text;
    const CJabRosterEntry &own = session->protocol.ownEntry();
    debugLog(DebugBLayer,
        QStringLiteral("presence: [%1]  total=%2\n").arg(statusText(int(status))).arg(own.resources.count()));
    m_view->showOwnStatus(status);
}

bool CSessionState::askPassword()
{
    QString typed;
    const bool ok = m_view->askPassword(makeCaption(tr("Password")),
        tr("The server refused the password of %1.\nType the password to sign on again:")
            .arg(m_core->profile().account.jid()),
        &typed);
    // An empty password counts as a cancel, and neither account copy is touched.
    if (!ok || typed.isEmpty())
        return false;
    // Used for this session; a remembered password changes only where the
    // user edits the account.
    m_core->profile().account.setSessionPassword(typed);
    // login() reads the session's copy, so the profile's copy alone would not help the next
    // sign-on.
    m_core->session()->account.setSessionPassword(typed);
    passwordTyped();
    return true;
}

void CSessionState::askAboutCertificate(const CertificateInfo &certificate)
{
    const SessionStateView::CertificateAnswer answer = m_view->askAboutCertificate(certificate);
    // Fetched after the question has been answered, because the session may have ended while the
    // dialog was open.
    CSession *session = m_core->session();
    if (answer == SessionStateView::CertificateAnswer::Cancel || !session)
        return;
    if (answer == SessionStateView::CertificateAnswer::AlwaysTrust) {
        m_core->profile().account.trustedCert = certificate.sha256;
        // Set in the session too: login() reads it there, and slotApplyAccounts() later copies the
        // session's account over the profile's.
        session->account.trustedCert = certificate.sha256;
        saveProfile();
    } else {
        // Not saved anywhere: login() takes the fingerprint out of the session as it uses it.
        session->acceptCertificateOnce(certificate.sha256);
    }
    // The status is copied, so the delayed retry does not depend on this session object. If a
    // sign-on has started in the meantime, the retry is dropped.
    const JabStatus status = session->requestedStatus;
    QTimer::singleShot(0, this, [this, status] {
        if (m_core->session() && !m_core->session()->protocol.isActive())
            m_core->session()->setStatus(status);
    });
}

void CSessionState::statusMenuChanged(MSTATUS status, const QString &text)
{
    CSession *session = m_core->session();
    if (!session)
        return;
    if (status == MSTATUS::Offline) {
        // The false makes the contacts be reported unavailable.
        session->logout(false);
        m_view->showOnline(false);
        return;
    }
    // When the user gives no password, the requested status stays as it was and no sign-on is
    // tried.
    if (mustAskPassword(session->protocol.isActive()) && !askPassword())
        return;
    session->setStatus(statusFor(status, text));
}

void CSessionState::slotApplyOptions(const Options &options)
{
    Options::global() = options;
    m_view->keepOnTop(Options::global().bAlwaysOnTop);
    emit emitOptionsUpdate();
    CProfile &profile = m_core->profile();
    CSession *session = m_core->session();
    // Copied after the signal, so changes that directly connected listeners make to the global
    // options are saved as well.
    profile.options = Options::global();
    // The account's connection switches are edited on the same page; the
    // session's copy of the account is what the next sign-on reads.
    if (session) {
        // Without this copy, slotApplyAccounts() would also put the session's old switches back
        // into the profile.
        session->account.ssl = profile.account.ssl;
        session->account.plain = profile.account.plain;
    }
    saveProfile();
    if (session)
        session->transports->UpdateAgentsState();

    // With no session the flag stays set, so the details remain marked for a later call that has
    // one.
    if (!profile.detailsModified || !session)
        return;
    profile.detailsModified = false;
    if (session->protocol.isLoggedIn()) {
        const CUserInfo own = profile.ownUserInfo();
        auto *publish = new CJTaskVCard(session->protocol.containerTask());
        publish->set(own);
        // Connected before go(), so that a request which ends at once still reaches slotJTDone(),
        // where it is deleted.
        connect(
            publish, &CJTask::finished, this, [this](CJTask *task) { m_core->services().slotJTDone(task); });
        publish->go();
        // The dialog is closed by now: a refusal would otherwise go unseen.
        whenRequestEnds(publish, this, m_core->requestTimeLimit(), [this](bool ok, const QString &failure) {
            if (!ok)
                m_core->view().tell(ControllerView::Box::Warning, makeCaption(tr("Error")),
                    SafeRichText::asRichText(
                        tr("Your details were not published.\nReason: %1").arg(failure)));
        });

        // The own details form answers nobody: no window waits on its id.
        m_core->services().slotPutRegForm(CServiceRequests::directoryForm(own), nullptr);
    }
    showAvatar();
    // The contacts' clients mark the user's cached details stale.
    QStringList notified;
    // The addresses are collected before the first notice goes out, so nothing that sending sets
    // off can change the roster under this loop.
    for (const auto &entry : session->protocol.roster()) {
        // Other clients would show the notice as a message of its own.
        if (m_core->router().mayNotify(entry->jid))
            notified << entry->jid;
    }
    for (const QString &jid : notified) {
        CMessage notice;
        notice.to = jid;
        notice.type = CMessage::DetailsChanged;
        m_core->router().sendMessage(notice);
    }
}

// Works in the opposite direction to slotApplyOptions(): the session's account replaces the
// profile's.
void CSessionState::slotApplyAccounts()
{
    CSession *session = m_core->session();
    if (!session)
        return;
    CProfile &profile = m_core->profile();
    profile.account = session->account;
    // The roster and the offline queue live in the protocol while it runs.
    profile.account.roster = session->protocol.roster();
    // CSession::setAccount() emptied both fields in the session's account, so saving without these
    // refills would lose the contacts and the queued messages.
    profile.account.OLR = session->protocol.queueString();
    saveProfile();
}

void CSessionState::enableOnEventOnline()
{
    // login() clears the flag, so it has to be set again after each new sign-on.
    if (m_core->session())
        m_core->session()->onlineEventsEnabled = true;
}

void CSessionState::hand_connected(CSession *)
{
    CSession *session = m_core->session();
    m_view->showOnline(session && session->protocol.isConnected());
    // Once a server has offered encryption, a later stream without it is a
    // downgrade: the account remembers.
    if (session && session->protocol.isEncrypted() && !m_core->profile().account.tlsSeen) {
        // Both copies are set, since login() hands the session's flag to the protocol. The test
        // above keeps later connections from saving the profile again.
        m_core->profile().account.tlsSeen = true;
        session->account.tlsSeen = true;
        saveProfile();
    }
}

void CSessionState::hand_disconnected(CSession *) { }

void CSessionState::hand_statusUpdate(CSession *, JabUpdate *update)
{
    if (!update)
        return;
    // The update is read again below, so a listener must not delete it.
    emit BroadcastStatusUpdate(update);
    // Three pending steps with the text "Loading" are logged as "[3] - Loading".
    const QString text = update->pending > 0
        ? QStringLiteral("[%1] - %2").arg(update->pending).arg(update->text)
        : update->text;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: status update: %1]\n").arg(text));
}

void CSessionState::hand_error(CSession *, JabError *error)
{
    if (!error)
        return;
    // A certificate problem is put as a question, which takes the place of the error box.
    if (!error->certificate.isNull()) {
        askAboutCertificate(error->certificate);
        return;
    }
    QString text;
    switch (error->kind) {
    case 0:
        text = tr("There was an error communicating with server.\nReason: %1").arg(error->text);
        break;
    case 1:
        text = tr("Authorization failed.\nReason: %1").arg(error->text);
        break;
    case 2:
        text = tr("Failed to create the new account.\nThe server gave this reason: \"%1\"").arg(error->text);
        break;
    case 3: {
        text = tr("You have been disconnected from the TL Network.");
        // The engine's reason, kept short: a server may send a page of text.
        QString reason = error->text.simplified();
        // The three dots count towards the limit: if it were 80, a longer reason would keep 77
        // characters. simplified() has already turned line breaks into spaces and a blank reason
        // into an empty one, which adds no line.
        if (reason.size() > DisconnectReasonLength)
            reason = reason.left(DisconnectReasonLength - 3) + QStringLiteral("...");
        if (!reason.isEmpty())
            text += tr("\nReason: %1").arg(reason);
        text += tr("\nTo sign on again, choose Online in the status menu.");
        break;
    }
    default:
        // The number goes in first: a server text put in earlier could contain "%2", which the
        // next arg() would replace.
        text = tr("An unknown error occurred.\nType: %1\nReason: %2").arg(error->kind).arg(error->text);
        break;
    }
    // The server's words are shown as they stand, never read as markup.
    m_core->view().tell(
        ControllerView::Box::Critical, makeCaption(tr("Error")), SafeRichText::asRichText(text));
    if (error->kind != JabError::LoginRefused || !m_core->session())
        return;
    // Signing on again with the refused password would only be refused
    // again: the user is asked for it now, and at every later try until
    // one is typed.
    passwordRefused();
    const MSTATUS status = m_core->session()->requestedStatus.status;
    const QString statusText = m_core->session()->requestedStatus.text;
    // Asked from the event loop, after the code that reported the error has returned. The protocol
    // is tested before askPassword(), so a user who is signing on again already is not bothered.
    QTimer::singleShot(0, this, [this, status, statusText] {
        if (m_core->session() && !m_core->session()->protocol.isActive() && askPassword())
            m_core->session()->setStatus({ status, statusText });
    });
}

void CSessionState::hand_OnAgentStateChanged(const QString &name, int state)
{
    // Names that the session's transports do not know are ignored.
    if (!m_core->session() || !m_core->session()->transports->FindAgent(name))
        return;
    if (state == CTransportsMan::AgentConnected) {
        // The time noted here starts the quiet period of NetworkQuietSeconds, in which the
        // network's contacts appear without being announced.
        m_core->services().networkConnected(name.toLatin1(), Clock::currentTime());
    } else if (state == CTransportsMan::AgentDisconnected) {
        // Every resource of the network's contacts goes, so each of them
        // ends offline.
        QStringList gone;
        // The addresses are gathered first, because reporting a resource gone may change the lists
        // being walked.
        for (const auto &entry : m_core->session()->protocol.roster()) {
            if (Jid(entry->jid).host() != name)
                continue;
            // A contact without resources is reported by its bare address. One with "home" and
            // "work" gives two entries, such as "anna@net/home" and "anna@net/work".
            if (entry->resources.isEmpty())
                gone << entry->jid;
            for (const auto &resource : entry->resources)
                gone << entry->jid + QLatin1Char('/') + resource->name;
        }
        for (const QString &jid : gone)
            m_core->contacts().hand_resourceUnavailable(m_core->session(), Jid(jid));
    }
}
