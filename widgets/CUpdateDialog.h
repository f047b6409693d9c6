#pragma once

#include "skin/CTopSkinWindow.h"

class CSkinProgress;
struct HTTPDownloadInfo;

// "Software Update": asks whether to fetch a newer version and, when the
// user agrees, shows the download of the package with its progress. Escape
// or closing the window cancels the download (nothing is kept, no box); it
// ends accepted when the whole package arrived and rejected (after an error
// box) otherwise. The window deletes itself when it closes.
class CUpdateDialog : public CTopSkinWindow
{
    Q_OBJECT
public:
    // The modal flag and the window flags are not used: the window has its
    // own flags and always runs modally.
    explicit CUpdateDialog(
        QWidget *parent = nullptr, const char *name = nullptr, bool modal = false, WFlags f = 0);

    // Asks; on "&Yes" downloads and returns 1 when the package arrived whole,
    // otherwise 0. After a download the window is gone when this returns.
    [[nodiscard]] int askForUpdate();

    // The download's callback; its user is the dialog.
    static void OnDownloadProgress(HTTPDownloadInfo *info);

    CSkinProgress *progressBar() const { return m_progress; }
    bool isDownloading() const { return downloading; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cancelDownload();

    CSkinProgress *m_progress;
    bool downloading = false;
};
