/*
 * Collects a path and a description in a skinned window with fixed positions and hands them out
 * with aSendFile. OnSend locks the inputs, so a dialog makes one offer; after that slotProgress
 * and slotFinish bring in the state of the transfer. Cancel and a finished transfer both go
 * through close() to closeEvent, where m_closed lets aClose out just once.
 */
#include "chat/CDlgFileTransfer.h"

#include "chat/FileDialogParts.h"
#include "skin/CSkinButton.h"
#include "skin/CSkinProgress.h"
#include "skin/Dialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

// The query is kept as it came. OnSend sets only its file and description, so whatever else it
// holds goes back out unchanged with aSendFile.
CDlgFileTransfer::CDlgFileTransfer(QWidget *parent, SendFileQuery query)
    : CTopSkinWindow("file_snd", parent, "filetransfer", false,
        WFlag::Customize | WFlag::SysMenu | WFlag::NoBorder | WFlag::DestructiveClose)
    , m_query(std::move(query))
{
    FileDialogParts::caption(this, tr("Select File for Transfer:"), 65, 43, 210, 15);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setGeometry(65, 60, 192, 22);
    m_browseButton = new CSkinButton("button_browse", this);
    m_browseButton->move(260, 62);
    FileDialogParts::caption(this, tr("Description:"), 65, 85, 210, 20);
    m_descriptionEdit = new QPlainTextEdit(this);
    m_descriptionEdit->setGeometry(65, 105, 213, 22);
    m_descriptionEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_progressBar = new CSkinProgress("progress", this);
    m_progressBar->setGeometry(65, 135, 215, 11);
    // The label and the progress bar share the corner 65, 135, and the label, created later, would
    // cover the bar if it were not hidden.
    m_statusLabel = new QLabel(this);
    m_statusLabel->setGeometry(65, 135, 280, 20);
    m_statusLabel->hide();
    m_sendButton = new CSkinButton("button_send", this);
    m_sendButton->move(80, 165);
    m_cancelButton = new CSkinButton("button_cancel", this);
    m_cancelButton->move(180, 165);

    // The keyboard road: path, description, send, cancel, and only then the
    // chooser, so that a Tab from the typed path reaches the description.
    // The description is a one-line field: Tab leaves it and Return sends,
    // as Return does in the path field.
    setTabOrder(m_pathEdit, m_descriptionEdit);
    setTabOrder(m_descriptionEdit, m_sendButton);
    setTabOrder(m_sendButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_browseButton);
    m_descriptionEdit->setTabChangesFocus(true);
    // Lets eventFilter see a Return before the editor turns it into a line break.
    m_descriptionEdit->installEventFilter(this);
    setDefaultButton(m_sendButton);
    m_pathEdit->setFocus();

    connect(m_browseButton, &QAbstractButton::clicked, this, &CDlgFileTransfer::OnBrowse);
    connect(m_sendButton, &QAbstractButton::clicked, this, &CDlgFileTransfer::OnSend);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &CDlgFileTransfer::OnCancel);

    OnSkinChanged();
}

bool CDlgFileTransfer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_descriptionEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter arrives with KeypadModifier set, so the test below masks that bit
        // out: Enter alone leaves no modifier and sends, Shift+Enter leaves Shift and goes on to
        // the editor.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift+Return still breaks the line; a plain one goes to the window,
        // which presses Send.
        if (enter && !(key->modifiers() & ~Qt::KeypadModifier)) {
            keyPressEvent(key);
            // Ends the event here, so the editor does not add a line as well.
            return true;
        }
    }
    return CTopSkinWindow::eventFilter(watched, event);
}

void CDlgFileTransfer::OnSend()
{
    const QString path = m_pathEdit->text();
    // A folder passes too, since exists() does not ask for a regular file. On failure the inputs
    // stay enabled and the path can be corrected.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        Dialogs::critical(this, tr("Error"), tr("Error! Unable to open the file."));
        return;
    }
    // Locked before the signal goes out, so Send cannot be pressed again for this offer. Cancel
    // stays enabled as the way out. The casts give the braced list one element type.
    for (QWidget *input : { static_cast<QWidget *>(m_pathEdit), static_cast<QWidget *>(m_descriptionEdit),
             static_cast<QWidget *>(m_browseButton), static_cast<QWidget *>(m_sendButton) })
        input->setEnabled(false);
    m_query.file = path;
    m_query.description = m_descriptionEdit->toPlainText();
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
    // A cancelled chooser returns an empty path, which must not wipe out what was typed.
    if (!path.isEmpty())
        m_pathEdit->setText(path);
}

void CDlgFileTransfer::slotProgress(qint64 sent, qint64 total)
{
    m_progressBar->setProgress(sent, total);
    m_statusLabel->setText(FileDialogParts::kbytesText(tr("Sent"), sent, total));
}

void CDlgFileTransfer::slotFinish()
{
    // A finish that comes after closing is dropped; otherwise the box would appear for a dialog
    // already gone from the screen.
    if (m_closed)
        return;
    // Hidden, the dialog's profile is ending: the box would stand alone on
    // the screen and hold the end until clicked.
    if (isVisible())
        Dialogs::information(this, tr("Success"), tr("File has been sent successful"));
    close();
}

void CDlgFileTransfer::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        // Set before the signal, so that a slot which closes the dialog again does not cause a
        // second aClose.
        m_closed = true;
        emit aClose(this);
    }
    CTopSkinWindow::closeEvent(event);
}
