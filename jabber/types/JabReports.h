#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "jabber/types/MStatus.h"

// The connection report of the Jabber account, as the status line, the
// title-bar light and the tray icon show it.
struct JabUpdate {
    // Steps of a running connection. A connection that is not active reports
    // NotConnectedStep, which lies outside them, so windows show it as
    // offline rather than as connecting.
    enum Step {
        ConnectingStep = 0,
        RequestingRosterStep = 2,
        AuthorizingStep = 3,
        UpdatingRosterStep = 4,
        AwaitingResponseStep = 5,
        ConnectedStep = 6,
        NotConnectedStep = -1,
    };

    QString text; // the translated status line
    int pending = 0; // requests waiting in the offline queue
    int step = NotConnectedStep;
};

// The server certificate that stopped a connection, as the user is shown it
// before choosing to cancel, connect once or always trust it.
struct CertificateInfo {
    QString host; // the name the certificate was checked against
    QStringList problems; // what is wrong, one translated sentence each
    QString subject; // whom it was issued to
    QString issuer;
    QDateTime validFrom;
    QDateTime validTo;
    // SHA-256 of the DER certificate: upper-case hex pairs joined by ':'.
    QString sha256;
    // The fingerprint the user chose to always trust for this server, when
    // the server now shows another certificate; empty otherwise.
    QString trustedBefore;

    bool isNull() const { return sha256.isEmpty(); }
};

// How one account's stream is protected. Secrets (a password, a digest, a
// plain login) never cross an unencrypted stream unless allowUnencrypted
// says the user agreed to it for that account.
struct JabSecurity {
    bool directTls = false; // TLS from the first byte (the separate-port habit, 5223)
    bool allowUnencrypted = false;
    // The server offered encryption before: a stream without it now is a
    // downgrade and is refused, consent or not.
    bool tlsSeen = false;
    // The fingerprint (CertificateInfo::sha256) the user chose to trust for
    // this account although the system does not; empty for none.
    QString trustedCertificate;
    // Accept this fingerprint for the next connection only ("Connect once").
    QString acceptOnce;
};

// Why a connection failed.
struct JabError {
    enum Kind {
        ConnectFailed = 0, // no connection, or the stream handshake failed
        LoginRefused = 1,
        RegisterFailed = 2,
        ConnectionLost = 3, // the server's reason or "Invalid data received from server", if any
    };

    JabError() = default;
    JabError(int kind, const QString &text, const CertificateInfo &certificate = CertificateInfo())
        : kind(kind)
        , text(text)
        , certificate(certificate)
    {
    }

    int kind = ConnectFailed;
    QString text;
    // Set when the server's certificate stopped the connection.
    CertificateInfo certificate;
};

// The user's own presence as chosen in the status menu.
struct JabStatus {
    MSTATUS status = MSTATUS::Online;
    QString text;
};

Q_DECLARE_METATYPE(JabUpdate)
Q_DECLARE_METATYPE(JabError)
Q_DECLARE_METATYPE(JabStatus)
