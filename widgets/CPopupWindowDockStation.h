#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CPopupWindow;
class CUserListItem;

// The toast popups at the bottom right of the desktop: at most one per
// contact, "Message From:" for a message and "User Online" for a contact
// coming online, each closing itself after a while. Popups know their
// contact by its bare address only, since the station outlives the
// controller and its contact records.
class CPopupWindowDockStation : public QObject
{
    Q_OBJECT
public:
    // Popups shown at once; a further one takes over the newest of them.
    static constexpr int MaxShownPopups = 3;

    // The record the running controller holds for a bare address, or null.
    using ContactLookup = std::function<CUserListItem *(const QString &jid)>;

    explicit CPopupWindowDockStation(QObject *parent = nullptr);
    ~CPopupWindowDockStation() override;

    // The popup of the contact, matched by bare address; null when none.
    CPopupWindow *FindPopup(const QString &jid) const;
    // Both do nothing while popups are switched off in the options, or while
    // the contact has a popup of either kind.
    void ShowMessagePopup(const CUserListItem *contact, const QString &text);
    // Services and gateways (addresses without a user part) get none.
    void ShowOnlinePopup(const CUserListItem *contact);
    // Closes the contact's popup, if any, whatever the switch says.
    void ClosePopup(const QString &jid);
    // A popup that closes or dies leaves the station.
    void RemovePopup(CPopupWindow *popup);

    QList<CPopupWindow *> popups() const;

    // The desktop's work area as read when the station was built.
    int workAreaRight() const { return m_workAreaRight; }
    int workAreaBottom() const { return m_workAreaBottom; }

    // Whoever connects DoReadMessage installs the lookup, and clears it
    // (an empty function) before its records go away.
    void setContactLookup(ContactLookup lookup);
    // A click on a message popup: DoReadMessage with the contact's present
    // record, when there is one.
    void popupClicked(const CPopupWindow *popup);

signals:
    void DoReadMessage(CUserListItem *contact);

private:
    // A new popup, or the newest shown one with this content once the
    // station is full.
    void showPopup(const QString &text, const CUserListItem *contact);

    QList<QPointer<CPopupWindow>> m_popups; // not owned: popups delete themselves when closed
    ContactLookup m_lookup;
    int m_workAreaRight = 0;
    int m_workAreaBottom = 0;
};
