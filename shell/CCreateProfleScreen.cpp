/*
 * Builds a fixed-position form and checks it in one of two ways, depending on the mode given to
 * the constructor. Saving only needs a name and a password, while registering runs all local
 * checks first, then the modal registration, and last a background notice to the web service. A
 * failed step returns with the screen still open and the input kept. accept() is reached only when
 * every step before it has passed, and the caller may then read the name and password.
 */
#include "shell/CCreateProfleScreen.h"

#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "shell/AccountRegisterDlg.h"
#include "shell/CLogonScreen.h"
#include "shell/web/CCoBrandInfo.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"
#include "skin/CSkinBase.h"
#include "skin/CSkinButton.h"
#include "skin/CurrentSkin.h"
#include "skin/Dialogs.h"
#include "skin/SkinColor.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

CCreateProfleScreen::CCreateProfleScreen(
    const char *section, bool registerMode, QWidget *parent, const char *name, bool modal, WFlags f)
    // The skin paints the title band and the window buttons.
    : CTopSkinWindow(section, parent, name, modal, f | WFlag::NoBorder)
    , m_registerMode(registerMode)
{
    // Without a skin the colour value falls back to 0.
    const int skinColour = currentSkin() ? currentSkin()->GetLong("edit_control", "background_color") : 0;
    const QColor background = skinColor(skinColour);
    const QFont font(QStringLiteral("Tahoma"), 8, QFont::Normal);

    // Fields stand 42 pixels apart. Each label's y is its field's less 17: the first field is at
    // 60 and its label at 43, and with a height of 16 the label ends just above the field.
    const auto field = [&](int y, bool hidden) {
        auto *edit = new QLineEdit(this);
        edit->setGeometry(84, y, 177, 21);
        edit->setFont(font);
        if (hidden)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    m_userName = field(60, false);
    m_password = field(102, true);
    m_verify = field(144, true);
    m_email = field(186, false);

    const auto label = [&](const QString &text, int y) {
        auto *l = new QLabel(text, this);
        l->setGeometry(86, y, 177, 16);
        l->setFont(font);
        setSkinBackground(l, background);
        return l;
    };
    m_userLabel = label(QStringLiteral("User Name:"), 43);
    m_passwordLabel = label(QStringLiteral("Password:"), 85);
    m_verifyLabel = label(QStringLiteral("Verify Password:"), 127);
    label(QStringLiteral("Email Address:"), 169);

    // The two extra fields stay visible but disabled in save mode, and OnSaveClicked() reads
    // neither of them.
    if (!registerMode) {
        m_verify->setEnabled(false);
        m_email->setEnabled(false);
    }

    m_first = new CSkinButton(registerMode ? "button_register" : "button_save", this);
    m_first->move(84, 244);
    if (registerMode)
        connect(m_first, &QAbstractButton::clicked, this, &CCreateProfleScreen::OnRegisterClicked);
    else
        connect(m_first, &QAbstractButton::clicked, this, &CCreateProfleScreen::OnSaveClicked);
    m_cancel = new CSkinButton("button_cancel", this);
    m_cancel->move(176, 244);
    connect(m_cancel, &QAbstractButton::clicked, this, &CTopSkinWindow::close);
    // Return in any field saves or registers, as the first button does.
    setDefaultButton(m_first);

    m_userName->setFocus();
    OnSkinChanged();
}

QString CCreateProfleScreen::userName() const
{
    return m_userName->text();
}

QString CCreateProfleScreen::password() const
{
    return m_password->text();
}

void CCreateProfleScreen::warn(const QString &text)
{
    Dialogs::warning(this, QStringLiteral("Warning"), text);
}

void CCreateProfleScreen::OnSaveClicked()
{
    // The password is checked first, so with both fields empty only the password warning appears.
    if (m_password->text().isEmpty())
        return warn(QStringLiteral("Password can't be blank."));
    if (m_userName->text().isEmpty())
        return warn(QStringLiteral("Username can't be blank."));
    accept();
}

void CCreateProfleScreen::OnRegisterClicked()
{
    const QString user = m_userName->text();
    const QString secret = m_password->text();
    // Comparing before the blank check means that "abc" against an empty second field is reported
    // as a mismatch, while two empty fields pass here and are caught next. From here on the second
    // field needs no check of its own.
    if (secret != m_verify->text())
        return warn(
            QStringLiteral("Passwords you typed do not match. Type the new pasword in both text boxes."));
    if (secret.isEmpty())
        return warn(QStringLiteral("Password can't be blank."));
    if (user.isEmpty())
        return warn(QStringLiteral("Username can't be blank."));
    if (m_email->text().isEmpty())
        return warn(QStringLiteral("Email can't be blank."));
    // The name is used as typed, without trimming, so a leading or trailing space is refused too.
    if (user.contains(QLatin1Char(' ')))
        return warn(QStringLiteral("Please no spacing in username!"));
    // No account is made for which the logon screen could make no profile.
    if (profileExists(user))
        return CLogonScreen::showNameTaken(this);
    if (!isValidProfileName(user))
        return CLogonScreen::showBadName(this);

    // Blocks until the registration dialog ends. That dialog reports errors itself, so a false
    // result needs no further message and the user can correct the input or try again.
    if (!AccountRegisterDlg::run(
            this, Endpoints::defaultServerHost(), Endpoints::defaultServerPort(), user, secret))
        return;

    // The account already exists in-band: the service is told who registered,
    // never the password, which would end up in its access logs. The reply is
    // not read; the download outlives this screen and ends itself.
    auto *notice = new CZelHTTPDownload(QCoreApplication::instance());
    // The size limit and the clean-up connection are set before Download() starts, so they hold
    // for the whole request.
    notice->setMaxSize(WebServices::ShortReplyMax);
    connect(notice, &CZelHTTPDownload::aFinished, notice, &QObject::deleteLater);
    // The screen is accepted without waiting for this request, so a failed notice does not undo
    // the registration.
    notice->Download(WebServices::registrationUrl(user, m_email->text(), CCoBrandInfo::instance().coBrandId));
    accept();
}
