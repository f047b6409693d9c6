/*
 * Runs an update from question to result inside one modal call. askForUpdate() asks, queues the
 * download and enters exec(); progress callbacks then move the bar until the completed one ends
 * the loop through accept() or reject(). The downloading flag, set before the start and cleared on
 * completion or cancel, decides whether closing the window still has a transfer to stop.
 */
#include "widgets/CUpdateDialog.h"

#include "Common/StatusUtils.h"
#include "shell/web/CCoBrandInfo.h"
#include "skin/CSkinProgress.h"
#include "skin/Dialogs.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

CUpdateDialog::CUpdateDialog(QWidget *parent, const char *name, bool, WFlags)
    : CTopSkinWindow(
        "update_dlg", parent, name, false, WFlag::NoBorder | WFlag::SysMenu | WFlag::DestructiveClose)
    , m_progress(new CSkinProgress("progress", this))
{
    const QImage icon = loadSkinIcon(QStringLiteral("main"));
    if (!icon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    m_progress->setGeometry(25, 50, 176, 11);
    m_progress->setTotalSteps(100);
    OnSkinChanged();
    m_progress->OnSkinChanged();

    // Centred by halves rounded down, without the screen's own origin.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize area = screen->geometry().size();
        const QSize frame = frameGeometry().size();
        // Each half is rounded separately: a width of 1366 and a frame of 225 give 683 - 112 =
        // 571, not 570.
        move(area.width() / 2 - frame.width() / 2, area.height() / 2 - frame.height() / 2);
    }
}

int CUpdateDialog::askForUpdate()
{
    const int answer = Dialogs::message(this, Dialogs::Icon::Information, QStringLiteral("Software Update"),
        QStringLiteral("New version of this software is available on the server.\n"
                       "Would You like to download and install new version of the messenger?"),
        { QStringLiteral("&Yes"), QStringLiteral("&No") }, 0, 1);
    // The answer is the button's index, so "&Yes" must stay first in the list. This path never
    // enters exec().
    if (answer != 0)
        return 0;
    downloading = true;
    // Started from inside the dialog's own loop, so that even a download
    // that ends at once finds the dialog running.
    QTimer::singleShot(0, this,
        [this] { CCoBrandInfo::instance().DownloadUpdate(&CUpdateDialog::OnDownloadProgress, this); });
    // exec() deletes the window: nothing of it may be touched afterwards.
    return exec() == QDialog::Accepted ? 1 : 0;
}

void CUpdateDialog::OnDownloadProgress(HTTPDownloadInfo *info)
{
    auto *dialog = static_cast<CUpdateDialog *>(info->user);
    // An unknown or zero total leaves the bar alone and avoids dividing by zero. Multiplying first
    // keeps the integer percentage: 300 of 1200 gives 25.
    if (info->total > 0) {
        dialog->m_progress->setProgress(qBound(qint64(0), info->received * 100 / info->total, qint64(100)));
        dialog->m_progress->repaint();
    }
    if (!info->completed)
        return;
    // Cleared before the dialog ends, so the reject() below does not cancel a transfer that is
    // already over.
    dialog->downloading = false;
    // An empty download counts as a failure even when the total is zero as well.
    if (info->received > 0 && info->received == info->total) {
        dialog->accept();
        return;
    }
    Dialogs::critical(dialog, QStringLiteral("Error"), QStringLiteral("Error downloading data."));
    dialog->reject();
}

void CUpdateDialog::cancelDownload()
{
    if (!downloading)
        return;
    // Cleared before the call, so a repeated close or reject cancels only once.
    downloading = false;
    CCoBrandInfo::instance().CancelUpdate();
}

void CUpdateDialog::reject()
{
    cancelDownload();
    CTopSkinWindow::reject();
}

void CUpdateDialog::closeEvent(QCloseEvent *event)
{
    // This override does not go through reject(), so it has to cancel by itself.
    cancelDownload();
    event->accept();
}
