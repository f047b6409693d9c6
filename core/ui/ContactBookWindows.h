#pragma once

#include "core/ContactBookView.h"

class CBLayer;

// The contact book's windows: the rows of the controller's contact list, the
// toasts of the program's popup station, and the history, details and
// add-contact windows, wired to the controller's collaborators.
class ContactBookWindows : public ContactBookView
{
public:
    explicit ContactBookWindows(CBLayer &controller)
        : m_controller(controller)
    {
    }

    void updateRow(const CUserListItem &contact) override;
    void repaintRow(const QString &jid) override;
    void removeRow(const QString &jid) override;
    void renameRow(const QString &jid, const QString &name) override;
    void setOnline(bool online) override;
    void showOnlinePopup(const CUserListItem &contact) override;
    void closePopup(const QString &jid) override;
    void openHistory(CUserListItem *contact, const QString &owner) override;
    void openHistoryLine(const CMessage &message, MSTATUS ownStatus) override;
    void openDetails(const QString &address) override;
    void detailsUpdated(const QString &address, const QString &failure) override;
    void chatAvatarChanged(const QString &address, const QByteArray &avatar) override;
    bool raiseAddUserDialog() override;
    void openAddUserDialog(const QStringList &agents, const QStringList &agentTexts,
        const QStringList &groups, MSTATUS ownStatus) override;

private:
    CBLayer &m_controller;
};
