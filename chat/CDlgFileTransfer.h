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
    QLineEdit *pathEdit() const { return m_pathEdit; }
    QPlainTextEdit *descriptionEdit() const { return m_descriptionEdit; }
    CSkinButton *browseButton() const { return m_browseButton; }
    CSkinButton *sendButton() const { return m_sendButton; }
    CSkinButton *cancelButton() const { return m_cancelButton; }
    CSkinProgress *progressBar() const { return m_progressBar; }
    QLabel *statusLabel() const { return m_statusLabel; }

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SendFileQuery m_query;
    QLineEdit *m_pathEdit;
    QPlainTextEdit *m_descriptionEdit;
    CSkinButton *m_browseButton;
    CSkinButton *m_sendButton;
    CSkinButton *m_cancelButton;
    CSkinProgress *m_progressBar;
    QLabel *m_statusLabel;
    bool m_closed = false;
};
