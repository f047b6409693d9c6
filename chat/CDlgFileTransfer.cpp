#include "chat/CDlgFileTransfer.h"

#include "chat/FileDialogParts.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinProgress.h"
#include "skin/Dialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

CDlgFileTransfer::CDlgFileTransfer(QWidget *parent, SendFileQuery query)
    : CTopSkinWindow("file_snd", parent, "filetransfer", false,
        WFlag::Customize | WFlag::SysMenu | WFlag::NoBorder | WFlag::DestructiveClose)
    , m_query(std::move(query))
{
    FileDialogParts::caption(this, tr("Select File for Transfer:"), 65, 43, 210, 15);
    m_pPath = new QLineEdit(this);
    m_pPath->setGeometry(65, 60, 192, 22);
    m_pBrowse = new CSkinButton("button_browse", this);
    m_pBrowse->move(260, 62);
    FileDialogParts::caption(this, tr("Description:"), 65, 85, 210, 20);
    m_pDescription = new QPlainTextEdit(this);
    m_pDescription->setGeometry(65, 105, 213, 22);
    m_pDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pProgress = new CSkinProgress("progress", this);
    m_pProgress->setGeometry(65, 135, 215, 11);
    m_pStatus = new QLabel(this);
    m_pStatus->setGeometry(65, 135, 280, 20);
    m_pStatus->hide();
    m_pSend = new CSkinButton("button_send", this);
    m_pSend->move(80, 165);
    m_pCancel = new CSkinButton("button_cancel", this);
    m_pCancel->move(180, 165);

    connect(m_pBrowse, &QAbstractButton::clicked, this, &CDlgFileTransfer::OnBrowse);
    connect(m_pSend, &QAbstractButton::clicked, this, &CDlgFileTransfer::OnSend);
    connect(m_pCancel, &QAbstractButton::clicked, this, &CDlgFileTransfer::OnCancel);

    OnSkinChanged();
}

void CDlgFileTransfer::OnSend()
{
    const QString path = m_pPath->text();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        Dialogs::critical(this, tr("Error"), tr("Error! Unable to open the file."));
        return;
    }
    for (QWidget *input : { static_cast<QWidget *>(m_pPath), static_cast<QWidget *>(m_pDescription),
             static_cast<QWidget *>(m_pBrowse), static_cast<QWidget *>(m_pSend) })
        input->setEnabled(false);
    m_query.file = path;
    m_query.description = m_pDescription->toPlainText();
    emit aSendFile(m_query, this);
}

void CDlgFileTransfer::OnCancel()
{
    close();
}

void CDlgFileTransfer::OnBrowse()
{
    const QString path = Dialogs::getOpenFileName(
        this, tr("Choose file"), QDir::homePath(), FileDialogParts::allFilesFilter());
    if (!path.isEmpty())
        m_pPath->setText(path);
}

void CDlgFileTransfer::slotProgress(qint64 sent, qint64 total)
{
    m_pProgress->setProgress(sent, total);
    m_pStatus->setText(FileDialogParts::kbytesText(tr("Sent"), sent, total));
}

void CDlgFileTransfer::slotFinish()
{
    if (m_bClosed)
        return;
    Dialogs::information(this, tr("Success"), tr("File has been sent successful"));
    close();
}

void CDlgFileTransfer::closeEvent(QCloseEvent *event)
{
    if (!m_bClosed) {
        m_bClosed = true;
        emit aClose(this);
    }
    CTopSkinWindow::closeEvent(event);
}
