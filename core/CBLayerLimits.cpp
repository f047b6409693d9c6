// What floods of peers can make the controller hold: records of strangers,
// the unread events, the chat windows an incoming chat opens, and the
// dialogs of invitations and file offers.

#include "core/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgRecFileTransfer.h"
#include "chat/ChatDlg.h"
#include "core/CBLayerWindows.h"
#include "core/CSession.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QApplication>

bool CBLayer::admitSender(const QString &from)
{
    if (findContact(from) || makeRoomForStranger())
        return true;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: too many strangers with unread events: dropped a message from %1]\n")
            .arg(from));
    return false;
}

bool CBLayer::makeRoomForStranger()
{
    for (int i = 0; i < m_strangers.size() && m_strangers.size() >= MaxStrangers;) {
        const QString jid = m_strangers.at(i);
        const CUserListItem *record = findContact(jid);
        // Gone, or a contact now: no longer a stranger's record.
        if (!record || record->inList) {
            m_strangers.removeAt(i);
            continue;
        }
        if (events.countFor(record->jid) == 0 && !ChatDlg::find(jid) && !findEventWindow(jid)) {
            m_strangers.removeAt(i);
            dropStranger(record->jid);
            continue;
        }
        ++i;
    }
    return m_strangers.size() < MaxStrangers;
}

void CBLayer::dropStranger(const QString &jid)
{
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
    if (ContactProfile *model = contacts())
        model->removeEntry(jid);
    session->userList.remove(jid);
}

void CBLayer::trimEvents(const QString &jid)
{
    while (events.countFor(jid) > MaxEventsPerContact)
        dropOldestEvent(events.takeLastFor(jid));
    while (events.count() > 1 && (events.count() > MaxEvents || events.textSize() > MaxEventText))
        dropOldestEvent(events.takeLast());
}

void CBLayer::dropOldestEvent(std::unique_ptr<CEventEntry> entry)
{
    if (!entry)
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: the event queue is full: the oldest event of %1 left it]\n")
            .arg(entry->jid));
    // The oldest event of all is also its contact's oldest: the row's first alert.
    if (ContactProfile *model = contacts())
        model->clearAlert(entry->jid, 0);
    updateEventWindow(entry->jid);
}

bool CBLayer::mayOpenChat(const QString &jid) const
{
    if (ChatDlg::find(jid))
        return true;
    int open = 0;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<const ChatDlg *>(window))
            ++open;
    }
    return open < MaxAutoOpenChats;
}

// ---- file offers ------------------------------------------------------------

void CBLayer::hand_IncomingFile(SendFileQuery *query)
{
    const std::unique_ptr<SendFileQuery> owned(query);
    if (!query || isBlocked(query->from))
        return;
    m_waitingOffers.append(*query);
    if (m_waitingOffers.size() > MaxWaitingOffers) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: too many file offers waiting: dropped one from %1]\n")
                .arg(m_waitingOffers.constFirst().from));
        m_waitingOffers.removeFirst();
    }
    openWaitingOffers();
}

void CBLayer::openWaitingOffers()
{
    m_offerDialogs.removeIf([](const QPair<QPointer<QWidget>, QString> &open) { return !open.first; });
    QHash<QString, int> perSender;
    for (const auto &open : std::as_const(m_offerDialogs))
        ++perSender[open.second];
    for (int i = 0; i < m_waitingOffers.size() && m_offerDialogs.size() < MaxOfferDialogs;) {
        const QString sender = Jid(m_waitingOffers.at(i).from).bareLower();
        if (perSender.value(sender) >= MaxOfferDialogsPerSender) {
            ++i;
            continue;
        }
        ++perSender[sender];
        openOfferDialog(m_waitingOffers.takeAt(i));
    }
}

void CBLayer::openOfferDialog(const SendFileQuery &query)
{
    auto *dialog = new CDlgRecFileTransfer(nullptr, query);
    recordWire("CDlgRecFileTransfer::aFileReceived(SendFileQuery)", "hand_OnFileReceived(SendFileQuery)",
        connect(dialog, &CDlgRecFileTransfer::aFileReceived, this, &CBLayer::hand_OnFileReceived));
    m_offerDialogs.append({ dialog, Jid(query.from).bareLower() });
    // The next waiting offer opens once this dialog has gone.
    connect(dialog, &QObject::destroyed, this, &CBLayer::openWaitingOffers, Qt::QueuedConnection);
    dialog->show();
}
