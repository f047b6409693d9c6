#pragma once

#include "jabber/types/JabReports.h"

class QWidget;

enum class CertificateChoice { Cancel, ConnectOnce, AlwaysTrust };

// Asks the user about a server certificate that the system does not trust: a warning box
// (Dialogs::message) that says what is wrong, whom it was issued to and by, its validity and its
// SHA-256 fingerprint, with the buttons "Cancel", "Connect once" and
// "Always trust this certificate"; Cancel is the default and what Escape answers. When the
// certificate the user chose to always trust was replaced, the box says so first and shows that
// one's fingerprint beside the new one.
CertificateChoice askAboutCertificate(QWidget *parent, const CertificateInfo &info);
