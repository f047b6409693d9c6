#pragma once

#include "jabber/types/MStatus.h"

#include <QString>
#include <QStringList>

#include <memory>

class AddUserDlg;
class CDlgSearch;
class CDlgUsersSearch;
class CJabForm;
class CMainWindow;
class CPopupWindowDockStation;
class QWidget;

// Makes the windows the controller opens from the main window's requests,
// one function per kind, and finds the toast popup station. Tests replace
// the factory, to keep windows of their own or a station that is not the
// application's.
class CBLayerWindows
{
public:
    virtual ~CBLayerWindows() = default;

    // The main window, hidden, named "tlmmain".
    virtual CMainWindow *createMainWindow(bool staysOnTop) = 0;
    virtual QWidget *createInviteDialog(QWidget *parent, const QString &login) = 0;
    // The one open add-contact dialog, or null.
    virtual AddUserDlg *addUserDialog() = 0;
    // A new add-contact dialog with the transports (addresses and display
    // texts) and the groups to choose from.
    virtual AddUserDlg *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus)
        = 0;
    virtual CDlgSearch *createWebSearch(const QString &query, const QString &ip, bool single) = 0;
    virtual CDlgUsersSearch *createUsersSearch(
        const QString &service, const CJabForm &form, MSTATUS ownStatus)
        = 0;
    // Null while the program has no application object of its own.
    virtual CPopupWindowDockStation *popupStation() = 0;

    // The program's own factory unless replaced; null puts it back.
    static CBLayerWindows &instance();
    // The program's own factory, also while another is installed.
    static CBLayerWindows &program();
    static void setInstance(std::unique_ptr<CBLayerWindows> windows);
};
