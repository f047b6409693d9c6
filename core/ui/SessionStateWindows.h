#pragma once

#include "core/SessionStateView.h"

class CBLayer;

// The session's state in the main window and the boxes that ask for a
// password or about a certificate.
class SessionStateWindows : public SessionStateView
{
public:
    explicit SessionStateWindows(CBLayer &controller)
        : m_controller(controller)
    {
    }

    void showOnline(bool online) override;
    void showOwnStatus(MSTATUS status) override;
    void showAvatar(const QByteArray &picture) override;
    void showSearchStar(bool shown) override;
    void keepOnTop(bool onTop) override;
    bool askPassword(const QString &caption, const QString &label, QString *typed) override;
    CertificateAnswer askAboutCertificate(const CertificateInfo &certificate) override;

private:
    CBLayer &m_controller;
};
