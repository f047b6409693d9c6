#pragma once

#include <QByteArray>
#include <QDialog>

#include <memory>

class CZelHTTPDownload;
class QLineEdit;
class QPushButton;

// "Retrieve Password": asks the password-mail web service to mail an
// account's password to its e-mail address, reports the answer and closes.
// Closing it while the request runs drops the request unanswered.
class CDlgRetrPwd : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgRetrPwd(QWidget *parent = nullptr);
    ~CDlgRetrPwd() override;

    QLineEdit *loginEdit() const { return m_login; }
    QLineEdit *emailEdit() const { return m_email; }
    QPushButton *retrieveButton() const { return m_retrieve; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void OnRetr();
    void OnFinish();

private:
    QLineEdit *m_login;
    QLineEdit *m_email;
    std::unique_ptr<CZelHTTPDownload> m_download;
    QPushButton *m_retrieve;
    QPushButton *m_cancel;
    QByteArray m_reply;
};
