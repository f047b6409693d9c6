/*
 * Drives a FileServer through real loopback sockets and checks the URLs it hands out, what it logs
 * and when it closes a connection. A typical test captures the log, offers a file for an
 * OfferOwner, which opens the listener, connects clients to server.port() and then waits on the
 * log, the owner's progress or liveTransfers(). Limits and timeouts are tightened before the
 * clients come, so that a close can be forced quickly. The last tests check the name coding and
 * file types through static functions, without a server. The tests share one temporary folder, and
 * init() clears the endpoint overrides between them.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/FileTransfer.h"
#include "tests/core/tst_fileserver_fixture.h"
#include "tests/fakes/ClosedPort.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// Addresses of this machine on the loopback device, for as long as the
// object lives, so clients can bind them. Only the super-user may add them.
class LocalAddresses
{
public:
    LocalAddresses() = default;
    // A copy would remove the same addresses a second time when it is destroyed.
    LocalAddresses(const LocalAddresses &) = delete;
    LocalAddresses &operator=(const LocalAddresses &) = delete;
    // After an add() that failed or never ran the list is empty, and run() then returns without
    // starting a process.
    ~LocalAddresses() { run(QStringLiteral("del"), m_added); }
    // False means that the caller should skip, not fail: it is the normal answer for an ordinary
    // user. The addresses are remembered only once the whole batch went through, and the
    // destructor removes just those remembered.
    bool add(const QStringList &addresses)
    {
        if (geteuid() != 0 || !run(QStringLiteral("add"), addresses))
            return false;
        m_added = addresses;
        return true;
    }

private:
    static bool run(const QString &verb, const QStringList &addresses)
    {
        if (addresses.isEmpty())
            return true;
        // Given folders, findExecutable() looks only in them and not in PATH, which for many users
        // lacks the sbin folders.
        const QString ip = QStandardPaths::findExecutable("ip", { "/usr/sbin", "/sbin" });
        if (ip.isEmpty())
            return false;
        QProcess batch;
        // With "-batch -" one process reads its commands from standard input, so the 65 addresses
        // of the IPv6 flood need one start instead of 65.
        batch.start(ip, { "-6", "-batch", "-" });
        // For example "addr add fd48:4848:4848:4848::1/128 dev lo nodad". The /128 covers that one
        // address, and nodad skips the duplicate address check, so a client can bind it at once.
        for (const QString &address : addresses)
            batch.write(QStringLiteral("addr %1 %2/128 dev lo nodad\n").arg(verb, address).toLatin1());
        // The end of input is what lets the tool finish; without it the wait below would run into
        // its ten seconds.
        batch.closeWriteChannel();
        // A crash and a non-zero exit code are told apart by Qt, so both are asked; either one, or
        // running out of time, counts as failure.
        return batch.waitForFinished(10000) && batch.exitStatus() == QProcess::NormalExit
            && batch.exitCode() == 0;
    }

    QStringList m_added;
};

} // namespace

// The server itself: offers and their URLs, the listener, transfer
// bookkeeping and the name codings.
class TestFileServer : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. Without the reset, the occupied port that
    // one test forces through an override would reach the tests after it.
    void init()
    {
        Endpoints::clearOverrides();
        QVERIFY(m_dir.isValid());
    }

    void offersGetFreshKeysAndTheirUrls()
    {
        FileServerLogCapture log;
        FileServer server;
        const QString file = writeFile(m_dir.filePath("a.txt"), "hello");
        OfferOwner owner;
        FileServerItem *first = server.offerFile(file, "desc", "bob@example.com", &owner);
        // The port is known only from here on, as the first offer is what opens the listener.
        QVERIFY(server.port() != 0);
        FileServerItem *second = server.offerFile(file, "desc", "bob@example.com", &owner);
        QVERIFY(first && second);
        const QRegularExpression keyForm("^[0-9a-f]{16}$");
        QVERIFY2(keyForm.match(first->key()).hasMatch(), qPrintable(first->key()));
        // The same file, text and recipient offered twice are two offers with a key each, so one
        // can be withdrawn while the other stays.
        QVERIFY(first->key() != second->key());
        QCOMPARE(first->url(),
            QStringLiteral("http://127.0.0.1:%1/%2/a.txt").arg(server.port()).arg(first->key()));
        QCOMPARE(first->recipient(), "bob@example.com");
        QCOMPARE(first->description(), "desc");
        QCOMPARE(first->owner(), &owner);
        QCOMPARE(server.findOffer(first->key()), first);
        // The added "x" keeps the probe from matching even when the key holds digits only and
        // toUpper() changes nothing.
        QCOMPARE(server.findOffer(first->key().toUpper() + "x"), nullptr);

        // A folder written with a final slash is the folder; its URL ends with "/".
        QDir(m_dir.path()).mkpath("pub");
        FileServerItem *folder = server.offerFile(m_dir.filePath("pub") + "/", {}, {}, &owner);
        QVERIFY(folder);
        QVERIFY(folder->isFolder());
        QCOMPARE(folder->fileInfo().absoluteFilePath(), m_dir.filePath("pub"));
        QVERIFY(folder->url().endsWith("/" + folder->key() + "/pub/"));

        // A relative path is taken from the current folder.
        const QString before = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        FileServerItem *relative = server.offerFile("a.txt", {}, {}, &owner);
        // The current folder belongs to the whole process, so it is put back before the checks,
        // which leave the function when they fail.
        QDir::setCurrent(before);
        QVERIFY(relative);
        QCOMPARE(relative->fileInfo().absoluteFilePath(), file);

        QCOMPARE(server.offerFile(m_dir.filePath("missing.txt"), {}, {}, &owner), nullptr);

        // A new host reaches new URLs only; a port of 0 keeps the listener.
        const quint16 port = server.port();
        server.setAddress("203.0.113.7", 0);
        QCOMPARE(server.port(), port);
        FileServerItem *later = server.offerFile(file, {}, {}, &owner);
        QVERIFY(later->url().startsWith(QStringLiteral("http://203.0.113.7:%1/").arg(port)));
        QVERIFY(first->url().startsWith("http://127.0.0.1:"));
    }

    // Nothing listens before the first offer and after the last one; a
    // download that runs goes on without the listener.
    void listensOnlyWhileAnOfferIsOpen()
    {
        FileServerLogCapture log;
        FileServer server;
        QVERIFY(!server.isListening());
        QCOMPARE(server.port(), quint16(0));
        const QString file = writeFile(m_dir.filePath("a.txt"), QByteArray(4 << 20, 'a'));
        OfferOwner a;
        OfferOwner b;
        // An offer of a missing file gives null and must not open the listener on its way.
        QCOMPARE(server.offerFile(m_dir.filePath("missing.txt"), {}, {}, &a), nullptr);
        QVERIFY(!server.isListening());
        const FileServerItem *offer = server.offerFile(file, {}, {}, &a);
        QVERIFY(offer);
        // Copied, because the offer is withdrawn below while the key is still needed for the
        // request.
        const QString key = offer->key();
        QVERIFY(server.isListening());
        const quint16 port = server.port();
        QVERIFY(server.offerFile(file, {}, {}, &b));

        RawClient reader(port);
        QVERIFY(reader.connected());
        // The socket now holds one byte at most, so the system's buffers fill up and the server
        // has to wait with the rest. That keeps the download running while the offers are removed;
        // a size of 0 later lifts the limit.
        reader.socket.setReadBufferSize(1);
        reader.send("GET /" + key.toLatin1() + "/a.txt\n");
        QTRY_VERIFY(!a.progress.isEmpty());
        // The offer goes while its own download runs. The listener stays for b's offer, and closes
        // when that one goes too.
        server.removeOffers(&a);
        QVERIFY(server.isListening());
        server.removeOffers(&b);
        QVERIFY(!server.isListening());
        QVERIFY(log.has("file server: no offer open, not listening\n"));
        RawClient refused(port);
        QVERIFY(!refused.connected());
        reader.socket.setReadBufferSize(0);
        QVERIFY(reader.waitClosed());
        // The body starts two characters after the blank line is found: with "\n\n" at 100 and
        // 4194406 bytes in all, 4194406 - 100 - 2 gives the 4194304 of the file.
        QCOMPARE(reader.received.size() - reader.received.indexOf("\n\n") - 2, 4 << 20);
        // The owner still hears of the end, although its offer was withdrawn in the middle of the
        // download.
        QCOMPARE(a.finished, 1);
    }

    void removeOffersTakesOnlyThatOwnersOffers()
    {
        FileServerLogCapture log;
        FileServer server;
        const QString file = writeFile(m_dir.filePath("a.txt"), "hello");
        OfferOwner a;
        OfferOwner b;
        // The two owners' offers are interleaved, so the removal has to step over b's and still
        // reach a's second one. Only the keys are kept, as the items do not outlast it.
        const QString a1 = server.offerFile(file, {}, {}, &a)->key();
        const QString b1 = server.offerFile(file, {}, {}, &b)->key();
        const QString a2 = server.offerFile(file, {}, {}, &a)->key();
        server.removeOffers(&a);
        QCOMPARE(server.findOffer(a1), nullptr);
        QCOMPARE(server.findOffer(a2), nullptr);
        QVERIFY(server.findOffer(b1));
    }

    void aTakenPortIsReportedAndNoOfferIsHandedOut()
    {
        QTcpServer blocker;
        // Port 0 lets the system pick a free port, which this socket then holds until the test
        // ends.
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        const QString taken = QString::number(blocker.serverPort());
        // Set before the server is built, so that its first attempt to listen goes to the occupied
        // port.
        Endpoints::setOverride(Endpoints::Key::FileServerPort, taken);
        const QString file = writeFile(m_dir.filePath("a.txt"), "hello");
        OfferOwner owner;

        FileServerLogCapture log;
        FileServer server;
        QVERIFY(!server.isListening());
        QCOMPARE(server.offerFile(file, {}, {}, &owner), nullptr);
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(!server.listenError().isEmpty());
        QVERIFY2(
            log.has("cannot listen on port " + taken + ": " + server.listenError()), qPrintable(log.all));
        QString reason;
        // Asking again while the port is still taken fails with the same text as the refused
        // offer.
        QVERIFY(!server.listen(&reason));
        QCOMPARE(reason, server.listenError());

        // Another port serves the next offer; back to the taken one leaves
        // nothing listening.
        const quint16 freePort = closedLocalPort();
        // Nothing listens at this point, so the new port only takes effect with the next offer.
        server.setAddress("198.51.100.1", freePort);
        QVERIFY(server.offerFile(file, {}, {}, &owner));
        QVERIFY(server.isListening());
        QCOMPARE(server.port(), freePort);
        QVERIFY(server.listenError().isEmpty());
        // With an offer open the listener moves at once. When the new port fails, the server does
        // not fall back to the one it held before, and further offers are refused.
        server.setAddress("198.51.100.1", taken.toInt());
        QVERIFY(!server.isListening());
        QVERIFY(!server.listenError().isEmpty());
        QCOMPARE(server.offerFile(file, {}, {}, &owner), nullptr);
    }

    void transfersAreNumberedAndForgottenOnce()
    {
        FileServerLogCapture log;
        FileServer server;
        OfferOwner owner;
        QVERIFY(server.offerFile(writeFile(m_dir.filePath("a.txt"), "a"), {}, {}, &owner));
        for (int i = 0; i < 2; ++i) {
            RawClient client(server.port());
            QVERIFY(client.connected());
            // The transfer has its number from the moment of the connection, before any request is
            // sent.
            QTRY_VERIFY(server.findTransfer(i));
            // No offer answers this request, so the server ends the connection. The second round
            // then has to get number 1: a number is not used again once its transfer is gone.
            client.send("POST / HTTP/1.0\r\n\r\n");
            QVERIFY(client.waitClosed());
            QCOMPARE(server.findTransfer(i), nullptr);
        }
        QCOMPARE(log.count("0000: new transfer: ip=[127.0.0.1]\n"), 1);
        QCOMPARE(log.count("0001: new transfer: ip=[127.0.0.1]\n"), 1);
        QCOMPARE(log.count("0000: transfer object discarded.\n"), 1);
        QCOMPARE(log.count("0001: transfer object discarded.\n"), 1);
        // Number 0 is already forgotten, so a second call must leave the log as it was.
        server.transferDiscarded(0);
        QCOMPARE(log.count("0000: transfer object discarded.\n"), 1);
    }

    void destroyingTheServerClosesARunningDownload()
    {
        // 256 MiB by its length, but sparse, so it needs hardly any disk space.
        const QString big = sparseFile(m_dir.filePath("big.bin"), 256LL * 1024 * 1024);
        QVERIFY(!big.isEmpty());
        FileServerLogCapture log;
        OfferOwner owner;
        // Held by pointer so that the test can destroy the server in the middle of a download.
        auto server = std::make_unique<FileServer>();
        const FileServerItem *offer = server->offerFile(big, {}, {}, &owner);
        const quint16 port = server->port();
        RawClient client(port);
        QVERIFY(client.connected());
        client.send("GET /" + offer->key().toLatin1() + "/big.bin\n");
        // Read nothing more, so the download cannot run to its end.
        client.socket.setReadBufferSize(1);
        QTRY_VERIFY(!owner.progress.isEmpty());
        server.reset();
        // The client has to take what is still buffered before it comes to the end of the stream.
        client.socket.setReadBufferSize(0);
        QVERIFY(client.waitClosed());
        // The last progress report, bytes sent against the total, shows that the download was cut
        // off and had not simply finished.
        QVERIFY(owner.progress.last().first < owner.progress.last().second);
        // The port is free for the next server.
        QTcpServer next;
        // Binding the same port succeeds only if the old listener is really gone.
        QVERIFY2(next.listen(QHostAddress::Any, port), qPrintable(next.errorString()));
    }

    void aRequestLineNotEndedInTimeIsClosed()
    {
        FileServerLogCapture log;
        FileServer server;
        OfferOwner owner;
        QVERIFY(server.offerFile(writeFile(m_dir.filePath("a.txt"), "a"), {}, {}, &owner));
        // Set before the client connects, so that its wait for a request is measured with the
        // short time.
        server.setRequestTimeout(150ms);
        RawClient client(server.port());
        QVERIFY(client.connected());
        // The line break is missing, so this never becomes a complete request, however well formed
        // the rest is. The server closes without a reply and without logging a request.
        client.send("GET /0123456789abcdef/a.txt");
        QVERIFY(client.waitClosed());
        QVERIFY(client.received.isEmpty());
        QVERIFY(log.has("0000: no complete request in time\n"));
        QVERIFY(!log.has("request: ["));
    }

    void offerUrlsBracketIPv6Hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("written");
        QTest::newRow("IPv4") << "203.0.113.7"
                              << "203.0.113.7";
        QTest::newRow("name") << "files.example.com"
                              << "files.example.com";
        QTest::newRow("IPv6 loopback") << "::1"
                                       << "[::1]";
        QTest::newRow("IPv6") << "2001:db8::7"
                              << "[2001:db8::7]";
        // Brackets that are already there must not be doubled.
        QTest::newRow("already bracketed") << "[2001:db8::7]"
                                           << "[2001:db8::7]";
    }
    void offerUrlsBracketIPv6Hosts()
    {
        QFETCH(QString, host);
        QFETCH(QString, written);
        FileServerLogCapture log;
        FileServer server;
        server.setAddress(host, 0);
        OfferOwner owner;
        const FileServerItem *offer
            = server.offerFile(writeFile(m_dir.filePath("a.txt"), "a"), {}, {}, &owner);
        QVERIFY(offer);
        QCOMPARE(offer->url(),
            QStringLiteral("http://%1:%2/%3/a.txt").arg(written).arg(server.port()).arg(offer->key()));
        // Without brackets the colons of an IPv6 address could not be told from the one before the
        // port; reading the port back through QUrl proves that the URL is unambiguous.
        QVERIFY(QUrl(offer->url()).isValid());
        QCOMPARE(QUrl(offer->url()).port(), int(server.port()));
    }

    // Connections arrive one by one from three loopback addresses and send
    // nothing. One over the per-peer limit is closed at once; once those
    // without a request fill all but a quarter of the total, the oldest of
    // them makes way for each new one. Once the live ones close, the server
    // takes new ones.
    void connectionsBeyondTheLimitsAreClosed_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("perPeer");
        QTest::addColumn<QList<int>>("from"); // the last byte of each client's 127.0.0.x
        QTest::addColumn<QList<int>>("live"); // live transfers after each client came
        QTest::addColumn<QList<bool>>("open"); // each client's connection at the end
        // With three allowed for each address, the fourth and fifth client are turned away and the
        // first three stay.
        QTest::newRow("per address") << 64 << 3 << QList<int> { 1, 1, 1, 1, 1 }
                                     << QList<int> { 1, 2, 3, 3, 3 }
                                     << QList<bool> { true, true, true, false, false };
        // A quarter of 4 is kept free, so three idle connections may stand. The fourth client
        // pushes out the first, the fifth the second and the sixth the third, leaving the last
        // three open.
        QTest::newRow("in total") << 4 << 8 << QList<int> { 1, 2, 1, 2, 3, 3 }
                                  << QList<int> { 1, 2, 3, 3, 3, 3 }
                                  << QList<bool> { false, false, false, true, true, true };
        // A quarter of 5 rounds down to 1, so four idle ones may stand. The third and sixth client
        // fail at two per address. The seventh and eighth push out the first two, and the ninth is
        // again one too many for its address.
        QTest::newRow("both") << 5 << 2 << QList<int> { 1, 1, 1, 2, 2, 2, 3, 3, 3 }
                              << QList<int> { 1, 2, 2, 3, 4, 4, 4, 4, 4 }
                              << QList<bool> { false, false, false, true, true, false, true, true, false };
        // Twelve clients from one address against the default limits: as many as one address may
        // hold stay open and the rest are closed.
        QTest::newRow("the defaults: one address")
            << FileServer::DefaultMaxConnections << FileServer::DefaultMaxPerPeer << QList<int>(12, 1)
            << QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8 }
            << (QList<bool>(FileServer::DefaultMaxPerPeer, true)
                   << QList<bool>(12 - FileServer::DefaultMaxPerPeer, false));
    }
    void connectionsBeyondTheLimitsAreClosed()
    {
        QFETCH(int, total);
        QFETCH(int, perPeer);
        QFETCH(QList<int>, from);
        QFETCH(QList<int>, live);
        QFETCH(QList<bool>, open);
        FileServerLogCapture log;
        FileServer server;
        OfferOwner owner;
        QVERIFY(server.offerFile(writeFile(m_dir.filePath("a.txt"), "a"), {}, {}, &owner));
        server.setConnectionLimits(total, perPeer);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < from.size(); ++i) {
            auto client = std::make_unique<QTcpSocket>();
            QVERIFY(client->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(from.at(i)))));
            client->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(client->waitForConnected(5000));
            // Every connection is taken or refused before the next comes.
            QTRY_COMPARE(log.count(": new transfer") + log.count("file server: too many connections"), i + 1);
            // Checked after each arrival, so a wrong count is reported at the client that caused
            // it and not only at the end.
            QTRY_COMPARE(server.liveTransfers(), live.at(i));
            clients.push_back(std::move(client));
        }
        for (int i = 0; i < from.size(); ++i) {
            // A connection that should stand is checked at once, while one that was closed needs
            // the event loop before the client's socket notices.
            if (open.at(i))
                QCOMPARE(clients.at(i)->state(), QAbstractSocket::ConnectedState);
            else
                QTRY_COMPARE(clients.at(i)->state(), QAbstractSocket::UnconnectedState);
        }
        // Destroying the sockets closes them. The server then has to count down to 0 and accept
        // again, which shows that closed connections give their places back.
        clients.clear();
        QTRY_COMPARE(server.liveTransfers(), 0);
        RawClient next(server.port());
        QVERIFY(next.connected());
        QTRY_COMPARE(server.liveTransfers(), 1);
    }

    // IPv4 addresses count one by one, IPv6 ones by their /64.
    void peersAreCountedByAddressOrNetwork_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("IPv4") << "192.0.2.1"
                              << "192.0.2.1" << true;
        QTest::newRow("IPv4 neighbours") << "192.0.2.1"
                                         << "192.0.2.2" << false;
        // Both share the first four groups, 2001:db8:1:2, which are the 64 bits that count; the
        // other half may differ freely.
        QTest::newRow("one IPv6 /64") << "2001:db8:1:2::1"
                                      << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
        QTest::newRow("IPv6 neighbours") << "2001:db8:1:2::1"
                                         << "2001:db8:1:3::1" << false;
        // An IPv4 address written as IPv6 must still count by itself. By its first 64 bits, which
        // are all zero, every such client would be the same peer.
        QTest::newRow("IPv4 and IPv6") << "192.0.2.1"
                                       << "::ffff:192.0.2.2" << false;
    }
    void peersAreCountedByAddressOrNetwork()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(FileServer::peerKey(QHostAddress(a)) == FileServer::peerKey(QHostAddress(b)), same);
    }

    // Eight addresses with eight idle connections each, or a whole IPv6 /64,
    // try to hold every connection; a receiver who was offered a file
    // still gets it whole, and the idle ones are closed earlier once the
    // server is half full.
    void aFloodLeavesRoomForTheReceiver_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("8 addresses") << false;
        QTest::newRow("one IPv6 /64") << true;
    }
    void aFloodLeavesRoomForTheReceiver()
    {
        QFETCH(bool, ipv6);
        // The 64-bit prefix that all the flooding IPv6 clients share, which makes them one peer to
        // the server.
        const QString network = QStringLiteral("fd48:4848:4848:4848::");
        const auto address = [&](int i) {
            return ipv6 ? network + QString::number(i + 1, 16) : QStringLiteral("127.0.0.%1").arg(i + 1);
        };
        // In IPv6 the server gets an address of the same network that lies outside the clients'
        // range of ::1 to ::40.
        const QString serverHost = ipv6 ? network + QStringLiteral("ffff") : QStringLiteral("127.0.0.1");
        // Declared before the server and the sockets, so the addresses are removed only after
        // those are gone.
        LocalAddresses local;
        if (ipv6) {
            QStringList addresses { serverHost };
            for (int i = 0; i < 64; ++i)
                addresses << address(i);
            if (!local.add(addresses))
                QSKIP("no IPv6 addresses of a /64 can be added here (it needs the super-user)");
        }

        FileServerLogCapture log;
        FileServer server;
        OfferOwner owner;
        const QByteArray body(2 << 20, 'f');
        const FileServerItem *offer
            = server.offerFile(writeFile(m_dir.filePath("f.bin"), body), {}, {}, &owner);
        QVERIFY(offer);
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int peer = 0; peer < 8; ++peer) {
            for (int i = 0; i < 8; ++i) {
                auto client = std::make_unique<QTcpSocket>();
                // In IPv6 each connection has an address of its own: peer 2 with i 3 is index 19
                // and thus ::14. In IPv4 the eight connections of a peer share one address.
                QVERIFY(client->bind(QHostAddress(address(ipv6 ? peer * 8 + i : peer))));
                client->connectToHost(serverHost, server.port());
                QVERIFY(client->waitForConnected(5000));
                flood.push_back(std::move(client));
                // The server takes each before the next, as its backlog is short.
                QTRY_COMPARE(log.count(": new transfer") + log.count("file server: too many connections"),
                    int(flood.size()));
            }
        }
        // The idle connections leave at least a quarter of the places free, which is where the
        // receiver gets in.
        QVERIFY(server.liveTransfers() <= FileServer::DefaultMaxConnections * 3 / 4);
        // Sixty-four addresses of one /64 count as one peer, so the limit for a single peer holds
        // them all together.
        if (ipv6)
            QCOMPARE(server.liveTransfers(), FileServer::DefaultMaxPerPeer);

        // The receiver downloads from an address of its own.
        QTcpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.100"))));
        receiver.connectToHost(ipv6 ? QStringLiteral("::1") : serverHost, server.port());
        QVERIFY(receiver.waitForConnected(5000));
        receiver.write("GET /" + offer->key().toLatin1() + "/f.bin\n");
        QByteArray received;
        connect(&receiver, &QTcpSocket::readyRead, this, [&] { received += receiver.readAll(); });
        // The server closes after the file, so the end of the connection marks the end of the
        // download.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.state() == QAbstractSocket::UnconnectedState, 20000);
        // Takes what may have arrived with the close and not been read by the handler yet.
        received += receiver.readAll();
        QVERIFY(received.startsWith("HTTP/1.0 200 OK\n"));
        QCOMPARE(received.mid(received.indexOf("\n\n") + 2), body);
        QCOMPARE(owner.finished, 1);
        // The idle ones of a busy server go at its shorter request time.
        if (!ipv6)
            QTRY_VERIFY_WITH_TIMEOUT(server.liveTransfers() == 0, 15000);
    }

    // A full server makes room by closing the oldest connection that has
    // sent no request yet, wherever it came in among the rest; a connection
    // serving an offered file is never closed for it, and when every one
    // is serving, the newcomer is turned away. Each download goes on to its
    // last byte.
    void roomIsMadeOnlyFromIdleConnections_data()
    {
        QTest::addColumn<QString>("arrivals"); // in order: D downloads, I sends nothing
        QTest::addColumn<int>("closed"); // the one closed for the newcomer, -1: none
        QTest::addColumn<bool>("newcomerTaken");
        // Four at most, three of them without a request.
        QTest::newRow("a download first, the idle ones fill the rest") << "DIII" << 1 << true;
        QTest::newRow("an idle one first") << "IDII" << 0 << true;
        QTest::newRow("two downloads first") << "DDII" << 2 << true;
        QTest::newRow("the idle one last") << "DDDI" << 3 << true;
        QTest::newRow("downloads only") << "DDDD" << -1 << false;
    }
    // Fills the server with four connections in the order of the row, waits until the newcomer is
    // taken or refused, and then reads every download to its end. With "DDII" the connection at
    // index 2 is closed, the older of the two idle ones, although both downloads are older still.
    void roomIsMadeOnlyFromIdleConnections()
    {
        QFETCH(QString, arrivals);
        QFETCH(int, closed);
        QFETCH(bool, newcomerTaken);
        // More than the reader's small window and the sender's buffer hold.
        constexpr qint64 Size = 32LL * 1024 * 1024;
        const QString big = sparseFile(m_dir.filePath("big.bin"), Size);
        QVERIFY(!big.isEmpty());
        FileServerLogCapture log;
        OfferOwner owner;
        FileServer server;
        // Four places in all. Eight for each address keeps that limit out of play, as the five
        // clients all come from 127.0.0.1.
        server.setConnectionLimits(4, 8);
        const FileServerItem *offer = server.offerFile(big, {}, {}, &owner);
        QVERIFY(offer);

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        std::vector<qint64> received(arrivals.size(), 0);
        int downloads = 0;
        for (int i = 0; i < arrivals.size(); ++i) {
            auto client = std::make_unique<QTcpSocket>();
            QVERIFY(client->bind(QHostAddress::LocalHost));
            const bool download = arrivals.at(i) == QLatin1Char('D');
            if (download) {
                // It takes nothing until the end, so its transfer stays busy.
                client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
                // Together with the small receive buffer, set before connecting because the TCP
                // window is agreed on then, this leaves most of the 32 MiB on the server's side.
                client->setReadBufferSize(1);
            }
            client->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(client->waitForConnected(5000));
            QTRY_COMPARE(log.count(": new transfer"), i + 1);
            if (download) {
                client->write("GET /" + offer->key().toLatin1() + "/big.bin\n");
                ++downloads;
                // The newcomer may come only when the server has read each request; until then a
                // download counts as idle and could be closed for it.
                QTRY_COMPARE(log.count(": serving: ["), downloads);
            }
            clients.push_back(std::move(client));
        }
        QCOMPARE(server.liveTransfers(), 4);

        RawClient newcomer(server.port());
        QVERIFY(newcomer.connected());
        // Taken and refused connections are counted together, so the wait ends either way, and the
        // next check tells which of the two it was.
        QTRY_COMPARE(log.count(": new transfer") + log.count("file server: too many connections"),
            arrivals.size() + 1);
        QCOMPARE(log.count(": new transfer"), arrivals.size() + (newcomerTaken ? 1 : 0));
        const QString madeRoom = QStringLiteral(": closed to make room: no request yet");
        QCOMPARE(log.count(madeRoom), closed < 0 ? 0 : 1);
        if (closed >= 0) {
            const qsizetype at = log.all.indexOf(madeRoom);
            // The four characters before the colon are the transfer's number. In "0001: closed to
            // make room" they are "0001", which must be the connection the row names.
            QCOMPARE(log.all.mid(at - 4, 4), fileServerNumber(closed));
            QCOMPARE(arrivals.at(closed), QLatin1Char('I'));
            QTRY_COMPARE(clients.at(closed)->state(), QAbstractSocket::UnconnectedState);
        }
        // The number stays at four both ways: one closed for one taken, or the newcomer refused.
        QCOMPARE(server.liveTransfers(), 4);
        if (!newcomerTaken)
            QVERIFY(newcomer.waitClosed());
        for (int i = 0; i < arrivals.size(); ++i) {
            if (arrivals.at(i) == QLatin1Char('I') && i != closed)
                QCOMPARE(clients.at(i)->state(), QAbstractSocket::ConnectedState);
        }

        // Every download is read to its end now.
        for (int i = 0; i < arrivals.size(); ++i) {
            if (arrivals.at(i) != QLatin1Char('D'))
                continue;
            QTcpSocket *reader = clients.at(i).get();
            // Connected before the buffer limit is lifted, so no arrival is missed. The index is
            // captured by value, because the loop variable moves on.
            connect(reader, &QTcpSocket::readyRead, this,
                [&received, reader, i] { received[i] += reader->readAll().size(); });
            reader->setReadBufferSize(0);
            // Bytes that are already buffered may bring no further readyRead, so they are counted
            // here.
            received[i] += reader->readAll().size();
        }
        // Header and body together: a single byte lost or sent twice in any download would change
        // the sum.
        const qint64 whole = header("application/octet-stream", Size).size() + Size;
        for (int i = 0; i < arrivals.size(); ++i) {
            if (arrivals.at(i) == QLatin1Char('D'))
                QTRY_COMPARE_WITH_TIMEOUT(received.at(i), whole, 20000);
        }
        QTRY_COMPARE(owner.finished, downloads);
    }

    // A reader that stops taking the file's bytes is dropped after the stall
    // limit, its download unfinished.
    void aStalledReaderIsClosed()
    {
        const QString big = sparseFile(m_dir.filePath("big.bin"), 256LL * 1024 * 1024);
        QVERIFY(!big.isEmpty());
        FileServerLogCapture log;
        OfferOwner owner;
        FileServer server;
        // Short enough for the test; the ten seconds of the wait further down only bound how late
        // the close may come on a slow machine.
        server.setStallTimeout(200ms);
        const FileServerItem *offer = server.offerFile(big, {}, {}, &owner);
        QTcpSocket reader;
        reader.setReadBufferSize(1);
        reader.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(reader.waitForConnected(5000));
        reader.write("GET /" + offer->key().toLatin1() + "/big.bin\n");
        reader.flush();
        // The download has to be running first, so that the close comes from the stall limit and
        // not from the time allowed for a request.
        QTRY_VERIFY(!owner.progress.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(log.has("0000: the reader took nothing in time\n"), 10000);
        QCOMPARE(server.liveTransfers(), 0);
        // A dropped reader must not be reported to the owner as a finished download.
        QCOMPARE(owner.finished, 0);
        QVERIFY(owner.progress.last().first < owner.progress.last().second);
    }

    // Letters, digits and the dot stay, a blank becomes "+", and other characters are written as
    // the bytes of their UTF-8 form: é is C3 A9 and so gives "%C3%A9". Even the hyphen, the
    // underscore and the tilde are escaped, which many encoders leave alone.
    void encodeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "report.2024.txt"
                               << "report.2024.txt";
        QTest::newRow("blank") << "my file.txt"
                               << "my+file.txt";
        QTest::newRow("number sign") << "#1"
                                     << "%231";
        QTest::newRow("plus and percent") << "a+b 100%"
                                          << "a%2Bb+100%25";
        QTest::newRow("punctuation") << "a-b_c~d"
                                     << "a%2Db%5Fc%7Ed";
        QTest::newRow("section sign") << QString::fromUtf8("§") << "%C2%A7";
        QTest::newRow("accent") << QString::fromUtf8("é") << "%C3%A9";
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("日本") << "%E6%97%A5%E6%9C%AC";
        // An escaped slash keeps a name in one piece of the URL's path.
        QTest::newRow("slash") << "a/b"
                               << "a%2Fb";
    }
    void encodeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        QCOMPARE(FileServer::encodeName(name), encoded);
        // The way back is checked with the same rows, so whatever the server writes into a URL is
        // read again as the same name.
        QCOMPARE(FileTransfer::urlDecode(encoded), name);
    }

    void urlDecode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("plus") << "a+b"
                              << "a b";
        QTest::newRow("escapes") << "%41%62"
                                 << "Ab";
        QTest::newRow("escaped plus") << "%2B"
                                      << "+";
        QTest::newRow("UTF-8") << "%C3%A9t%C3%A9" << QString::fromUtf8("été");
        // The bytes E9 74 E9 are not valid UTF-8, so the text is taken as Latin-1 instead; the row
        // before it has the same word in UTF-8.
        QTest::newRow("Latin-1 escape") << "%E9t%E9" << QString::fromUtf8("été");
        QTest::newRow("Latin-1 raw") << QString::fromLatin1("\xe9t\xe9") << QString::fromUtf8("été");
        // With fewer than two characters after it, a percent sign stands for itself.
        QTest::newRow("percent at the end") << "100%"
                                            << "100%";
        QTest::newRow("one character after") << "%4"
                                             << "%4";
        // Two characters follow but are not hexadecimal: only the percent sign is dropped, and
        // reading goes on right behind it. That is why the plus in the next row still becomes a
        // blank.
        QTest::newRow("not hex") << "%zz1"
                                 << "zz1";
        QTest::newRow("not hex, then a plus") << "%+4"
                                              << " 4";
        // A number parser would accept "-1" as a value; here both characters have to be
        // hexadecimal digits.
        QTest::newRow("no sign in an escape") << "%-1x"
                                              << "-1x";
        // The first sign is followed by "%4", which is no escape, and is dropped; the second then
        // starts a proper one, and 41 is "A".
        QTest::newRow("escape after a non-escape") << "%%41"
                                                   << "A";
        // The expected text is put together from parts, because a plain literal would end at the
        // NUL.
        QTest::newRow("NUL") << "a%00b" << QString("a") + QChar(0) + "b";
    }
    void urlDecode()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(FileTransfer::urlDecode(text), decoded);
    }

    void mimeType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        // Upper and lower case of the suffix count the same, and source files are served as plain
        // text.
        for (const char *name : { "a.txt", "A.TXT", "x.c", "x.h", "x.cpp" })
            QTest::newRow(name) << name << "text/plain";
        QTest::newRow("gif") << "x.gif"
                             << "image/gif";
        for (const char *name : { "x.jpeg", "x.JPG", "x.jpe" })
            QTest::newRow(name) << name << "image/jpeg";
        QTest::newRow("png") << "x.png"
                             << "image/png";
        // Only the last suffix counts, so "a.txt.gz" is not text. No suffix, an empty one, or a
        // name that is nothing but a dot and a suffix all give the general binary type.
        for (const char *name : { "a.zip", "README", ".txt", "a.txt.gz", "a." })
            QTest::newRow(name) << name << "application/octet-stream";
    }
    void mimeType()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(FileTransfer::mimeType(name), type);
    }

private:
    // One folder for the whole run, removed with the test object. The tests write names such as
    // a.txt and big.bin again and again, so none may rely on what an earlier one left there.
    QTemporaryDir m_dir;
};

// Sockets and timers need an application object with an event loop but no display, so this runs on
// a machine without one.
QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_fileserver.moc"
