// The user's own status, closing and switching profiles, preferences and
// account settings, the settings and details dialogs and details requests.

#include "core/ui/CBLayer.h"

#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "chat/CDlgNewChat.h"
#include "chat/CDlgRecFileTransfer.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "core/RequestEnd.h"
#include "dialogs/CDlgSettings.h"
#include "jabber/tasks/CJTaskGroupChat.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "jabber/types/CJabForm.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QApplication>
#include <QWidget>

void CBLayer::statusMenuChanged(MSTATUS status, const QString &text)
{
    if (!m_core.session())
        return;
    if (status == MSTATUS::Offline) {
        m_core.session()->logout(false);
        if (m_mainWindow)
            m_mainWindow->setOnline(false);
        return;
    }
    if (m_core.sessionState().mustAskPassword(m_core.session()->protocol.isActive()) && !askPassword())
        return;
    m_core.session()->setStatus(m_core.sessionState().statusFor(status, text));
}

CBLayer::Unanswered CBLayer::unansweredRequests() const
{
    Unanswered pending;
    pending.subscriptions = m_core.router().events().countOfType(CMessage::SubscriptionRequest);
    // Offers past the bound of open dialogs wait their turn unseen.
    pending.offers = m_core.offers().waiting();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<CDlgRecFileTransfer *>(window) && window->isVisible())
            ++pending.offers;
        const auto *join = qobject_cast<CDlgNewChat *>(window);
        if (join && join->isVisible() && join->isInvitation())
            ++pending.invitations;
    }
    return pending;
}

QString CBLayer::unansweredText(const Unanswered &pending)
{
    QStringList kinds;
    const auto add = [&kinds](int count, const QString &one, const QString &more) {
        if (count > 0)
            kinds << (count == 1 ? one : more.arg(count));
    };
    add(pending.subscriptions, tr("1 subscription request"), tr("%1 subscription requests"));
    add(pending.offers, tr("1 file offer"), tr("%1 file offers"));
    add(pending.invitations, tr("1 room invitation"), tr("%1 room invitations"));
    if (kinds.isEmpty())
        return QString();
    QString text = tr("You have not answered %1.").arg(kinds.join(tr(", ")));
    // The server holds a subscription request until it is answered and
    // hands it over at every sign-on; offers and invitations live only in
    // this run.
    if (pending.subscriptions > 0)
        text += QLatin1Char('\n')
            + (pending.subscriptions == 1 ? tr("The subscription request comes again at the next sign-on.")
                                          : tr("The subscription requests come again at the next sign-on."));
    const int lost = pending.offers + pending.invitations;
    if (lost > 0) {
        QString what;
        if (pending.offers > 0 && pending.invitations > 0)
            what = tr("The file offers and room invitations are");
        else if (pending.offers > 0)
            what = pending.offers == 1 ? tr("The file offer is") : tr("The file offers are");
        else
            what = pending.invitations == 1 ? tr("The room invitation is") : tr("The room invitations are");
        text += QLatin1Char('\n') + tr("%1 kept nowhere else and lost when the program ends.").arg(what);
    }
    return text;
}

bool CBLayer::mayLeaveProfile(const QString &caption, const QString &question)
{
    const QString text = unansweredText(unansweredRequests());
    if (text.isEmpty())
        return true;
    return Dialogs::question(m_mainWindow, makeCaption(caption),
        SafeRichText::asRichText(text + QStringLiteral("\n\n") + question));
}

void CBLayer::closeProgram()
{
    if (!mayLeaveProfile(tr("Quit"), tr("Quit anyway?"))) {
        // Without a notification-area icon nothing would bring it back.
        if (m_mainWindow && m_mainWindow->isHidden())
            m_mainWindow->show();
        return;
    }
    if (m_core.session())
        m_core.session()->logout(true);
    emit quit(0, QString());
}

void CBLayer::changeProfile(const QString &name)
{
    if (!mayLeaveProfile(tr("Change User"), tr("Change the user anyway?")))
        return;
    if (m_core.session() && m_core.session()->protocol.isConnected())
        m_core.session()->protocol.close(true);
    emit quit(1, name);
}

