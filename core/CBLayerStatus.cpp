// The user's own status, closing and switching profiles, preferences and
// account settings, the settings and details dialogs, details requests and
// finished requests.

#include "core/CBLayer.h"

#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "dialogs/CDlgSettings.h"
#include "jabber/tasks/CJTaskGroupChat.h"
#include "jabber/tasks/CJTaskRegForm.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "jabber/types/CJabForm.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QWidget>

// Offline ends the session instead of sending a status. For the others the text is the one given,
// else the last one used, else a standard sentence; Online goes out with no text at all.
void CBLayer::statusMenuChanged(MSTATUS status, const QString &text)
{
    if (!session)
        return;
    if (status == MSTATUS::Offline) {
        session->logout(false);
        if (mainWindow)
            mainWindow->setOnline(false);
        return;
    }
    JabStatus chosen;
    chosen.status = status;
    if (status != MSTATUS::Online) {
        if (!text.isEmpty())
            chosen.text = text;
        else if (!lastStatusText.isEmpty())
            chosen.text = lastStatusText;
        else
            chosen.text = tr("I am away from my computer. Please leave a message.");
    }
    session->setStatus(chosen);
}

// Emits quit with 0 and no name, where changeProfile emits 1 and the profile to start next. The
// receiver tells the two cases apart by these values.
void CBLayer::closeProgram()
{
    if (session)
        session->logout(true);
    emit quit(0, QString());
}

void CBLayer::changeProfile(const QString &name)
{
    // The connection is closed before quit goes out; a session that is not connected needs no
    // closing.
    if (session && session->protocol.isConnected())
        session->protocol.close(true);
    emit quit(1, name);
}

void CBLayer::slotApplyOptions(const Options &options)
{
    // The global options change first, because code that answers emitOptionsUpdate may read them.
    // The profile copies them back after the signal, so whatever a listener adjusted is saved too.
    Options::global() = options;
    if (mainWindow)
        mainWindow->setStaysOnTop(Options::global().bAlwaysOnTop);
    emit emitOptionsUpdate();
    profile.options = Options::global();
    saveProfile();
    if (session)
        session->transports->UpdateAgentsState();

    // The rest concerns the user's own details and is skipped when only preferences changed.
    if (!profile.detailsModified || !session)
        return;
    // Cleared before the requests start, so applying the options again does not publish the same
    // details twice.
    profile.detailsModified = false;
    if (session->protocol.isLoggedIn()) {
        const CUserInfo own = profile.ownUserInfo();
        auto *publish = new CJTaskVCard(session->protocol.containerTask());
        publish->set(own);
        connect(publish, &CJTask::finished, this, &CBLayer::slotJTDone);
        publish->go();

        // The own details form answers nobody: no window waits on its id.
        slotPutRegForm(directoryForm(own), nullptr);
    }
    showAvatar();
    // The contacts' clients mark the user's cached details stale.
    QStringList notified;
    // The addresses are gathered first and the notices sent afterwards, so sending never runs
    // inside the loop over the live roster.
    for (const auto &entry : session->protocol.roster()) {
        if (Jid(entry->jid).isServiceUser())
            notified << entry->jid;
    }
    for (const QString &jid : notified) {
        CMessage notice;
        notice.to = jid;
        notice.type = CMessage::DetailsChanged;
        sendMessage(notice);
    }
}

// Copies the running account into the profile and saves it. The roster and the queue must be set
// after the whole account is assigned, or that assignment would overwrite them.
void CBLayer::slotApplyAccounts()
{
    if (!session)
        return;
    profile.account = session->account;
    // The roster and the offline queue live in the protocol while it runs.
    profile.account.roster = session->protocol.roster();
    profile.account.OLR = session->protocol.queueString();
    saveProfile();
}

void CBLayer::OnOptions(bool details)
{
    if (details) {
        OnUserDetails(profile.account.jid());
        return;
    }
    CDlgSettings *dialog = CDlgSettings::ShowDialog(profile.account.jid(), &profile, 0, 0);
    // Qt::UniqueConnection keeps a repeated call for the same dialog from connecting twice, which
    // would apply each change twice.
    connect(dialog, &CDlgSettings::applyOptions, this, &CBLayer::slotApplyOptions, Qt::UniqueConnection);
    connect(dialog, &CDlgSettings::aUserUpdate, this, &CBLayer::OnUserDetailsUpdate, Qt::UniqueConnection);
}

