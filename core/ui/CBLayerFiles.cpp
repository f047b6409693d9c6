// File offers: the send and receive dialogs, offering a file on the built-in
// file server and telling the recipient, withdrawing a closed dialog's
// offers and announcing a finished download in the conversation.

#include "core/ui/CBLayer.h"

#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "chat/CDlgFileTransfer.h"
#include "chat/ChatDlg.h"
#include "core/CSession.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "mainwindow/CMainWindow.h"
#include "skin/Dialogs.h"
#include "skin/SafeRichText.h"

#include <QFileInfo>
#include <QUrl>

namespace
{

QString fileLink(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped();
}

} // namespace

void CBLayer::hand_OpenFileTransferDialog(SendFileQuery query)
{
    auto *dialog = new CDlgFileTransfer(nullptr, query);
    connect(dialog, &CDlgFileTransfer::aSendFile, this, &CBLayer::hand_OnSendFile);
    connect(dialog, &CDlgFileTransfer::aClose, this, &CBLayer::hand_OnCloseFileTransferDialog);
    dialog->show();
}

// Puts the file on the file server first and tells the recipient second, since the message needs
// the URL that the offer yields. Offline, or without a file server, nothing happens.
void CBLayer::hand_OnSendFile(SendFileQuery query, CDlgFileTransfer *dialog)
{
    if (!m_core.loggedIn() || !m_core.fileServer())
        return;
    // Until the address service answers, the peer reaches the client where
    // the server sees it come from.
    if (m_core.address().address().isEmpty()) {
        const QHostAddress local = m_core.session()->protocol.localAddress();
        // A null local address leaves the file server's address as it was.
        if (!local.isNull())
            m_core.fileServer()->setAddress(local.toString(), 0);
    }
    // The dialog's pointer marks the offer as its own; hand_OnCloseFileTransferDialog withdraws by
    // the same pointer.
    FileServerItem *offer = m_core.fileServer()->offerFile(query.file, query.description, query.to, dialog);
    if (!offer) {
        // A null offer does not say why, so the cause is looked up afterwards: a missing file gets
        // its own message, anything else the server's listen error.
        if (!QFileInfo::exists(query.file)) {
            Dialogs::critical(dialog, tr("Error"), tr("Error! Unable to open the file."));
        } else {
            Dialogs::warning(dialog, makeCaption(tr("Error")),
                SafeRichText::asRichText(
                    tr("The file cannot be offered: %1").arg(m_core.fileServer()->listenError())));
        }
        return;
    }
    query.url = offer->url();
    // The recipient needs the name; where the file lies here is no business
    // of the peer's.
    query.file = QFileInfo(query.file).fileName();
    auto *task = new CJTaskSendFile(m_core.session()->protocol.containerTask(), query);
    // Connected before go, so that even a task that ends at once is noticed.
    connect(task, &CJTask::finished, &m_core.services(), &CServiceRequests::slotJTDone);
    task->go();
}

void CBLayer::hand_OnCloseFileTransferDialog(CDlgFileTransfer *dialog)
{
    // The dialog can outlast the file server, hence the check.
    if (m_core.fileServer())
        m_core.fileServer()->removeOffers(dialog);
}

QString CBLayer::fileReceivedText(const QString &path)
{
    // The cut keeps the slash: "/home/u/a.txt" has its last one at 7, so the folder is the first 8
    // characters, "/home/u/". Without a slash the folder and its link are empty.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = cut < 0 ? QString() : path.left(cut + 1);
    // Both links go in through one arg call, which does not scan inserted text again, so a "%20"
    // in the first is not taken for a marker.
    return QStringLiteral(
        "File received successfully.<br><font size=1><br></font>Press <b><a href=\"%1\">here</a></b> "
        "to open the file or <b><a href=\"%2\">here</a></b> to open the download folder<br>")
        .arg(fileLink(path), fileLink(folder));
}

void CBLayer::hand_OnFileReceived(SendFileQuery query)
{
    if (!m_core.session())
        return;
    CMessage notice;
    notice.to = query.to;
    notice.from = query.from;
    notice.type = CMessage::Chat;
    notice.subject = QStringLiteral("nofrom");
    notice.time = Clock::currentDateTime();
    notice.text = fileReceivedText(query.file);

    // Only a window on screen takes the notice directly, with sound and, if the account logs,
    // history. A hidden window counts as none, and the notice goes to notifyEvent instead.
    ChatDlg *window = ChatDlg::find(notice.from);
    if (window && !window->isHidden()) {
        window->incomingMessage(notice);
        m_core.playSound(Options::global().chat2);
        if (m_core.session()->account.log)
            addHistory(notice);
        return;
    }
    notifyEvent(notice, true);
}
