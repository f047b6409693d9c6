/*
 * Sends one web request from a small form and judges the reply as a whole: OnRetr() locks the form
 * and starts the download, its data signals append to m_reply, and OnFinish() compares the
 * collected bytes and closes the dialog. The download belongs to the dialog and is destroyed with
 * it.
 */
#include "shell/CDlgRetrPwd.h"

#include "shell/web/CCoBrandInfo.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"
#include "skin/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgRetrPwd::CDlgRetrPwd(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Retrieve Password"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);

    QList<QLabel *> labels;
    const auto row = [&](const QString &caption) {
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(caption, this);
        labels << label;
        line->addWidget(label);
        auto *edit = new QLineEdit(this);
        line->addWidget(edit);
        column->addLayout(line);
        return edit;
    };
    m_login = row(QStringLiteral("Login"));
    m_email = row(QStringLiteral("Email address"));
    // One label column of 80 pixels, wider when a caption needs it.
    int labelWidth = 80;
    // The widest caption has to be known before any width is set, hence two passes. Captions
    // needing 60 and 95 pixels both get 95; with 60 and 70 both get 80.
    for (const QLabel *label : std::as_const(labels))
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QLabel *label : std::as_const(labels))
        label->setFixedWidth(labelWidth);

    auto *buttons = new QHBoxLayout;
    m_retrieve = new QPushButton(QStringLiteral("&Retrieve"), this);
    connect(m_retrieve, &QPushButton::clicked, this, &CDlgRetrPwd::OnRetr);
    buttons->addWidget(m_retrieve);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    // 200 x 70 unless the desktop's fonts need more room.
    setFixedSize(sizeHint().expandedTo(QSize(200, 70)));
}

// Defined here because destroying the unique_ptr needs the complete download class, which the
// header only declares.
CDlgRetrPwd::~CDlgRetrPwd() = default;

void CDlgRetrPwd::OnRetr()
{
    // The form is locked for good, since OnFinish() closes the dialog whatever the answer; this
    // keeps it to one request.
    m_retrieve->setEnabled(false);
    m_login->setEnabled(false);
    m_email->setEnabled(false);
    m_reply.clear();
    m_download = std::make_unique<CZelHTTPDownload>();
    m_download->setMaxSize(WebServices::ShortReplyMax);
    connect(m_download.get(), &CZelHTTPDownload::aData, this,
        [this](const QByteArray &data) { m_reply += data; });
    connect(m_download.get(), &CZelHTTPDownload::aFinished, this, &CDlgRetrPwd::OnFinish);
    m_download->Download(
        WebServices::passwordMailUrl(CCoBrandInfo::instance().coBrandId, m_login->text(), m_email->text()));
}

void CDlgRetrPwd::OnFinish()
{
    // The reply must be exactly these two bytes: "OK" followed by a line break counts as a
    // failure, as does a reply marked as cut off. Do not reset m_download in this slot, because it
    // is the object still sending the signal.
    if (m_reply == "OK" && !m_download->cutOff())
        Dialogs::information(
            this, QStringLiteral("Information"), QStringLiteral("Please check your email for the password"));
    else
        Dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("Unable connect to server"));
    close();
}
