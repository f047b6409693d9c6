#pragma once

#include <QMetaType>
#include <QString>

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

// Why a connection failed.
struct JabError {
    enum Kind {
        ConnectFailed = 0, // no connection, or the stream handshake failed
        LoginRefused = 1,
        RegisterFailed = 2,
        ConnectionLost = 3, // the server's reason or "Invalid data received from server", if any
    };

    int kind = ConnectFailed;
    QString text;
};

// The user's own presence as chosen in the status menu.
struct JabStatus {
    MSTATUS status = MSTATUS::Online;
    QString text;
};

Q_DECLARE_METATYPE(JabUpdate)
Q_DECLARE_METATYPE(JabError)
Q_DECLARE_METATYPE(JabStatus)
