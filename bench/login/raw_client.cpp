// bench_login_raw host port domain user password resource presences
//
// The baseline of bench_login_client as a program of its own: the same
// login as raw bytes on a plain socket, printing the same moments and
// figures.

#include <QCoreApplication>

#include <cstdio>

#include "ProcessFigures.h"
#include "RawLogin.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 8) {
        std::fprintf(stderr, "usage: bench_login_raw host port domain user password resource presences\n");
        return 2;
    }
    RawAccount account;
    account.host = QString::fromLocal8Bit(argv[1]);
    account.port = QString::fromLocal8Bit(argv[2]).toInt();
    account.domain = QString::fromLocal8Bit(argv[3]);
    account.user = QString::fromLocal8Bit(argv[4]);
    account.password = QString::fromLocal8Bit(argv[5]);
    account.resource = QString::fromLocal8Bit(argv[6]);
    rawRosterRead = [] { printMoment("roster"); };
    RawTimes times;
    if (!rawLogin(account, QString::fromLocal8Bit(argv[7]).toInt(), times)) {
        std::fprintf(stderr, "raw login failed\n");
        return 1;
    }
    printMoment("presences");
    printProcessFigures();
    return 0;
}
