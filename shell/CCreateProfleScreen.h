#pragma once

#include "skin/CTopSkinWindow.h"

class CSkinButton;
class QLabel;
class QLineEdit;

// Asks for the user name and password of a new profile. In register mode
// it also asks for the password again and an e-mail address, registers the
// account on the default home server and tells the registration web
// service; in save mode the account already exists. The logon screen makes
// the profile from userName() and password() once this screen is accepted.
class CCreateProfleScreen : public CTopSkinWindow
{
    Q_OBJECT
public:
    CCreateProfleScreen(const char *section, bool registerMode, QWidget *parent = nullptr,
        const char *name = nullptr, bool modal = false, WFlags f = 0);

    QString userName() const;
    QString password() const;

    bool isRegisterMode() const { return m_registerMode; }
    QLineEdit *userNameEdit() const { return m_userName; }
    QLineEdit *passwordEdit() const { return m_password; }
    QLineEdit *verifyEdit() const { return m_verify; }
    QLineEdit *emailEdit() const { return m_email; }
    CSkinButton *firstButton() const { return m_first; }
    CSkinButton *cancelButton() const { return m_cancel; }

public slots:
    void OnSaveClicked();
    void OnRegisterClicked();

private:
    void warn(const QString &text);

    QLineEdit *m_userName;
    QLineEdit *m_password;
    QLineEdit *m_verify;
    QLineEdit *m_email;
    QLabel *m_userLabel;
    QLabel *m_passwordLabel;
    QLabel *m_verifyLabel;
    CSkinButton *m_first;
    CSkinButton *m_cancel;
    bool m_registerMode;
};
