/*
 * Decides which factory makes the controller's windows and supplies the standard one. Callers go
 * through instance(), which returns the factory placed in a single shared slot or, if that is
 * empty, the built-in one. The built-in factory creates dialogs on request, finds parts of the
 * main window by their type, and answers null or does nothing for the kinds it lacks. Nothing here
 * locks the slot, so replace the factory only while no other thread uses it.
 */
#include "core/CBLayerWindows.h"

#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgInvite.h"
#include "dialogs/CDlgSearch.h"
#include "dialogs/CDlgUsersSearch.h"
#include "mainwindow/ContactView.h"
#include "shell/CBannerWindow.h"

#include <QWidget>

namespace
{

// The windows of the program. The main window and the toast popups are not
// part of it yet.
class ProgramWindows : public CBLayerWindows
{
public:
    QWidget *createMainWindow(bool) override { return nullptr; }
    ContactView *contactView(QWidget *mainWindow) override
    {
        // Searches all levels below the main window, so the list is found however deep the layout
        // puts it. Both a null window and a window without a list give null.
        return mainWindow ? mainWindow->findChild<ContactView *>() : nullptr;
    }
    QObject *bannerWindow(QWidget *mainWindow) override
    {
        return mainWindow ? mainWindow->findChild<CBannerWindow *>() : nullptr;
    }
    void setContactData(QWidget *, CUserList *, const NamedTextTable *) override { }
    void setWithinDay(QWidget *, bool) override { }
    QString *requestId(QWidget *) override { return nullptr; }

    QWidget *createInviteDialog(QWidget *parent, const QString &login) override
    {
        return new CDlgInvite(parent, login);
    }
    QObject *addUserDialog() override { return AddUserDlg::instance; }
    QWidget *createAddUserDialog(const QStringList &agents, const QStringList &agentTexts, const QStringList &groups,
        MSTATUS ownStatus) override
    {
        return new AddUserDlg(agents, agentTexts, groups, ownStatus, nullptr, nullptr);
    }
    QWidget *createWebSearch(const QString &query, const QString &ip, bool single) override
    {
        return new CDlgSearch(nullptr, query, ip, single);
    }
    QWidget *createUsersSearch(const QString &service, const CJabForm &form, MSTATUS ownStatus) override
    {
        return new CDlgUsersSearch(service, form, ownStatus, nullptr, nullptr);
    }

    QObject *popupStation() override { return nullptr; }
};

std::unique_ptr<CBLayerWindows> &windowsSlot()
{
    // Created on first use, so the slot is ready even if it is needed while other static objects
    // are being built.
    static std::unique_ptr<CBLayerWindows> windows;
    return windows;
}

} // namespace

CBLayerWindows &CBLayerWindows::program()
{
    static ProgramWindows windows;
    return windows;
}

CBLayerWindows &CBLayerWindows::instance()
{
    std::unique_ptr<CBLayerWindows> &slot = windowsSlot();
    return slot ? *slot : program();
}

void CBLayerWindows::setInstance(std::unique_ptr<CBLayerWindows> windows)
{
    // The previous factory is destroyed here. References obtained from instance() before this call
    // must not be used afterwards.
    windowsSlot() = std::move(windows);
}