void CBLayer::OnUserDetails(const QString &address)
{
    CDlgSettings *dialog = CDlgSettings::ShowDialog(address, &profile, 0, 1);
    connect(dialog, &CDlgSettings::applyOptions, this, &CBLayer::slotApplyOptions, Qt::UniqueConnection);
    connect(dialog, &CDlgSettings::aUserUpdate, this, &CBLayer::OnUserDetailsUpdate, Qt::UniqueConnection);
}

void CBLayer::OnUserDetailsUpdate(const QString &address)
{
    // Details that will not come must not leave the dialog waiting.
    if (!requestUserInfo(address)) {
        if (CDlgSettings *dialog = CDlgSettings::Find(address))
            dialog->UserUpdateFinished();
    }
}

// Returns true when an answer can be expected, from a new request or from one still running. False
// means nothing was asked, and OnUserDetailsUpdate then releases its dialog.
bool CBLayer::requestUserInfo(QString address)
{
    if (!session || !Jid(address).isServiceUser() || !session->protocol.isLoggedIn())
        return false;
    // A contact's details are asked once at a time, however often its
    // client says they changed.
    const QString key = Jid(address).bareLower();
    // The key is the bare address in lower case, so different resources or spellings of one
    // contact share a request. A finished task does not block a new one.
    if (const CJTask *asked = m_detailsRequests.value(key); asked && !asked->isDone())
        return true;
    // Entries of finished or vanished tasks go before a new one is added, which keeps the table
    // from growing over a long session.
    m_detailsRequests.removeIf(
        [](const auto &request) { return !request.value() || request.value()->isDone(); });
    auto *fetch = new CJTaskVCard(session->protocol.containerTask());
    fetch->get(address);
    connect(fetch, &CJTaskVCard::aGetUI, this, &CBLayer::hand_GetUI);
    connect(fetch, &CJTask::finished, this, &CBLayer::slotJTDone);
    m_detailsRequests.insert(key, fetch);
    fetch->go();
    return true;
}

// Common end of the requests started here. actionTaskDone gets the first say; of the rest, only
// failed role changes and invitations are reported, and other failures pass silently.
void CBLayer::slotJTDone(CJTask *task)
{
    if (!task)
        return;
    if (actionTaskDone(task)) {
        task->deleteLater();
        return;
    }
    // Compares the exact class name, so a renamed or derived task class would no longer match and
    // its errors would not be shown.
    const char *kind = task->metaObject()->className();
    const bool groupChatChange
        = qstrcmp(kind, "CJTaskGCSetRole") == 0 || qstrcmp(kind, "CJTaskGCInvite") == 0;
    if (groupChatChange && !task->success())
        showTaskError(task);
    // The task is still emitting its signal, so it may only be deleted once control is back in the
    // event loop.
    task->deleteLater();
}

void CBLayer::enableOnEventOnline()
{
    if (session)
        session->onlineEventsEnabled = true;
}

void CBLayer::updateBannerFlag()
{
    if (!mainWindow)
        return;
    // With nLastSearch at 1000 the star shows while the clock is below 87400 and goes out at the
    // next update after that.
    mainWindow->starShown = Clock::currentTime() < quint32(profile.options.nLastSearch) + 86400u;
    mainWindow->update();
}

// Submits a form if logged in; otherwise it returns and leaves the id untouched.
void CBLayer::slotPutRegForm(const CJabForm &form, QString *id)
{
    if (!session || !session->protocol.isLoggedIn())
        return;
    debugLog(DebugBLayer, QStringLiteral("submitting form\n"));
    auto *task = new CJTaskRegForm(session->protocol.containerTask());
    connect(task, &CJTask::finished, this, &CBLayer::slotJTDone);
    task->submit(form);
    // The id is handed out before the task starts, so the caller can already recognise the reply
    // when it arrives.
    if (id)
        *id = task->id();
    task->go();
}
