#pragma once

#include "dialogs/CDlgSettings.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;

// One native network's account page ("ICQ", "MSN", "AIM", "Yahoo!") of the
// preferences: host, port, login, password and automatic sign-on, edited in
// the running profile's Options. The index follows the networks' shared
// order: 0 ICQ, 1 MSN, 2 AIM, 3 Yahoo!. A port above 65535 is refused at OK.
class CPPSTransport : public QWidget, public CSettingsPageCheck
{
    Q_OBJECT
public:
    CPPSTransport(CDlgSettings *parent, int index);

    // false: settings into the widgets; true: widgets into the settings.
    void UpdateData(bool save);
    [[nodiscard]] bool CheckValues() override;

    int index() const { return m_index; }
    QLineEdit *hostEdit() const { return m_host; }
    QLineEdit *portEdit() const { return m_port; }
    QLineEdit *loginEdit() const { return m_login; }
    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *autoConnectBox() const { return m_autoConnect; }

public slots:
    void OnOk();

private:
    QString caption() const; // the network's name
    CDlgSettings *m_dialog;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QLineEdit *m_login;
    QLineEdit *m_password;
    QCheckBox *m_autoConnect;
    int m_index;
};
