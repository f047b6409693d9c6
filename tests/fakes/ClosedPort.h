#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A port on 127.0.0.1 that was free a moment ago and has nobody listening:
// connecting to it is refused.
inline quint16 closedLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
