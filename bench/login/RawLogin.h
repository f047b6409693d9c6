#pragma once

// The baselines of bench_login: a login written as raw bytes on a plain
// socket, parsing nothing beyond what tells that a reply has arrived; and
// the bare groundwork of a stream, opened in the clear or through STARTTLS
// and the handshake, with no login.

#include <QString>

struct RawAccount {
    QString host;
    int port = 0;
    QString domain;
    QString user;
    QString password;
    QString resource;
};

struct RawTimes {
    double loginMs = -1; // connect to the initial presence sent, roster read
    double presencesMs = -1; // the initial presence sent to the presences received
};

// Logs in and, when presences > 0, waits until that many presence stanzas
// have arrived after the initial presence. False on any failure.
bool rawLogin(const RawAccount &account, int presences, RawTimes &times);
// Opens a stream and reads the server's stream header; no login. With tls
// it first asks for STARTTLS, makes the TLS handshake the way the client
// does (TLS 1.2 or later, the server's certificate checked against the
// system's authorities and those of TLM_CA_FILE) and opens the stream anew
// over it. False, with a line on standard error, on any failure.
bool rawStreamOpen(const RawAccount &account, bool tls);
// Called by rawLogin the moment the roster has been read.
extern void (*rawRosterRead)();
