#pragma once

#include "jabber/types/JabReports.h"
#include "jabber/types/MStatus.h"

#include <QByteArray>
#include <QString>

// What the session's state shows in the windows and asks of the user: the
// main window's online light, status button, picture, search star and
// stay-on-top switch, the password asked again and the question about a
// certificate the system does not trust.
class SessionStateView
{
public:
    virtual ~SessionStateView() = default;

    enum class CertificateAnswer {
        Cancel,
        ConnectOnce,
        AlwaysTrust,
    };

    virtual void showOnline(bool online) = 0;
    virtual void showOwnStatus(MSTATUS status) = 0;
    virtual void showAvatar(const QByteArray &picture) = 0;
    // The star beside the search box: the user searched in the last day.
    virtual void showSearchStar(bool shown) = 0;
    virtual void keepOnTop(bool onTop) = 0;
    // The password typed into the box that asks for it again; false when
    // the user cancelled.
    virtual bool askPassword(const QString &caption, const QString &label, QString *typed) = 0;
    virtual CertificateAnswer askAboutCertificate(const CertificateInfo &certificate) = 0;
};
