/*
 * Supplies the controller's windows through a factory that can be exchanged. instance hands out
 * the factory stored by setInstance and falls back to the program's own one while the slot is
 * empty, so callers use the same interface either way.
 */
#include "core/ui/CBLayerWindows.h"

#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgInvite.h"
#include "dialogs/CDlgSearch.h"
#include "dialogs/CDlgUsersSearch.h"
#include "mainwindow/CMainWindow.h"
#include "widgets/CMessengerApp.h"

namespace
{

class ProgramWindows : public CBLayerWindows
{
public:
    CMainWindow *createMainWindow(bool staysOnTop) override
    {
        return new CMainWindow("main_window", staysOnTop, nullptr, "tlmmain");
    }
    QWidget *createInviteDialog(QWidget *parent, const QString &login) override
    {
        return new CDlgInvite(parent, login);
    }
    AddUserDlg *addUserDialog() override { return AddUserDlg::instance; }
    AddUserDlg *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus) override
    {
        return new AddUserDlg(agents, agentTexts, groups, ownStatus, nullptr, nullptr);
    }
    CDlgSearch *createWebSearch(const QString &query, const QString &ip, bool single) override
    {
        return new CDlgSearch(nullptr, query, ip, single);
    }
    CDlgUsersSearch *createUsersSearch(
        const QString &service, const CJabForm &form, MSTATUS ownStatus) override
    {
        return new CDlgUsersSearch(service, form, ownStatus, nullptr, nullptr);
    }
    CPopupWindowDockStation *popupStation() override
    {
        CMessengerApp *app = GetMessengerApp();
        // The station is part of the application object: callers borrow the pointer and must not
        // delete it.
        return app ? &app->popupStation() : nullptr;
    }
};

std::unique_ptr<CBLayerWindows> &windowsSlot()
{
    // Built at the first call, so the slot is ready however early setInstance or instance is used.
    static std::unique_ptr<CBLayerWindows> windows;
    return windows;
}

} // namespace

CBLayerWindows &CBLayerWindows::program()
{
    // Kept apart from the slot, so installing another factory does not destroy this one.
    static ProgramWindows windows;
    return windows;
}

CBLayerWindows &CBLayerWindows::instance()
{
    std::unique_ptr<CBLayerWindows> &slot = windowsSlot();
    return slot ? *slot : program();
}

// Takes ownership and destroys the factory installed before; a reference that instance gave out
// for that one must not be used afterwards.
void CBLayerWindows::setInstance(std::unique_ptr<CBLayerWindows> windows)
{
    windowsSlot() = std::move(windows);
}
