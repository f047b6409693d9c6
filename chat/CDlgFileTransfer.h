#pragma once

#include "jabber/types/CJabMessage.h"
#include "skin/CTopSkinWindow.h"

class CSkinButton;
class CSkinProgress;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Offers one file (or folder) to a contact: the user picks it and writes a
// description, the controller offers it on the built-in file server, and
// the server reports each download's progress here. The dialog closes once
// the file has been sent; every way of closing it emits aClose first, so
// that the controller withdraws its offers.
class CDlgFileTransfer : public CTopSkinWindow
{
    Q_OBJECT
public:
    CDlgFileTransfer(QWidget *parent, SendFileQuery query);

    const SendFileQuery &query() const { return m_query; }
    QLineEdit *pathEdit() const { return m_pPath; }
    QPlainTextEdit *descriptionEdit() const { return m_pDescription; }
    CSkinButton *browseButton() const { return m_pBrowse; }
    CSkinButton *sendButton() const { return m_pSend; }
    CSkinButton *cancelButton() const { return m_pCancel; }
    CSkinProgress *progressBar() const { return m_pProgress; }
    QLabel *statusLabel() const { return m_pStatus; }

public slots:
    void OnSend();
    void OnCancel();
    void OnBrowse();
    void slotProgress(qint64 sent, qint64 total);
    void slotFinish();

signals:
    void aSendFile(SendFileQuery query, CDlgFileTransfer *dialog);
    void aClose(CDlgFileTransfer *dialog);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    SendFileQuery m_query;
    QLineEdit *m_pPath;
    QPlainTextEdit *m_pDescription;
    CSkinButton *m_pBrowse;
    CSkinButton *m_pSend;
    CSkinButton *m_pCancel;
    CSkinProgress *m_pProgress;
    QLabel *m_pStatus;
    bool m_bClosed = false;
};