void CBLayer::slotApplyOptions(const Options &options)
{
    Options::global() = options;
    if (m_mainWindow)
        m_mainWindow->setStaysOnTop(Options::global().bAlwaysOnTop);
    emit emitOptionsUpdate();
    m_core.profile().options = Options::global();
    // The account's connection switches are edited on the same page; the
    // session's copy of the account is what the next sign-on reads.
    if (m_core.session()) {
        m_core.session()->account.ssl = m_core.profile().account.ssl;
        m_core.session()->account.plain = m_core.profile().account.plain;
    }
    saveProfile();
    if (m_core.session())
        m_core.session()->transports->UpdateAgentsState();

    if (!m_core.profile().detailsModified || !m_core.session())
        return;
    m_core.profile().detailsModified = false;
    if (m_core.session()->protocol.isLoggedIn()) {
        const CUserInfo own = m_core.profile().ownUserInfo();
        auto *publish = new CJTaskVCard(m_core.session()->protocol.containerTask());
        publish->set(own);
        connect(publish, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
        publish->go();
        // The dialog is closed by now: a refusal would otherwise go unseen.
        whenRequestEnds(publish, this, m_core.requestTimeLimit(), [this](bool ok, const QString &failure) {
            if (!ok)
                Dialogs::warning(m_mainWindow, makeCaption(tr("Error")),
                    SafeRichText::asRichText(
                        tr("Your details were not published.\nReason: %1").arg(failure)));
        });

        // The own details form answers nobody: no window waits on its id.
        m_core.services().slotPutRegForm(CServiceRequests::directoryForm(own), nullptr);
    }
    showAvatar();
    // The contacts' clients mark the user's cached details stale.
    QStringList notified;
    for (const auto &entry : m_core.session()->protocol.roster()) {
        // Other clients would show the notice as a message of its own.
        if (m_core.router().mayNotify(entry->jid))
            notified << entry->jid;
    }
    for (const QString &jid : notified) {
        CMessage notice;
        notice.to = jid;
        notice.type = CMessage::DetailsChanged;
        sendMessage(notice);
    }
}

void CBLayer::slotApplyAccounts()
{
    if (!m_core.session())
        return;
    m_core.profile().account = m_core.session()->account;
    // The roster and the offline queue live in the protocol while it runs.
    m_core.profile().account.roster = m_core.session()->protocol.roster();
    m_core.profile().account.OLR = m_core.session()->protocol.queueString();
    saveProfile();
}

void CBLayer::OnOptions(bool details)
{
    if (details) {
        OnUserDetails(m_core.profile().account.jid());
        return;
    }
    // The privacy page offers and names the contacts of the running roster,
    // not those stored at the last exit.
    if (m_core.session())
        m_core.profile().account.roster = m_core.session()->protocol.roster();
    CDlgSettings *dialog = CDlgSettings::ShowDialog(m_core.profile().account.jid(), &m_core.profile(), 0, 0);
    connect(dialog, &CDlgSettings::applyOptions, this, &CBLayer::slotApplyOptions, Qt::UniqueConnection);
    connect(dialog, &CDlgSettings::aUserUpdate, this, &CBLayer::OnUserDetailsUpdate, Qt::UniqueConnection);
}

void CBLayer::OnUserDetails(const QString &address)
{
    CDlgSettings *dialog = CDlgSettings::ShowDialog(address, &m_core.profile(), 0, 1);
    connect(dialog, &CDlgSettings::applyOptions, this, &CBLayer::slotApplyOptions, Qt::UniqueConnection);
    connect(dialog, &CDlgSettings::aUserUpdate, this, &CBLayer::OnUserDetailsUpdate, Qt::UniqueConnection);
}

void CBLayer::OnUserDetailsUpdate(const QString &address)
{
    // The dialog waits until it hears how the request ended, however it ends.
    const auto finish = [address](const QString &failure) {
        if (CDlgSettings *dialog = CDlgSettings::Find(address))
            dialog->UserUpdateFinished(failure);
    };
    CJTask *fetch = fetchUserInfo(address);
    if (!fetch) {
        finish(m_core.session() && m_core.session()->protocol.isLoggedIn()
                ? tr("The server directory holds no details for this user.")
                : tr("You are offline: sign on to update the details from the server directory."));
        return;
    }
    whenRequestEnds(fetch, this, m_core.requestTimeLimit(),
        [finish](bool ok, const QString &failure) { finish(ok ? QString() : failure); });
}

bool CBLayer::requestUserInfo(QString address)
{
    return fetchUserInfo(address) != nullptr;
}

CJTask *CBLayer::fetchUserInfo(const QString &address)
{
    if (!m_core.session() || !Jid(address).isServiceUser() || !m_core.session()->protocol.isLoggedIn())
        return nullptr;
    if (CJTask *asked = m_core.contacts().pendingDetails(address))
        return asked;
    auto *fetch = new CJTaskVCard(m_core.session()->protocol.containerTask());
    fetch->get(address);
    connect(fetch, &CJTaskVCard::aGetUI, this, &CBLayer::hand_GetUI);
    connect(fetch, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    m_core.contacts().detailsRequested(address, fetch, m_core.requestTimeLimit());
    fetch->go();
    return fetch;
}

void CBLayer::enableOnEventOnline()
{
    if (m_core.session())
        m_core.session()->onlineEventsEnabled = true;
}

void CBLayer::updateBannerFlag()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->starShown = Clock::currentTime() < quint32(m_core.profile().options.nLastSearch) + 86400u;
    m_mainWindow->update();
}
