#include "shell/CLogonScreen.h"

#include "Common/CAppConfig.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/SafeRichText.h"
#include "Common/config/Endpoints.h"
#include "dialogs/CDlgSettings.h"
#include "shell/CClickLabel.h"
#include "shell/CCreateProfleScreen.h"
#include "shell/NoticeText.h"
#include "skin/CSkinBase.h"
#include "skin/CSkinButton.h"
#include "skin/CurrentSkin.h"
#include "skin/Dialogs.h"
#include "skin/SkinColor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace
{

QFont tahoma(int points)
{
    return QFont(QStringLiteral("Tahoma"), points, QFont::Normal);
}

} // namespace

CLogonScreen::CLogonScreen(const char *section, QWidget *parent, const char *name, bool modal, WFlags f)
    // The skin paints the title band and the window buttons.
    : CTopSkinWindow(section, parent, name, modal, f | WFlag::NoBorder)
{
    const int skinColour = currentSkin() ? currentSkin()->GetLong("edit_control", "background_color") : 0;
    const QColor background = skinColor(skinColour);
    const QFont font = tahoma(8);

    m_profiles = new QComboBox(this);
    m_profiles->setEditable(false);
    m_profiles->setGeometry(74, 60, 197, 21);
    m_profiles->setFont(font);
    setSkinBackground(m_profiles, background);
    connect(m_profiles, &QComboBox::activated, this, &CLogonScreen::OnCurrentChanged);

    m_userLabel = new QLabel(QStringLiteral("User Name:"), this);
    m_userLabel->setGeometry(76, 43, 197, 16);
    m_password = new QLineEdit(this);
    m_password->setGeometry(74, 102, 197, 21);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setFont(font);
    m_passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    m_passwordLabel->setGeometry(76, 85, 60, 16);
    for (QLabel *label : { m_userLabel, m_passwordLabel }) {
        label->setFont(font);
        setSkinBackground(label, background);
    }

    m_forgot = new CClickLabel(this);
    m_forgot->setText(QStringLiteral("Forgot Password?"));
    m_forgot->setGeometry(199, 130, 80, 16);
    m_forgot->setFont(tahoma(7));
    setSkinBackground(m_forgot, background);
    QPalette blue = m_forgot->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_forgot->setPalette(blue);

    m_remember = new QCheckBox(QStringLiteral("Remember Password  |"), this);
    m_remember->setGeometry(74, 127, 120, 21);
    m_remember->setFont(tahoma(7));
    setSkinBackground(m_remember, background);
    // Without a keyring there is nowhere to remember a password. The
    // screen shows before the keyring answers; the box stays disabled until
    // it does, and the first key or click waits for the answer, so the box
    // is in its final state before the user can reach it.
    m_remember->setEnabled(false);
    if (CCredentialStore::isReachableKnown()) {
        applyKeyringAnswer();
    } else {
        qApp->installEventFilter(this);
        m_keyringPoll = new QTimer(this);
        m_keyringPoll->setInterval(KeyringPollMs);
        connect(m_keyringPoll, &QTimer::timeout, this, [this] {
            m_keyringWaited += KeyringPollMs;
            if (CCredentialStore::isReachableKnown() || m_keyringWaited >= KeyringPatienceMs)
                applyKeyringAnswer();
        });
        m_keyringPoll->start();
    }

    m_enter = new CSkinButton("button_enter", this);
    m_enter->move(162, 164);
    connect(m_enter, &QAbstractButton::clicked, this, &CLogonScreen::OnEnterClicked);
    m_delete = new CSkinButton("button_delete", this);
    m_delete->move(70, 164);
    connect(m_delete, &QAbstractButton::clicked, this, &CLogonScreen::OnDeleteClicked);
    m_proxy = new CSkinButton("button_proxy", this);
    m_proxy->move(254, 164);
    m_proxy->setToolTip(QStringLiteral("Proxy Settings"));
    connect(m_proxy, &QAbstractButton::clicked, this, &CLogonScreen::OnProxyClicked);

    // Return signs in from the password field and every other control that
    // does not take the key itself.
    setDefaultButton(m_enter);
    // The fixed entries are no profiles: there is nothing to delete.
    connect(m_profiles, &QComboBox::currentIndexChanged, this,
        [this](int index) { m_delete->setEnabled(index >= FirstProfileIndex); });
    m_delete->setEnabled(false);
    // Tab follows the screen: top to bottom, then the buttons left to right.
    m_forgot->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(m_profiles, m_password);
    QWidget::setTabOrder(m_password, m_remember);
    QWidget::setTabOrder(m_remember, m_forgot);
    QWidget::setTabOrder(m_forgot, m_delete);
    QWidget::setTabOrder(m_delete, m_enter);
    QWidget::setTabOrder(m_enter, m_proxy);

    m_password->setFocus();
    OnSkinChanged();
}

