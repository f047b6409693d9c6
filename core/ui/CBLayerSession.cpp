// What the account session reports: connection, errors, presences, roster
// changes, subscriptions, the native networks and published details.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/SafeRichText.h"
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
#include "widgets/CPopupWindowDockStation.h"

#include <QTimer>
#include <QWidget>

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
