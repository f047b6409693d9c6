#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "Common/CKeyWnd.h"
#include "jabber/types/CJabForm.h"
#include "jabber/types/MStatus.h"
#include "ui_SearchUI.h"

class CJabRoster;
class CJabRosterEntry;
class CSearchResultItem;
class QLabel;
class QLineEdit;

// The Designer form of the directory-search window.
class SearchUI : public QWidget, public Ui::SearchUI
{
    Q_OBJECT
public:
    explicit SearchUI(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});
};

// Searches the user directory of one service: the service's form as line
// edits, the controller's search request through signalSubmitForm, its hits
// as rows to add or to look up. Registered under the service address; a new
// window opens for every search command and the newest one gets the results.
class CDlgUsersSearch : public SearchUI, public CKeyWnd
{
    Q_OBJECT
public:
    static constexpr const char *Kind = "CDlgUsersSearch";

    CDlgUsersSearch(const QString &service, const CJabForm &form, MSTATUS ownStatus,
        QWidget *parent = nullptr, const char *name = nullptr);
    ~CDlgUsersSearch() override;

    // The newest open window of that service address, or null.
    static CDlgUsersSearch *find(const QString &address);

    bool isBusy() const { return m_busy; }
    QString transaction() const { return m_transaction; }
    QList<QLineEdit *> fieldEdits() const { return m_edits; }
    CSearchResultItem *selectedResult() const;

signals:
    void signalSubmitForm(const CJabForm &form, QString *transaction);
    void signalCancelTransaction(const QString &transaction);
    void aInfo(const QString &jid);
    void aAdd(const QString &jid, const QString &nick, const QString &group);

public slots:
    void doSubmitForm();
    void doStop();
    // The hits of the outstanding search; null when it failed.
    void putSearchFormResponse(CJabRoster *results);
    void localUpdate(const CJabRosterEntry &own);
    void selectionChanged();
    void doAdd();
    void doInfo();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape closes the window as its Close button does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void clearResults();
    void becomeIdle();

    QString m_service;
    CJabForm m_form;
    MSTATUS m_ownStatus;
    bool m_busy = false;
    QString m_transaction;
    QList<QLabel *> m_labels;
    QList<QLineEdit *> m_edits;
};
