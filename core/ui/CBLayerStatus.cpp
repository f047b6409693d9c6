// The user's own status, closing and switching profiles, preferences and
// account settings, the settings and details dialogs and details requests.

#include "core/ui/CBLayer.h"

#include "Common/SafeRichText.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "chat/CDlgNewChat.h"
#include "chat/CDlgRecFileTransfer.h"
#include "core/CSession.h"
#include "core/RequestEnd.h"
#include "dialogs/CDlgSettings.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"

#include <QApplication>
#include <QWidget>

// Guards the end of a profile's run and opens the settings windows. Closing the program or
// changing the user first counts the requests still without an answer, turns the counts into a
// text and asks; a yes, or nothing pending, leads on to leaveProfile. The function handed over
// there emits quit, with 0 to end or with 1 and a name to change the user. endProgram takes the
// same way out without asking. The settings dialogs are wired to the session state and the contact
// book, which take up what the user applies or updates.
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
        // The same dialog class also serves rooms the user joins or creates on their own; those
        // wait for no answer, so only invitations count.
        if (join && join->isVisible() && join->isInvitation())
            ++pending.invitations;
    }
    return pending;
}

// Returns an empty string when nothing is pending, which mayLeaveProfile takes as leave to go on
// unasked. With 1 subscription request and 2 file offers, the first line names both, the second
// says the request comes again and the third that the offers are lost.
QString CBLayer::unansweredText(const Unanswered &pending)
{
    QStringList kinds;
    const auto add = [&kinds](int count, const QString &one, const QString &more) {
        // A count of zero adds nothing, so the list stays empty only if all three counts are zero.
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
    // The sum only decides whether the line appears. Singular or plural goes by the single kind,
    // and one offer plus one invitation already takes the plural text for both.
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
    // The signal is not emitted here but handed over, so leaveProfile decides when it goes out.
    leaveProfile([this] { emit quit(0, QString()); });
}

void CBLayer::endProgram()
{
    leaveProfile([this] { emit quit(0, QString()); });
}

void CBLayer::changeProfile(const QString &name)
{
    if (!mayLeaveProfile(tr("Change User"), tr("Change the user anyway?")))
        return;
    // The name is captured by value, so the function stays usable even if it runs after the
    // caller's string is gone.
    leaveProfile([this, name] { emit quit(1, name); });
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
    // A unique connection is refused when the same pair is already connected. Should ShowDialog
    // return a dialog wired earlier, one apply still reaches the slot once.
    connect(dialog, &CDlgSettings::applyOptions, &m_core.sessionState(), &CSessionState::slotApplyOptions,
        Qt::UniqueConnection);
    connect(dialog, &CDlgSettings::aUserUpdate, &m_core.contacts(), &CContactBook::OnUserDetailsUpdate,
        Qt::UniqueConnection);
}

void CBLayer::OnUserDetails(const QString &address)
{
    CDlgSettings *dialog = CDlgSettings::ShowDialog(address, &m_core.profile(), 0, 1);
    connect(dialog, &CDlgSettings::applyOptions, &m_core.sessionState(), &CSessionState::slotApplyOptions,
        Qt::UniqueConnection);
    connect(dialog, &CDlgSettings::aUserUpdate, &m_core.contacts(), &CContactBook::OnUserDetailsUpdate,
        Qt::UniqueConnection);
}
