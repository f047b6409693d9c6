/*
 * Carries out what the contact book asks of the user interface: changes to contact rows, popups,
 * and separate history, event and add-contact windows. Calls on something already open look up
 * their target at that moment and do nothing when it is missing, so the book can run without a
 * contact list, main window or popup station. Windows created here have their signals connected
 * before they are raised, which leads the user's actions back to the contact book or the service
 * requests.
 */
#include "core/ui/ContactBookWindows.h"

#include "Common/CUserListItem.h"
#include "Common/SystemServices.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgEvent.h"
#include "chat/CDlgHistory.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayer.h"
#include "core/ui/CBLayerWindows.h"
#include "dialogs/AddUserDlg.h"
#include "dialogs/CDlgSettings.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "mainwindow/ContactViewItem.h"
#include "platform/ui/WindowSystem.h"
#include "widgets/CPopupWindowDockStation.h"

void ContactBookWindows::updateRow(const CUserListItem &contact)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->updateEntry(contact);
}

void ContactBookWindows::repaintRow(const QString &jid)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->repaintEntry(jid);
}

void ContactBookWindows::removeRow(const QString &jid)
{
    if (ContactProfile *model = m_controller.contactProfile())
        model->removeEntry(jid);
}

void ContactBookWindows::renameRow(const QString &jid, const QString &name)
{
    ContactProfile *model = m_controller.contactProfile();
    // Renaming works on a view item rather than on the address, so the row has to be looked up
    // first. An address without a row is ignored.
    if (!model)
        return;
    if (ContactViewItem *shown = model->findItem(jid))
        model->itemRenamed(shown, name);
}

void ContactBookWindows::setOnline(bool online)
{
    if (CMainWindow *window = m_controller.mainWindow())
        window->setOnline(online);
}

void ContactBookWindows::showOnlinePopup(const CUserListItem &contact)
{
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ShowOnlinePopup(&contact);
}

void ContactBookWindows::closePopup(const QString &jid)
{
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
}

// Reuses the history window already open for this contact's jid; owner then has no effect. The
// contact is dereferenced at once and must not be null.
void ContactBookWindows::openHistory(CUserListItem *contact, const QString &owner)
{
    if (CDlgHistory *open = CDlgHistory::find(contact->jid)) {
        raiseWindow(open);
        return;
    }
    // Holds the UTF-8 bytes in a local because the dialog takes a plain char pointer, which is
    // valid only until this function returns.
    const QByteArray ownName = owner.toUtf8();
    auto *history = new CDlgHistory(contact, nullptr, ownName.constData());
    QObject::connect(
        history, &CDlgHistory::openMessage, &m_controller.m_core.contacts(), &CContactBook::actionHistoryBox);
    raiseWindow(history);
}

void ContactBookWindows::openHistoryLine(const CMessage &message, MSTATUS ownStatus)
{
    // A stand-alone history line needs no roster entry: a temporary contact with only the address
    // filled in is enough. It lives on the stack, so its pointer is good only during this call.
    CUserListItem sender;
    sender.jid = message.from;
    auto *reader = new CDlgEvent(&sender, ownStatus, false, false);
    m_controller.wireEventReader(reader);
    reader->updateEvent(message);
    raiseWindow(reader);
}

void ContactBookWindows::openDetails(const QString &address)
{
    m_controller.OnUserDetails(address);
}

void ContactBookWindows::detailsUpdated(const QString &address, const QString &failure)
{
    if (CDlgSettings *dialog = CDlgSettings::Find(address))
        dialog->UserUpdateFinished(failure);
}

void ContactBookWindows::chatAvatarChanged(const QString &address, const QByteArray &avatar)
{
    if (ChatDlg *window = ChatDlg::find(address)) {
        // OnAvatarChanged takes a pointer to a modifiable array, so it gets a local copy instead
        // of the caller's const one.
        QByteArray shown = avatar;
        window->OnAvatarChanged(&shown);
    }
}

// The result tells the caller whether a dialog was already there; on false nothing has been
// opened.
bool ContactBookWindows::raiseAddUserDialog()
{
    AddUserDlg *open = CBLayerWindows::instance().addUserDialog();
    if (open)
        raiseWindow(open);
    return open != nullptr;
}

void ContactBookWindows::openAddUserDialog(
    const QStringList &agents, const QStringList &agentTexts, const QStringList &groups, MSTATUS ownStatus)
{
    AddUserDlg *dialog
        = CBLayerWindows::instance().createAddUserDialog(agents, agentTexts, groups, ownStatus);
    if (!dialog) {
        debugLog(DebugBLayer, QStringLiteral("[CBLayer: the program has no add-contact dialog]\n"));
        return;
    }
    CServiceRequests *services = &m_controller.m_core.services();
    // Both gateway signals carry a QString pointer that the slot fills with the request id. This
    // relies on the slot running inside the emit, since the dialog compares later answers with
    // that id.
    QObject::connect(dialog, &AddUserDlg::signalGetGateway, services, &CServiceRequests::slotGetIQGateway);
    QObject::connect(dialog, &AddUserDlg::signalSetGateway, services, &CServiceRequests::slotSetIQGateway);
    QObject::connect(
        dialog, &AddUserDlg::signalCancelTransaction, services, &CServiceRequests::slotCancelTransaction);
    QObject::connect(dialog, &AddUserDlg::add, &m_controller.m_core.contacts(), &CContactBook::slotAddUser);
    // This connection lets the dialog close itself when the user's own status becomes offline.
    QObject::connect(&m_controller.m_core.sessionState(), &CSessionState::emitLocalUpdate, dialog, &AddUserDlg::localUpdate);
    raiseWindow(dialog);
}
