#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port on 127.0.0.1 that was free a moment ago and has nobody listening:
// connecting to it is refused.
inline quint16 closedLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A port on 127.0.0.1 that stays closed for the whole test program, for an
// address the program keeps (the web services'): a port from
// closedLocalPort() can be handed to a server the test starts later, since
// the system hands freed ports out again, and whatever the program sends
// there then reaches that server. This one is bound and never listened on:
// connecting is refused, and no other socket gets the port.
inline quint16 reservedClosedPort()
{
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return quint16(0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            ::close(fd);
            return quint16(0);
        }
        // The socket stays open, and the port taken, until the program ends.
        return quint16(ntohs(address.sin_port));
    }();
    return port;
}
