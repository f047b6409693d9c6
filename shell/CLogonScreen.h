#pragma once

#include "Common/CProfile.h"
#include "skin/CTopSkinWindow.h"

class CClickLabel;
class CSkinButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

// The skinned logon screen: pick a local profile and type its password,
// create a profile (registering a new account or for an existing one),
// delete a profile, ask for a forgotten password, or edit the program-wide
// proxy. Accepted means: open this profile with this password; every other
// action leaves the screen open.
//
// The profile list starts with two fixed entries, then the profiles.
class CLogonScreen : public CTopSkinWindow
{
    Q_OBJECT
public:
    enum { CreateAccountIndex = 0, ExistingAccountIndex = 1, FirstProfileIndex = 2 };

    CLogonScreen(const char *section, QWidget *parent = nullptr, const char *name = nullptr,
        bool modal = false, WFlags f = 0);

    // Refills the list; a profile named exactly select becomes current.
    void fillProfiles(const QString &select);
    bool isRememberPassword() const;
    // The chosen profile; empty while a fixed entry is current.
    QString profileName() const;
    QString password() const;

    // Looks up the fonts of the screen's controls, which the screen's first
    // layout then finds ready. Any thread may ask once the application is
    // made.
    static void prepareFonts();

    // The two refusals of a new profile's name, shared with the new-profile
    // screen, which checks the name before it registers an account.
    static void showNameTaken(QWidget *parent);
    static void showBadName(QWidget *parent);

    QComboBox *profileCombo() const { return m_profiles; }
    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *rememberBox() const { return m_remember; }
    CSkinButton *enterButton() const { return m_enter; }
    CSkinButton *deleteButton() const { return m_delete; }
    CSkinButton *proxyButton() const { return m_proxy; }
    CClickLabel *forgotLabel() const { return m_forgot; }

public slots:
    void OnCurrentChanged(int index);
    void OnEnterClicked();
    void OnDeleteClicked();
    void OnProxyClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How often the screen looks for the keyring's answer, and how long
    // before it waits for it (the store's own time-out bounds that wait).
    static constexpr int KeyringPollMs = 5;
    static constexpr int KeyringPatienceMs = 2000;
    // Sets "Remember Password" from whether the keyring answers; the first
    // call waits for the answer if it has not come.
    void applyKeyringAnswer();
    // Writes a new or chosen profile's account for the default server.
    [[nodiscard]] bool saveAccount(const QString &name, const QString &storedPassword, QString *reason);

    CProfile m_profile;
    QComboBox *m_profiles;
    QLineEdit *m_password;
    QLabel *m_userLabel;
    QLabel *m_passwordLabel;
    QCheckBox *m_remember;
    CSkinButton *m_enter;
    CSkinButton *m_delete;
    CSkinButton *m_proxy;
    CClickLabel *m_forgot;
    QTimer *m_keyringPoll = nullptr;
    int m_keyringWaited = 0;
    bool m_keyringAnswered = false;
    // The current profile's remembered password is read after the answer.
    bool m_passwordPending = false;
};
