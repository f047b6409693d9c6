// bench_login_bare host port domain user password resource presences clear|tls
//
// The memory baseline of bench_login_client: a bare Qt program that opens a
// stream and reads the server's stream header, in the clear or after the
// same STARTTLS handshake as the client's, and logs in to nothing; then it
// prints its own peak memory and CPU time. It takes the other programs'
// arguments (and uses only the first three) and then the kind of stream.

#include <QCoreApplication>

#include <cstdio>

#include "ProcessFigures.h"
#include "RawLogin.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray kind = argc > 8 ? QByteArray(argv[8]) : QByteArray();
    if (kind != "clear" && kind != "tls") {
        std::fprintf(
            stderr, "usage: bench_login_bare host port domain user password resource presences clear|tls\n");
        return 2;
    }
    RawAccount account;
    account.host = QString::fromLocal8Bit(argv[1]);
    account.port = QString::fromLocal8Bit(argv[2]).toInt();
    account.domain = QString::fromLocal8Bit(argv[3]);
    if (!rawStreamOpen(account, kind == "tls"))
        return 1;
    printProcessFigures();
    return 0;
}
