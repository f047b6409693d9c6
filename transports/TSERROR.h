#pragma once

#include <QMetaType>

// The code a network session reports with its Error signal. 1 is unused.
enum TSERROR : int {
    TsErrorSocket = 0, // the socket failed, a malformed stream, or an MSN redirect without an address
    TsErrorLogin = 2, // login or protocol failure
    TsErrorSignOnRefused = 3, // OSCAR refused the sign-on
    TsErrorForeignPeer = 4, // an MSN conversation heard from someone other than its peer
    TsErrorContactListRefused = 5, // OSCAR refused a server-side contact-list change
    // The server signed the session off, and said why; the user is told.
    TsErrorSignedOnElsewhere = 6, // the account signed on from another place
    TsErrorServerShutdown = 7, // the server is going down for maintenance
    TsErrorSignedOffByServer = 8, // any other reason
};

Q_DECLARE_METATYPE(TSERROR)
