/*
 * Opens the search and invitation windows for the service requests and brings later answers back
 * to the right window. Dialogs come from CBLayerWindows, which may return none; the open methods
 * then return false. Search windows are connected before they are raised, so the user's first
 * action already reaches its receiver. An answer whose window has closed in the meantime is
 * dropped.
 */
#include "core/ui/ServiceRequestsWindows.h"

#include "Common/base/DebugLog.h"
#include "core/CServiceRequests.h"
#include "core/ui/CBLayer.h"
#include "core/ui/CBLayerWindows.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgSearch.h"
#include "dialogs/CDlgUsersSearch.h"
#include "mainwindow/CMainWindow.h"
#include "platform/ui/WindowSystem.h"

#include <QWidget>

void ServiceRequestsWindows::showDebugWindow()
{
    // The debug sink need not be a window; the cast finds out and gives null if it is not, or if
    // there is no sink.
    if (auto *window = dynamic_cast<QWidget *>(debugSink())) {
        // Placed before it is shown, so that it does not appear in one spot and jump to another.
        Platform::placeWindow(window);
        window->show();
        window->raise();
    }
}

bool ServiceRequestsWindows::openWebSearch(const QString &query, const QString &address, bool single)
{
    CDlgSearch *dialog = CBLayerWindows::instance().createWebSearch(query, address, single);
    if (!dialog)
        return false;
    QObject::connect(
        dialog, &CDlgSearch::aSearchLinkCicked, &m_services, &CServiceRequests::hand_OnSearchLinkCicked);
    // In single mode the dialog opens its one result itself, unseen.
    if (!single)
        raiseWindow(dialog);
    // True means that the dialog exists, not that it is visible: in single mode it has not been
    // raised.
    return true;
}

bool ServiceRequestsWindows::openDirectorySearch(
    const QString &service, const CJabForm &form, MSTATUS ownStatus)
{
    CDlgUsersSearch *window = CBLayerWindows::instance().createUsersSearch(service, form, ownStatus);
    if (!window)
        return false;
    QObject::connect(
        &m_controller.m_core.sessionState(), &CSessionState::emitLocalUpdate, window, &CDlgUsersSearch::localUpdate);
    QObject::connect(
        window, &CDlgUsersSearch::signalSubmitForm, &m_services, &CServiceRequests::slotPutSearchForm);
    QObject::connect(window, &CDlgUsersSearch::signalCancelTransaction, &m_services,
        &CServiceRequests::slotCancelTransaction);
    CContactBook *book = &m_controller.m_core.contacts();
    QObject::connect(window, &CDlgUsersSearch::aInfo, book, &CContactBook::actionInfo);
    // actionAdd is overloaded, so qOverload has to name the version with three strings for the
    // connection to compile.
    QObject::connect(window, &CDlgUsersSearch::aAdd, book,
        qOverload<const QString &, const QString &, const QString &>(&CContactBook::actionAdd));
    raiseWindow(window);
    return true;
}

void ServiceRequestsWindows::showSearchResults(const QString &service, CJabRoster *results)
{
    // The service address is the key that pairs an answer with its window.
    if (CDlgUsersSearch *window = CDlgUsersSearch::find(service))
        window->putSearchFormResponse(results);
}

void ServiceRequestsWindows::showGatewayAnswer(
    const QString &id, bool translate, bool success, const QString &prompt)
{
    AddUserDlg *dialog = CBLayerWindows::instance().addUserDialog();
    if (!dialog)
        return;
    // The flag tells apart the two kinds of answer: a translated address or the gateway's prompt
    // text. The dialog itself compares the id with its pending request and ignores a stranger's.
    if (translate)
        dialog->slotSetGatewayResponse(id, success, prompt);
    else
        dialog->slotGetGatewayResponse(id, success, prompt);
}

bool ServiceRequestsWindows::openInviteDialog(const QString &login)
{
    QWidget *dialog = CBLayerWindows::instance().createInviteDialog(m_controller.mainWindow(), login);
    if (!dialog)
        return false;
    raiseWindow(dialog);
    return true;
}
