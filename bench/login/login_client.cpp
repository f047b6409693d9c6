// bench_login_client host port domain user password resource presences
//
// The smallest program a login takes on the Jabber library alone: it logs in,
// prints the moment the roster is complete, waits until the given number of
// presences answering its initial presence have been processed, prints that
// moment and its own peak memory and CPU time, and ends.

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "Common/config/Endpoints.h"
#include "PresenceCounter.h"
#include "ProcessFigures.h"
#include "jabber/CProtocol.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 8) {
        std::fprintf(stderr, "usage: bench_login_client host port domain user password resource presences\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = QString::fromLocal8Bit(argv[2]).toInt();
    Endpoints::setOverride(Endpoints::Key::HomeDomain, QString::fromLocal8Bit(argv[3]));
    const int presences = QString::fromLocal8Bit(argv[7]).toInt();

    CProtocol protocol;
    bool rosterDone = false;
    auto finish = [&] {
        printMoment("presences");
        printProcessFigures();
        protocol.close(true);
        app.quit();
    };
    new PresenceCounter(protocol.io().root(), presences, finish);
    QObject::connect(&protocol, &CProtocol::statusUpdate, &app, [&] {
        if (rosterDone || !protocol.isLoggedIn())
            return;
        rosterDone = true;
        printMoment("roster");
        std::printf("contacts %d\n", int(protocol.roster().count()));
        if (presences <= 0)
            finish();
    });
    QObject::connect(&protocol, &CProtocol::error, &app, [&](JabError *e) {
        std::fprintf(stderr, "login failed: %d %s\n", e->kind, qPrintable(e->text));
        app.exit(1);
    });
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "timed out\n");
        app.exit(3);
    });
    // The raw baseline logs in the old way in the clear, and so does this
    // side on the legacy server; a server that offers STARTTLS gets it, and
    // SCRAM.
    JabSecurity consent;
    consent.allowUnencrypted = true;
    protocol.setSecurity(consent);
    protocol.setServer(host, port);
    protocol.setUser(
        QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]), QString::fromLocal8Bit(argv[6]));
    protocol.login(MSTATUS::Online, QString(), 0, false);
    return app.exec();
}