void CLogonScreen::prepareFonts()
{
    // Text of the screen's script too: each script has its own substitutes.
    for (const int points : { 8, 7 })
        QFontMetrics(tahoma(points)).horizontalAdvance(QStringLiteral("Password:"));
}

void CLogonScreen::applyKeyringAnswer()
{
    if (m_keyringAnswered)
        return;
    m_keyringAnswered = true;
    qApp->removeEventFilter(this);
    if (m_keyringPoll)
        m_keyringPoll->stop();
    const bool keyring = CCredentialStore::isReachable();
    m_remember->setEnabled(keyring);
    m_remember->setChecked(keyring && CAppConfig::instance().autoOpen);
    if (m_passwordPending) {
        m_passwordPending = false;
        OnCurrentChanged(m_profiles->currentIndex());
    }
}

bool CLogonScreen::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        applyKeyringAnswer();
        break;
    default:
        break;
    }
    return CTopSkinWindow::eventFilter(watched, event);
}

void CLogonScreen::showNameTaken(QWidget *parent)
{
    Dialogs::information(parent, QStringLiteral("New Account"),
        QStringLiteral("There is already an existing Account with this name.  Please choose another."));
}

void CLogonScreen::showBadName(QWidget *parent)
{
    Dialogs::information(parent, QStringLiteral("New Account"),
        QStringLiteral("Unable to create the profile.  Please do not use any special characters."));
}

void CLogonScreen::fillProfiles(const QString &select)
{
    m_profiles->clear();
    m_profiles->addItem(QStringLiteral("Create A New Account"));
    m_profiles->addItem(QStringLiteral("I Already Have An Account"));
    m_profiles->setCurrentIndex(CreateAccountIndex);
    for (const QString &name : listProfiles()) {
        m_profiles->addItem(name);
        if (name == select) {
            const int index = m_profiles->count() - 1;
            m_profiles->setCurrentIndex(index);
            OnCurrentChanged(index);
        }
    }
}

bool CLogonScreen::isRememberPassword() const
{
    return m_remember->isChecked();
}

QString CLogonScreen::profileName() const
{
    return m_profiles->currentIndex() >= FirstProfileIndex ? m_profiles->currentText() : QString();
}

QString CLogonScreen::password() const
{
    return m_password->text();
}

void CLogonScreen::OnCurrentChanged(int index)
{
    m_password->clear();
    if (index == CreateAccountIndex)
        return;
    // Only a remembered password is shown; reading it waits for the
    // keyring, so it is read once the keyring answered.
    if (!CAppConfig::instance().autoOpen)
        return;
    if (!m_keyringAnswered) {
        m_passwordPending = true;
        return;
    }
    const QString name = profileName();
    if (!profileExists(name))
        return;
    CProfile stored;
    if (!stored.load(profileFilePath(name)))
        return;
    m_password->setText(stored.account.password);
}

bool CLogonScreen::saveAccount(const QString &name, const QString &storedPassword, QString *reason)
{
    CAccountInfo &account = m_profile.account;
    account.name = QStringLiteral("Default");
    account.username = name;
    account.host = Endpoints::defaultServerHost();
    account.port = Endpoints::defaultServerPort();
    account.password = storedPassword;
    return m_profile.save(profileFilePath(name), reason);
}

