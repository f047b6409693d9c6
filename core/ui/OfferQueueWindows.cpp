/*
 * Opens the dialogs for sending and receiving files and connects their signals to the offer queue,
 * which does the actual work. A send dialog is raised, while a receive dialog appears without
 * taking the focus.
 */
#include "core/ui/OfferQueueWindows.h"

#include "chat/CDlgFileTransfer.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/ChatDlg.h"
#include "core/COfferQueue.h"
#include "core/ui/CBLayerView.h"
#include "platform/ui/WindowSystem.h"

void OfferQueueWindows::openSendDialog(const SendFileQuery &query)
{
    auto *dialog = new CDlgFileTransfer(nullptr, query);
    QObject::connect(dialog, &CDlgFileTransfer::aSendFile, &m_offers, &COfferQueue::hand_OnSendFile);
    QObject::connect(
        dialog, &CDlgFileTransfer::aClose, &m_offers, &COfferQueue::hand_OnCloseFileTransferDialog);
    raiseWindow(dialog);
}

// Returned as a plain QObject, which the queue can later hand to tellOverDialog without knowing
// the dialog's class.
QObject *OfferQueueWindows::openReceiveDialog(const SendFileQuery &query)
{
    auto *dialog = new CDlgRecFileTransfer(nullptr, query);
    QObject::connect(
        dialog, &CDlgRecFileTransfer::aFileReceived, &m_offers, &COfferQueue::hand_OnFileReceived);
    // A peer's offer: the user answers it when ready.
    Platform::showWithoutActivating(dialog);
    Platform::flashWindow(dialog, true);
    return dialog;
}

bool OfferQueueWindows::showInOpenChat(const CMessage &line)
{
    ChatDlg *window = ChatDlg::find(line.from);
    // A hidden chat counts as no chat. On false the line has not been shown and the caller must
    // report it another way.
    if (!window || window->isHidden())
        return false;
    window->incomingMessage(line);
    return true;
}

void OfferQueueWindows::tellOverDialog(
    QObject *dialog, ControllerView::Box box, const QString &caption, const QString &text)
{
    // The cast gives null for a null pointer or an object that is not a widget, so the box is then
    // asked for without a parent.
    CBLayerView::showBox(qobject_cast<QWidget *>(dialog), box, caption, text);
}
