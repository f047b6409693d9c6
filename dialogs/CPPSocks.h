#pragma once

#include "dialogs/CDlgSettings.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

// The "Fire Wall" page: the program-wide proxy every outgoing connection
// goes through. Edits reach the settings only at OK; config.dat is written
// at exit, and the proxy password lives in the keyring. While a proxy is
// chosen, a port outside 1-65535 is refused at OK.
class CPPSocks : public QWidget, public CSettingsPageCheck
{
    Q_OBJECT
public:
    explicit CPPSocks(CDlgSettings *parent);
    ~CPPSocks() override;

    // false: settings into the widgets; true: widgets into the settings.
    void UpdateData(bool save);
    [[nodiscard]] bool CheckValues() override;

    QButtonGroup *typeGroup() const { return m_type.get(); }
    QLineEdit *addressEdit() const { return m_address; }
    QLineEdit *portEdit() const { return m_port; }
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *socks5AuthBox() const { return m_socks5Auth; }

public slots:
    void OnOk();

private:
    std::unique_ptr<QButtonGroup> m_type;
    QLineEdit *m_address;
    QLineEdit *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_socks5Auth;
};
