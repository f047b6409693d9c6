/*
 * Turns a server's address word into a host and a port, without checking the host itself.
 */
#include "transports/HostPort.h"

HostPort splitHostPort(const QString &text, quint16 defaultPort)
{
    HostPort address;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        address.host = text;
        address.port = defaultPort;
        return address;
    }
    address.host = text.left(colon);
    bool ok = false;
    // A failed parse, 0 or 65536 leaves the port at its initial 0; the host is kept all the same.
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (ok && number >= 1 && number <= 0xffff)
        address.port = quint16(number);
    return address;
}
