/*
 * Runs one registration attempt as a modal dialog: start() sets up the protocol object and
 * launches it, and the answer comes back through accRegisterFinished() or hand_error(). These two,
 * cancel() and closeEvent() share stop(), whose m_finished flag lets only the first outcome be
 * reported. A certificate question leaves the flag false, so that the attempt can be repeated once
 * the user agrees.
 */
#include "shell/AccountRegisterDlg.h"

#include "jabber/CProtocol.h"
#include "shell/NoticeText.h"
#include "skin/CertificatePrompt.h"
#include "skin/Dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AccountRegisterDlg::AccountRegisterDlg(QWidget *parent)
    : QDialog(parent)
    , m_protocol(std::make_unique<CProtocol>())
{
    setModal(true);
    setWindowTitle(tr("Account Registration"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Registering account..."), this));
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->setFocus();
    connect(m_cancel, &QPushButton::clicked, this, &AccountRegisterDlg::cancel);
    row->addWidget(m_cancel);
    column->addLayout(row);

    m_protocol->setLocalRoster(false);
    connect(
        m_protocol.get(), &CProtocol::accRegisterFinished, this, &AccountRegisterDlg::accRegisterFinished);
    connect(m_protocol.get(), &CProtocol::error, this, &AccountRegisterDlg::hand_error);
}

AccountRegisterDlg::~AccountRegisterDlg()
{
    // Covers exits that skip stop(), such as Escape, which QDialog turns straight into reject().
    m_protocol->close(false);
}

bool AccountRegisterDlg::run(
    QWidget *parent, const QString &host, int port, const QString &user, const QString &password)
{
    AccountRegisterDlg dialog(parent);
    dialog.start(host, port, user, password);
    return dialog.exec() == QDialog::Accepted;
}

void AccountRegisterDlg::start(const QString &host, int port, const QString &user, const QString &password)
{
    m_finished = false;
    m_protocol->setServer(host, port);
    m_protocol->setUser(user, password, QString());
    // A new account: nothing is sent unencrypted (there is no consent yet).
    m_protocol->setSecurity(JabSecurity());
    m_protocol->registerAccount();
}

bool AccountRegisterDlg::stop()
{
    m_protocol->close(false);
    if (m_finished)
        return false;
    m_finished = true;
    return true;
}

void AccountRegisterDlg::accRegisterFinished(bool ok, const QString &reason)
{
    // The outcome is taken before a message box opens: the box runs its own event loop, and a
    // signal arriving there must not be reported a second time.
    if (!stop())
        return;
    if (ok) {
        Dialogs::information(this, tr("Success"), tr("The account was registered successfully."));
        accept();
        return;
    }
    Dialogs::critical(this, tr("Error"),
        noticeText(tr("There was an error registering the account.\nReason: %1").arg(reason)));
    reject();
}

void AccountRegisterDlg::hand_error(JabError *error)
{
    // A null error is still reported, with an empty reason.
    const QString text = error ? error->text : QString();
    if (error && !error->certificate.isNull() && !m_finished) {
        // A server the system does not vouch for: the user may still go on
        // with this one registration, never silently.
        m_protocol->close(false);
        const CertificateInfo certificate = error->certificate;
        if (askAboutCertificate(this, certificate) != CertificateChoice::Cancel) {
            // Changing a copy of the current settings keeps the others as start() left them.
            // Server and user are not set again, and m_finished is still false, so the second
            // attempt's result is handled like the first's.
            JabSecurity security = m_protocol->security();
            security.acceptOnce = certificate.sha256;
            m_protocol->setSecurity(security);
            m_protocol->registerAccount();
            return;
        }
        stop();
        reject();
        return;
    }
    if (!stop())
        return;
    Dialogs::critical(this, tr("Error"),
        noticeText(tr("There was an error communicating with server.\nReason: %1").arg(text)));
    reject();
}

void AccountRegisterDlg::cancel()
{
    stop();
    reject();
}

void AccountRegisterDlg::closeEvent(QCloseEvent *event)
{
    stop();
    // The base class rejects a visible dialog here, so run() returns false.
    QDialog::closeEvent(event);
}