void CLogonScreen::OnEnterClicked()
{
    const int index = m_profiles->currentIndex();
    if (index >= FirstProfileIndex) {
        const QString name = profileName();
        const QString typed = password();
        // A fresh record each time, so nothing of another profile read
        // earlier can reach this one's file.
        m_profile = CProfile();
        if (profileExists(name)) {
            // A profile that cannot be read is left as it is: saving now
            // would put a blank one over the user's roster and settings.
            if (!m_profile.load(profileFilePath(name))) {
                Dialogs::critical(this, QStringLiteral("Error"),
                    noticeText(QStringLiteral("Unable to read the profile \"%1\".").arg(name)));
                return;
            }
        } else if (!createProfile(name)) {
            showBadName(this);
            return;
        }
        // A password typed without "Remember Password" is used for this
        // session only: the saved profile keeps none. A profile that could
        // not be saved (a full or read-only disk) still opens, on what its
        // files hold; the password typed serves the session all the same.
        if (QString reason; !saveAccount(name, isRememberPassword() ? typed : QString(), &reason))
            Dialogs::warning(this, QStringLiteral("Error"),
                noticeText(profileSaveFailureText(profileFilePath(name), reason)));
        fillProfiles(name);
        m_password->setText(typed);
        accept();
        return;
    }

    QString name;
    QString typed;
    {
        CCreateProfleScreen screen(
            "create_profile", index == CreateAccountIndex, nullptr, "create_account", true, 0);
        screen.centerOnScreen();
        if (screen.exec() != QDialog::Accepted)
            return;
        name = screen.userName();
        typed = screen.password();
    }
    if (profileExists(name))
        return showNameTaken(this);
    if (!createProfile(name))
        return showBadName(this);
    m_profile = CProfile();
    // The keyring receives the password only when it is to be remembered;
    // it stays in the field, ready for the enter button. A profile that
    // could not be saved has had its error box, not a notice of success.
    QString reason;
    const bool saved = saveAccount(name, isRememberPassword() ? typed : QString(), &reason);
    if (!saved)
        Dialogs::critical(this, QStringLiteral("Error"),
            noticeText(QStringLiteral("Unable to save the profile \"%1\".\nReason: %2.").arg(name, reason)));
    fillProfiles(name);
    m_password->setText(typed);
    if (saved && index == ExistingAccountIndex)
        Dialogs::information(this, QStringLiteral("Profile Created"),
            noticeText(QStringLiteral("The profile \"%1\" was created. Its password has not been checked "
                                      "with the server yet: it is checked when you sign in, and a password "
                                      "the server refuses is asked for again.")
                           .arg(name)));
}

void CLogonScreen::OnDeleteClicked()
{
    if (m_profiles->currentIndex() < FirstProfileIndex)
        return;
    const QString name = profileName();
    const QString question = QStringLiteral(
        "<qt>Are you sure you want to delete the \"<b>%1</b>\" profile?  This will delete all of the "
        "profile's message history as well as associated settings!</qt>")
                                 .arg(SafeRichText::escape(name));
    const int choice = Dialogs::message(this, Dialogs::Icon::Warning, QStringLiteral("Delete Profile"),
        question, { QStringLiteral("No, I changed my mind"), QStringLiteral("Delete it!") }, 0, -1);
    if (choice != 1)
        return;
    if (!deleteProfile(CAppConfig::instance().strProfilesDir + QLatin1Char('/') + name))
        Dialogs::critical(this, QStringLiteral("Error"),
            QStringLiteral("Unable to delete selected.  Ensure you have the proper permission."));
    fillProfiles(QString());
}

void CLogonScreen::OnProxyClicked()
{
    CDlgSettings::ShowDialog(QStringLiteral("global"), nullptr, 4, CDlgSettings::ModeProxy);
}
