// What the account session reports: connection, errors, presences, roster
// changes, subscriptions, the native networks and published details.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/StatusUtils.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "dialogs/CDlgSettings.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "skin/CertificatePrompt.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QTimer>
#include <QWidget>

void CBLayer::hand_connected(CSession *)
{
    if (m_mainWindow)
        m_mainWindow->setOnline(m_core.session() && m_core.session()->protocol.isConnected());
    // Once a server has offered encryption, a later stream without it is a
    // downgrade: the account remembers.
    if (m_core.session() && m_core.session()->protocol.isEncrypted() && !m_core.profile().account.tlsSeen) {
        m_core.profile().account.tlsSeen = true;
        m_core.session()->account.tlsSeen = true;
        saveProfile();
    }
}

void CBLayer::hand_disconnected(CSession *) { }

void CBLayer::hand_statusUpdate(CSession *, JabUpdate *update)
{
    if (!update)
        return;
    emit BroadcastStatusUpdate(update);
    const QString text = update->pending > 0
        ? QStringLiteral("[%1] - %2").arg(update->pending).arg(update->text)
        : update->text;
    debugLog(DebugBLayer, QStringLiteral("[CBLayer: status update: %1]\n").arg(text));
}

void CBLayer::hand_error(CSession *, JabError *error)
{
    if (!error)
        return;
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
        if (reason.size() > DisconnectReasonLength)
            reason = reason.left(DisconnectReasonLength - 3) + QStringLiteral("...");
        if (!reason.isEmpty())
            text += tr("\nReason: %1").arg(reason);
        text += tr("\nTo sign on again, choose Online in the status menu.");
        break;
    }
    default:
        text = tr("An unknown error occurred.\nType: %1\nReason: %2").arg(error->kind).arg(error->text);
        break;
    }
    // The server's words are shown as they stand, never read as markup.
    Dialogs::critical(m_mainWindow, makeCaption(tr("Error")), SafeRichText::asRichText(text));
    if (error->kind != JabError::LoginRefused || !m_core.session())
        return;
    // Signing on again with the refused password would only be refused
    // again: the user is asked for it now, and at every later try until
    // one is typed.
    m_core.sessionState().passwordRefused();
    const MSTATUS status = m_core.session()->requestedStatus.status;
    const QString statusText = m_core.session()->requestedStatus.text;
    QTimer::singleShot(0, this, [this, status, statusText] {
        if (m_core.session() && !m_core.session()->protocol.isActive() && askPassword())
            m_core.session()->setStatus({ status, statusText });
    });
}

void CBLayer::askAboutCertificate(const CertificateInfo &certificate)
{
    const CertificateChoice choice = ::askAboutCertificate(m_mainWindow, certificate);
    if (choice == CertificateChoice::Cancel || !m_core.session())
        return;
    if (choice == CertificateChoice::AlwaysTrust) {
        m_core.profile().account.trustedCert = certificate.sha256;
        m_core.session()->account.trustedCert = certificate.sha256;
        saveProfile();
    } else {
        m_core.session()->acceptCertificateOnce(certificate.sha256);
    }
    const JabStatus status = m_core.session()->requestedStatus;
    QTimer::singleShot(0, this, [this, status] {
        if (m_core.session() && !m_core.session()->protocol.isActive())
            m_core.session()->setStatus(status);
    });
}

bool CBLayer::askPassword()
{
    bool ok = false;
    const QString typed = Dialogs::getText(m_mainWindow, makeCaption(tr("Password")),
        tr("The server refused the password of %1.\nType the password to sign on again:")
            .arg(m_core.profile().account.jid()),
        QLineEdit::Password, QString(), &ok);
    if (!ok || typed.isEmpty())
        return false;
    // Used for this session; a remembered password changes only where the
    // user edits the account.
    m_core.profile().account.setSessionPassword(typed);
    m_core.session()->account.setSessionPassword(typed);
    m_core.sessionState().passwordTyped();
    return true;
}

void CBLayer::setOwnPresence(MSTATUS status, const QString &text)
{
    m_core.session()->ownStatus = status;
    m_core.session()->ownStatusText = text;
    const CJabRosterEntry &own = m_core.session()->protocol.ownEntry();
    debugLog(DebugBLayer,
        QStringLiteral("presence: [%1]  total=%2\n").arg(statusText(int(status))).arg(own.resources.count()));
    if (m_mainWindow)
        m_mainWindow->decorateButton(int(status));
}

void CBLayer::hand_OnAgentStateChanged(const QString &name, int state)
{
    if (!m_core.session() || !m_core.session()->transports->FindAgent(name))
        return;
    if (state == CTransportsMan::AgentConnected) {
        m_core.services().networkConnected(name.toLatin1(), Clock::currentTime());
    } else if (state == CTransportsMan::AgentDisconnected) {
        // Every resource of the network's contacts goes, so each of them
        // ends offline.
        QStringList gone;
        for (const auto &entry : m_core.session()->protocol.roster()) {
            if (Jid(entry->jid).host() != name)
                continue;
            if (entry->resources.isEmpty())
                gone << entry->jid;
            for (const auto &resource : entry->resources)
                gone << entry->jid + QLatin1Char('/') + resource->name;
        }
        for (const QString &jid : gone)
            m_core.contacts().hand_resourceUnavailable(m_core.session(), Jid(jid));
    }
}

void CBLayer::hand_OnInviteFriend()
{
    QWidget *dialog
        = CBLayerWindows::instance().createInviteDialog(m_mainWindow, Jid(m_core.profile().account.jid()).user());
    if (!dialog) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no invitation dialog]\n"));
        return;
    }
    dialog->show();
}
