/*
 * Shows the session's state in the main window and asks the user for a password or a decision on a
 * certificate. State changes are dropped while there is no main window. The two questions are
 * answered as cancelled, without a box, once the controller is leaving.
 */
#include "core/ui/SessionStateWindows.h"

#include "core/ui/CBLayer.h"
#include "mainwindow/CMainWindow.h"
#include "skin/CertificatePrompt.h"
#include "skin/Dialogs.h"

void SessionStateWindows::showOnline(bool online)
{
    if (CMainWindow *main = m_controller.mainWindow())
        main->setOnline(online);
}

void SessionStateWindows::showOwnStatus(MSTATUS status)
{
    if (CMainWindow *main = m_controller.mainWindow())
        main->decorateButton(int(status));
}

void SessionStateWindows::showAvatar(const QByteArray &picture)
{
    if (CMainWindow *main = m_controller.mainWindow())
        main->OnAvatarChanged(picture);
}

void SessionStateWindows::showSearchStar(bool shown)
{
    CMainWindow *main = m_controller.mainWindow();
    if (!main)
        return;
    // starShown is a plain field, so setting it draws nothing; update() schedules the repaint.
    main->starShown = shown;
    main->update();
}

void SessionStateWindows::keepOnTop(bool onTop)
{
    if (CMainWindow *main = m_controller.mainWindow())
        main->setStaysOnTop(onTop);
}

bool SessionStateWindows::askPassword(const QString &caption, const QString &label, QString *typed)
{
    // On this early return *typed keeps its old content.
    if (m_controller.isLeaving())
        return false;
    // Stays false unless the box reports acceptance. *typed is overwritten even on a cancel, so
    // callers must go by the return value.
    bool ok = false;
    *typed = Dialogs::getText(m_controller.mainWindow(), caption, label, QLineEdit::Password, QString(), &ok);
    return ok;
}

SessionStateView::CertificateAnswer SessionStateWindows::askAboutCertificate(
    const CertificateInfo &certificate)
{
    if (m_controller.isLeaving())
        return CertificateAnswer::Cancel;
    // The leading :: is needed: without it the name would mean this member function, which hides
    // the free one.
    switch (::askAboutCertificate(m_controller.mainWindow(), certificate)) {
    case CertificateChoice::ConnectOnce:
        return CertificateAnswer::ConnectOnce;
    case CertificateChoice::AlwaysTrust:
        return CertificateAnswer::AlwaysTrust;
    // Leads to the return below, so a value outside the three choices also ends as Cancel and
    // never as consent.
    case CertificateChoice::Cancel:
        break;
    }
    return CertificateAnswer::Cancel;
}
