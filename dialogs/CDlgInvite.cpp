/*
 * Sends an invitation through a web request and turns the reply into a message box. OnOk starts
 * the download, OnData gathers the first bytes in m_reply, and OnFinished judges them and closes
 * the dialog. The three share the reply buffer, so it is emptied before a request starts.
 */
#include "dialogs/CDlgInvite.h"

#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"
#include "skin/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgInvite::CDlgInvite(QWidget *parent, const QString &login)
    : QDialog(parent)
    , m_login(login)
{
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Invite a Friend"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    auto *row = new QHBoxLayout;
    auto *label = new QLabel(tr("Email address"), this);
    label->setFixedWidth(qMax(80, label->sizeHint().width()));
    row->addWidget(label);
    m_email = new QLineEdit(this);
    m_email->setMinimumWidth(160); // room for a whole address
    row->addWidget(m_email);
    column->addLayout(row);

    auto *buttons = new QHBoxLayout;
    m_invite = new QPushButton(tr("&Invite"), this);
    connect(m_invite, &QPushButton::clicked, this, &CDlgInvite::OnOk);
    buttons->addWidget(m_invite);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    // 200 x 70 unless the desktop's fonts need more room.
    setFixedSize(sizeHint().expandedTo(QSize(200, 70)));
}

CDlgInvite::~CDlgInvite() = default;

void CDlgInvite::OnOk()
{
    // Stays disabled, since the dialog closes once the answer is in; a second click can't restart
    // the request.
    m_invite->setEnabled(false);
    m_reply.clear();
    // Created and connected once, so that a further call of the slot doesn't connect the signals
    // twice.
    if (!m_download) {
        m_download = std::make_unique<CZelHTTPDownload>();
        m_download->setMaxSize(WebServices::ShortReplyMax);
        connect(m_download.get(), &CZelHTTPDownload::aData, this, &CDlgInvite::OnData);
        connect(m_download.get(), &CZelHTTPDownload::aFinished, this, &CDlgInvite::OnFinished);
    }
    m_download->Download(WebServices::inviteMailUrl(m_login, m_email->text()));
}

// The buffer can reach 127 bytes at most: with 63 held, one more chunk adds up to 64. Later chunks
// are dropped.
void CDlgInvite::OnData(const QByteArray &data)
{
    // The answer is a short word; more than that is no "OK".
    if (m_reply.size() < 64)
        m_reply += data.left(64);
}

void CDlgInvite::OnFinished()
{
    // A reply that ends in a zero byte must still match, so it is cut there before the comparison
    // with "OK".
    const qsizetype zero = m_reply.indexOf('\0');
    if (zero >= 0)
        m_reply.truncate(zero);
    if (m_reply == "OK" && !m_download->cutOff())
        Dialogs::information(this, tr("Success"), tr("User successul invited"));
    else
        Dialogs::critical(this, tr("Error"), tr("Unable to send email"));
    close(); // deleted later, after the download's signal has returned
}
