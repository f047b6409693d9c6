/*
 * Decides whether a contact's notice becomes a popup, and where it appears. The Show methods
 * filter and pass on to showPopup(), which builds a window or reuses the newest one. Popups report
 * back through RemovePopup() when they close and popupClicked() when pressed. The list holds
 * guarded pointers in order of creation, so entries may be null and readers check them.
 */
#include "widgets/CPopupWindowDockStation.h"

#include "Common/CUserListItem.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "jabber/types/Jid.h"
#include "platform/ui/WindowSystem.h"
#include "widgets/CPopupWindow.h"

#include <QGuiApplication>
#include <QScreen>

CPopupWindowDockStation::CPopupWindowDockStation(QObject *parent)
    : QObject(parent)
{
    // The work area is taken once; later changes of the panels do not move
    // new popups.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The edges are exclusive: an area at 0 with width 1920 gives 1920, where QRect::right()
        // would give 1919. Without a screen both stay 0.
        const QRect area = screen->availableGeometry();
        m_workAreaRight = area.x() + area.width();
        m_workAreaBottom = area.y() + area.height();
    }
}

CPopupWindowDockStation::~CPopupWindowDockStation()
{
    for (const QPointer<CPopupWindow> &popup : std::as_const(m_popups)) {
        if (popup)
            popup->close();
    }
}

CPopupWindow *CPopupWindowDockStation::FindPopup(const QString &jid) const
{
    const QString bare = stripResource(jid);
    for (const QPointer<CPopupWindow> &popup : m_popups) {
        if (popup && popup->jid().compare(bare, Qt::CaseInsensitive) == 0)
            return popup;
    }
    return nullptr;
}

QList<CPopupWindow *> CPopupWindowDockStation::popups() const
{
    QList<CPopupWindow *> list;
    for (const QPointer<CPopupWindow> &popup : m_popups) {
        if (popup)
            list << popup.data();
    }
    return list;
}

void CPopupWindowDockStation::ShowMessagePopup(const CUserListItem *contact, const QString &text)
{
    // The null test comes first because FindPopup() needs the contact's address. While a popup is
    // up, a further message from that contact changes nothing in it.
    if (!contact || !Options::global().popupwindow || FindPopup(contact->jid))
        return;
    // A message popup is one built with a text, even an empty one.
    const QString body = text.isNull() ? QStringLiteral("") : text;
    showPopup(body, contact);
}

void CPopupWindowDockStation::ShowOnlinePopup(const CUserListItem *contact)
{
    if (!contact || !Options::global().popupwindow || FindPopup(contact->jid))
        return;
    if (Jid(contact->jid).user().isEmpty())
        return;
    // The null text is what marks the popup as an online notice.
    showPopup(QString(), contact);
}

void CPopupWindowDockStation::showPopup(const QString &text, const CUserListItem *contact)
{
    const QString jid = stripResource(contact->jid);
    const QString name = displayName(contact->jid, contact->nick);
    const QList<CPopupWindow *> shown = popups();
    // With three shown, a fourth notice rewrites the third. That popup's former contact is then no
    // longer found by FindPopup() and can get a notice again.
    if (shown.size() >= MaxShownPopups) {
        // Popups take one place and the newest covers the others: a flood
        // of notices changes what it says instead of stacking windows.
        shown.last()->replaceContent(text, jid, name);
        return;
    }
    auto *popup = new CPopupWindow(text, this, jid, name);
    m_popups << popup;
    const int w = popup->width();
    const int h = popup->height();
    // With edges 1920 and 1040, a 200 by 120 popup rests at 1720, 920.
    const int x = m_workAreaRight - w;
    const int y = m_workAreaBottom - h;
    // Every popup takes the same place; the newest covers the others.
    if (Platform::windowSystemPlacesWindows()) {
        popup->move(x, y);
        Platform::showWithoutActivating(popup);
        return;
    }
    // Starts just below the work area and slides up one pixel a step, ending exactly at y.
    // repaint() draws each step at once, as the event loop does not run in between.
    popup->move(x, y + h);
    Platform::showWithoutActivating(popup);
    for (int top = y + h; top >= y; --top) {
        popup->move(x, top);
        popup->repaint();
    }
}

void CPopupWindowDockStation::ClosePopup(const QString &jid)
{
    if (CPopupWindow *popup = FindPopup(jid))
        popup->close();
}

void CPopupWindowDockStation::RemovePopup(CPopupWindow *popup)
{
    // Also drops entries whose popup has died; a repeated call for the same popup is harmless.
    m_popups.removeAll(popup);
    m_popups.removeAll(nullptr);
}

void CPopupWindowDockStation::setContactLookup(ContactLookup lookup)
{
    m_lookup = std::move(lookup);
}

void CPopupWindowDockStation::popupClicked(const CPopupWindow *popup)
{
    if (!popup || !popup->isMessagePopup() || !m_lookup)
        return;
    // The record is looked up at the click, so a contact gone since the popup appeared yields null
    // and no signal.
    if (CUserListItem *contact = m_lookup(popup->jid()))
        emit DoReadMessage(contact);
}
