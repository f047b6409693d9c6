// What floods of peers can make the controller hold: records of strangers,
// the unread events and the chat windows an incoming chat opens.

#include "core/ui/CBLayer.h"

#include "Common/CUserListItem.h"
#include "Common/base/DebugLog.h"
#include "chat/ChatDlg.h"
#include "core/ui/CBLayerWindows.h"
#include "core/CSession.h"
#include "mainwindow/ContactProfile.h"
#include "mainwindow/ContactView.h"
#include "widgets/CPopupWindowDockStation.h"

#include <QApplication>

bool CBLayer::admitSender(const QString &from)
{
    if (m_core.limits().admit(findContact(from) != nullptr, strangerInspector(), strangerDropper()))
        return true;
    debugLog(DebugBLayer,
        QStringLiteral("[CBLayer: too many strangers with unread events: dropped a message from %1]\n")
            .arg(from));
    return false;
}

CFloodLimits::InspectStranger CBLayer::strangerInspector() const
{
    return [this](const QString &jid) {
        const CUserListItem *record = findContact(jid);
        if (!record || record->inList)
            return CFloodLimits::Stranger::Forgotten;
        if (m_core.router().events().countFor(record->jid) == 0 && !ChatDlg::find(jid) && !findEventWindow(jid))
            return CFloodLimits::Stranger::Idle;
        return CFloodLimits::Stranger::Busy;
    };
}

CFloodLimits::DropStranger CBLayer::strangerDropper()
{
    return [this](const QString &jid) {
        if (const CUserListItem *record = findContact(jid))
            dropStranger(record->jid);
    };
}

void CBLayer::dropStranger(const QString &jid)
{
    if (CPopupWindowDockStation *station = CBLayerWindows::instance().popupStation())
        station->ClosePopup(jid);
    if (ContactProfile *model = contactProfile())
        model->removeEntry(jid);
    m_core.contacts().remove(jid);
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
    if (ChatDlg::find(jid))
        return true;
    // Closed windows wait hidden for their deletion; they take no room.
    int open = 0;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<const ChatDlg *>(window) && window->isVisible())
            ++open;
    }
    return open < MaxAutoOpenChats;
}
