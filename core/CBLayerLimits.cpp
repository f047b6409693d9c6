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
    // The order matters: a sender with a record is let in without touching the strangers, and only
    // an unknown one makes the clean-up run.
    if (findContact(from) || makeRoomForStranger())
        return true;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: too many strangers with unread events: dropped a message from %1]\n")
            .arg(from));
    return false;
}

bool CBLayer::makeRoomForStranger()
{
    // Walks from the front and stops once there is room for one more, so no more records go than
    // needed. With the list exactly at its limit, the first removable entry ends the loop. After a
    // removal the next entry moves to index i, so i grows only past entries that stay.
    for (int i = 0; i < m_strangers.size() && m_strangers.size() >= MaxStrangers;) {
        const QString jid = m_strangers.at(i);
        const CUserListItem *record = findContact(jid);
        // Gone, or a contact now: no longer a stranger's record.
        if (!record || record->inList) {
            m_strangers.removeAt(i);
            continue;
        }
        // A stranger's record can go only if nothing uses it: no unread event, no chat window and
        // no event window.
        if (m_events.countFor(record->jid) == 0 && !ChatDlg::find(jid) && !findEventWindow(jid)) {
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
    // The popup and the row go before the record they belong to.
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
    if (ContactProfile *model = contactProfile())
        model->removeEntry(jid);
    m_session->userList.remove(jid);
}

void CBLayer::trimEvents(const QString &jid)
{
    // The contact's own limit comes first, so one busy sender loses its own events before the
    // shared limits cost others theirs.
    while (m_events.countFor(jid) > MaxEventsPerContact)
        dropOldestEvent(m_events.takeLastFor(jid));
    // One event always stays, even if its text alone exceeds MaxEventText.
    while (m_events.count() > 1 && (m_events.count() > MaxEvents || m_events.textSize() > MaxEventText))
        dropOldestEvent(m_events.takeLast());
}

void CBLayer::dropOldestEvent(std::unique_ptr<CEventEntry> entry)
{
    if (!entry)
        return;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: the event queue is full: the oldest event of %1 left it]\n")
            .arg(entry->jid));
    // The oldest event of all is also its contact's oldest: the row's first alert.
    if (ContactProfile *model = contactProfile())
        model->clearAlert(entry->jid, 0);
    updateEventWindow(entry->jid);
}

bool CBLayer::mayOpenChat(const QString &jid) const
{
    // An open window is no new one, so the limit does not apply to it.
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
    // Takes ownership at once, so the query is deleted on every way out, also for a blocked
    // sender.
    const std::unique_ptr<SendFileQuery> owned(query);
    if (!query || isBlocked(query->from))
        return;
    SendFileQuery dropped;
    // On failure the offer that was given up is returned in dropped, and the log names its sender.
    if (!m_offers.add(*query, &dropped)) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: too many file offers waiting: dropped one from %1]\n")
                .arg(dropped.from));
    }
    openWaitingOffers();
}

void CBLayer::openWaitingOffers()
{
    m_offers.openReady([this](const SendFileQuery &query) { return openOfferDialog(query); });
}

QObject *CBLayer::openOfferDialog(const SendFileQuery &query)
{
    auto *dialog = new CDlgRecFileTransfer(nullptr, query);
    connect(dialog, &CDlgRecFileTransfer::aFileReceived, this, &CBLayer::hand_OnFileReceived);
    // The next waiting offer opens once this dialog has gone.
    connect(dialog, &QObject::destroyed, this, &CBLayer::openWaitingOffers, Qt::QueuedConnection);
    dialog->show();
    return dialog;
}
