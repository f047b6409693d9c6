#pragma once

#include <QSslConfiguration>

// What every encrypted connection of the client trusts: TLS 1.2 or later,
// the peer's certificate checked against the system's authorities and those
// of the file the set-up names (a private test or company authority).
QSslConfiguration verifyingTlsConfiguration();
