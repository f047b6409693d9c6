#pragma once

#include "jabber/types/MStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CMessage;
class CUserListItem;

// What the contact book asks of the windows: the rows of the contact list,
// the toasts of contacts coming online, and the history, details and
// add-contact windows it opens for the user. The controller implements it
// over the windows it made; tests of the contact book put a recording one in
// its place.
class ContactBookView
{
public:
    virtual ~ContactBookView() = default;

    // The contact's row shows the record as it is now (made when missing).
    virtual void updateRow(const CUserListItem &contact) = 0;
    // The row draws itself again, with its alert and status light.
    virtual void repaintRow(const QString &jid) = 0;
    virtual void removeRow(const QString &jid) = 0;
    // The row takes the name as if the user had typed it, so that the
    // rename reaches the server the way the user's does; nothing without a
    // row.
    virtual void renameRow(const QString &jid, const QString &name) = 0;
    // The main window shows the account signed on or off.
    virtual void setOnline(bool online) = 0;

    virtual void showOnlinePopup(const CUserListItem &contact) = 0;
    virtual void closePopup(const QString &jid) = 0;

    // Raises the contact's history window, or opens one over the owner's
    // history files.
    virtual void openHistory(CUserListItem *contact, const QString &owner) = 0;
    // A line picked in a history window, shown in a reader of its own.
    virtual void openHistoryLine(const CMessage &message, MSTATUS ownStatus) = 0;
    // The details dialog of the address.
    virtual void openDetails(const QString &address) = 0;
    // The open details dialog of the address hears how its update ended;
    // an empty failure when it went through.
    virtual void detailsUpdated(const QString &address, const QString &failure) = 0;
    // The open chat window of the address shows the picture.
    virtual void chatAvatarChanged(const QString &address, const QByteArray &avatar) = 0;

    // Raises the open add-contact dialog; false when none is open.
    virtual bool raiseAddUserDialog() = 0;
    // Opens the add-contact dialog with the networks and services (their
    // addresses and how each is shown) and the groups to choose from.
    virtual void openAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus)
        = 0;
};
