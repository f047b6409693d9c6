// bench_login_bare_tls host port domain [user password resource presences]
//
// The TLS baseline of bench_login_client: a bare Qt program that opens a
// stream, makes the same STARTTLS handshake as the client and reads the new
// stream's header, then prints its own peak memory and CPU time. It takes
// the other programs' arguments and needs only the first three.

#include <QCoreApplication>

#include <cstdio>

#include "ProcessFigures.h"
#include "RawLogin.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(
            stderr, "usage: bench_login_bare_tls host port domain [user password resource presences]\n");
        return 2;
    }
    RawAccount account;
    account.host = QString::fromLocal8Bit(argv[1]);
    account.port = QString::fromLocal8Bit(argv[2]).toInt();
    account.domain = QString::fromLocal8Bit(argv[3]);
    if (!rawTlsHandshake(account))
        return 1;
    printProcessFigures();
    return 0;
}
