#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

class CZelHTTPDownload;
class QLineEdit;
class QPushButton;

// "Invite a Friend": asks the invitation web service to mail a friend in the
// user's name, reports the answer and closes; another invitation takes a new
// dialog. Deletes itself when closed.
class CDlgInvite : public QDialog
{
    Q_OBJECT
public:
    // login: the user part of the own address.
    CDlgInvite(QWidget *parent, const QString &login);
    ~CDlgInvite() override;

    QLineEdit *emailEdit() const { return m_email; }
    QPushButton *inviteButton() const { return m_invite; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void OnOk();
    void OnData(const QByteArray &data);
    void OnFinished();

private:
    std::unique_ptr<CZelHTTPDownload> m_download;
    QLineEdit *m_email;
    QPushButton *m_invite;
    QPushButton *m_cancel;
    QByteArray m_reply;
    QString m_login;
};
