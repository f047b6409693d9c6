#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "Common/CAddUserInfo.h"
#include "jabber/types/MStatus.h"
#include "ui_AddUserUI.h"

class CJabRosterEntry;

// The Designer form of the add-contact dialog.
class AddUserUI : public QDialog, public Ui::AddUserUI
{
    Q_OBJECT
public:
    explicit AddUserUI(QWidget *parent = nullptr);
};

// Adds one contact by network and user ID, asks a gateway to translate a
// legacy ID into an address, or imports a contact list that another client
// exported. At most one is open at a time (instance); it deletes itself when
// closed and closes when the user goes offline.
class AddUserDlg : public AddUserUI
{
    Q_OBJECT
public:
    // The network keys of the service rows: row 0 is the home domain.
    static QString serviceKey(int row);
    static constexpr int ServiceCount = 5;

    // The gateway texts are accepted and not used.
    AddUserDlg(const QStringList &agents, const QStringList &agentTexts, const QStringList &groups,
        MSTATUS ownStatus, QWidget *parent = nullptr, const char *name = nullptr);
    ~AddUserDlg() override;

    static AddUserDlg *instance;

    bool isPending() const { return m_bPending; }
    QString pendingId() const { return m_strPendingId; }

signals:
    void add(const CAddUserInfo &info);
    void signalGetGateway(const QString &gateway, QString *id);
    // The receiver writes the id of the request it starts into id.
    void signalSetGateway(const QString &gateway, const QString &legacyId, QString *id);
    void signalCancelTransaction(const QString &id);

public slots:
    void ok();
    void localUpdate(const CJabRosterEntry &own);
    void getTransID();
    void slotSetGatewayResponse(const QString &id, bool ok, const QString &jid);
    void slotGetGatewayResponse(const QString &id, bool ok, const QString &text);
    void slotTransPromptChanged(const QString &text);
    void slotImport();
    void OnHelp();
    void serviceActivated(int row);

private:
    // The first gateway whose first label is the row's network; empty for
    // the home row and when there is none.
    QString gatewayFor(int row) const;
    void showTranslationError();
    void setTranslationEnabled(bool enabled);

    QStringList m_lstAgents;
    QString m_strPendingId;
    bool m_bPending = false;
    MSTATUS m_nOwnStatus;
};
