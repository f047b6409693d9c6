/*
 * Moves file offers in both directions. An offer of the user's is registered with the file server,
 * gets its URL there and leaves as a send task; the dialog pointer ties the two together, so
 * closing the dialog withdraws the offer. An incoming offer passes the block test, joins m_waiting
 * and gets a dialog from openReady() once the limits allow. The destruction of a receive dialog
 * starts the next pass over the queue.
 */
#include "core/COfferQueue.h"

#include "Common/SafeRichText.h"
#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "core/CControllerCore.h"
#include "core/CSession.h"
#include "core/ControllerView.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/OfferQueueView.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "jabber/types/Jid.h"

#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include <memory>

namespace
{

// The result goes into an href attribute, so it is escaped twice: a blank becomes "%20" for the
// URL, then "&" becomes "&amp;" for the HTML.
QString fileLink(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped();
}

} // namespace

COfferQueue::COfferQueue(CControllerCore *core)
    : m_core(core)
{
}

// The new offer is queued whatever the result. With 100 waiting, the 101st goes in at the end, the
// first comes out and the call returns false.
bool COfferQueue::add(const SendFileQuery &query, SendFileQuery *dropped)
{
    m_waiting.append(query);
    if (m_waiting.size() <= MaxWaiting)
        return true;
    const SendFileQuery oldest = m_waiting.takeFirst();
    if (dropped)
        *dropped = oldest;
    return false;
}

void COfferQueue::openReady(const OpenDialog &open)
{
    // Destroyed dialogs leave null pointers behind. They must go first, or they would still count
    // against both limits.
    m_dialogs.removeIf([](const QPair<QPointer<QObject>, QString> &dialog) { return !dialog.first; });
    QHash<QString, int> perSender;
    for (const auto &dialog : std::as_const(m_dialogs))
        ++perSender[dialog.second];
    // A sender at the limit is skipped, not waited for: with three dialogs of A open and A, A, B
    // waiting, i passes both of A's offers and B's opens. After takeAt() the next offer has moved
    // to i, so i stays.
    for (int i = 0; i < m_waiting.size() && m_dialogs.size() < MaxDialogs;) {
        const QString sender = Jid(m_waiting.at(i).from).bareLower();
        if (perSender.value(sender) >= MaxDialogsPerSender) {
            ++i;
            continue;
        }
        ++perSender[sender];
        const SendFileQuery query = m_waiting.takeAt(i);
        if (QObject *dialog = open(query))
            m_dialogs.append({ dialog, sender });
    }
}

// Closed dialogs stay in the list as null pointers until the next openReady(), so the size of the
// list may be too high.
int COfferQueue::openDialogs() const
{
    int count = 0;
    for (const auto &dialog : m_dialogs)
        count += dialog.first ? 1 : 0;
    return count;
}

void COfferQueue::hand_OpenFileTransferDialog(SendFileQuery query)
{
    m_view->openSendDialog(query);
}

void COfferQueue::hand_OnSendFile(SendFileQuery query, QObject *dialog)
{
    FileServer *server = m_core->fileServer();
    if (!m_core->loggedIn() || !server)
        return;
    // Until the address service answers, the peer reaches the client where
    // the server sees it come from.
    if (m_core->address().address().isEmpty()) {
        const QHostAddress local = m_core->session()->protocol.localAddress();
        if (!local.isNull())
            server->setAddress(local.toString(), 0);
    }
    // The dialog is the key under which hand_OnCloseFileTransferDialog() later removes the offer.
    FileServerItem *offer = server->offerFile(query.file, query.description, query.to, dialog);
    if (!offer) {
        if (!QFileInfo::exists(query.file)) {
            m_view->tellOverDialog(
                dialog, ControllerView::Box::Critical, tr("Error"), tr("Error! Unable to open the file."));
        } else {
            m_view->tellOverDialog(dialog, ControllerView::Box::Warning, makeCaption(tr("Error")),
                SafeRichText::asRichText(tr("The file cannot be offered: %1").arg(server->listenError())));
        }
        return;
    }
    // The URL exists only once the server has taken the offer, and both fields must be set before
    // the task is built from the query.
    query.url = offer->url();
    // The recipient needs the name; where the file lies here is no business
    // of the peer's.
    query.file = QFileInfo(query.file).fileName();
    auto *task = new CJTaskSendFile(m_core->session()->protocol.containerTask(), query);
    connect(task, &CJTask::finished, task, &QObject::deleteLater);
    task->go();
}

void COfferQueue::hand_OnCloseFileTransferDialog(QObject *dialog)
{
    if (m_core->fileServer())
        m_core->fileServer()->removeOffers(dialog);
}

// The folder keeps its final slash: "/home/ann/x.zip" is cut at 9 and gives "/home/ann/". Both
// links go through one arg() call, so a "%20" in the first is not taken for a placeholder.
QString COfferQueue::fileReceivedText(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = cut < 0 ? QString() : path.left(cut + 1);
    return QStringLiteral(
        "File received successfully.<br><font size=1><br></font>Press <b><a href=\"%1\">here</a></b> "
        "to open the file or <b><a href=\"%2\">here</a></b> to open the download folder<br>")
        .arg(fileLink(path), fileLink(folder));
}

void COfferQueue::hand_OnFileReceived(SendFileQuery query)
{
    if (!m_core->session())
        return;
    CMessage notice;
    notice.to = query.to;
    notice.from = query.from;
    notice.type = CMessage::Chat;
    notice.subject = QStringLiteral("nofrom");
    notice.time = Clock::currentDateTime();
    notice.text = fileReceivedText(query.file);

    // Either the open chat shows the notice, and sound and history are done here, or notifyEvent()
    // does it all; doing both would announce the file twice.
    if (m_view->showInOpenChat(notice)) {
        m_core->playSound(Options::global().chat2);
        if (m_core->session()->account.log)
            m_core->router().addHistory(notice);
        return;
    }
    m_core->router().notifyEvent(notice, true);
}

// Takes ownership of the query, which is freed on each way out. Blocked senders are turned away
// before add(), so they cannot push out offers that wait.
void COfferQueue::hand_IncomingFile(SendFileQuery *query)
{
    const std::unique_ptr<SendFileQuery> owned(query);
    if (!query || m_core->router().isBlocked(query->from))
        return;
    SendFileQuery dropped;
    if (!add(*query, &dropped)) {
        debugLog(DebugBLayer,
            QStringLiteral("[CBLayer: too many file offers waiting: dropped one from %1]\n")
                .arg(dropped.from));
    }
    openWaitingOffers();
}

void COfferQueue::openWaitingOffers()
{
    openReady([this](const SendFileQuery &query) { return openOfferDialog(query); });
}

// The connection is queued so that the next dialog is made from the event loop, not in the middle
// of the old one's destruction.
QObject *COfferQueue::openOfferDialog(const SendFileQuery &query)
{
    QObject *dialog = m_view->openReceiveDialog(query);
    // The next waiting offer opens once this dialog has gone.
    if (dialog)
        connect(dialog, &QObject::destroyed, this, &COfferQueue::openWaitingOffers, Qt::QueuedConnection);
    return dialog;
}
