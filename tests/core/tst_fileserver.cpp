#include <QtTest>

#include "Common/config/Endpoints.h"
#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/FileTransfer.h"
#include "tests/core/tst_fileserver_fixture.h"
#include "tests/fakes/ClosedPort.h"

#include <QRegularExpression>
#include <QTcpServer>

using namespace std::chrono_literals;

// The server itself: offers and their URLs, the listener, transfer
// bookkeeping and the name codings.
class TestFileServer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Endpoints::clearOverrides();
        QVERIFY(m_dir.isValid());
    }

    void offersGetFreshKeysAndTheirUrls()
    {
        FileServerLogCapture log;
        FileServer server;
        QVERIFY(server.isListening());
        QVERIFY(server.port() != 0);
        const QString file = writeFile(m_dir.filePath("a.txt"), "hello");
        OfferOwner owner;
        FileServerItem *first = server.offerFile(file, "desc", "bob@example.com", &owner);
        FileServerItem *second = server.offerFile(file, "desc", "bob@example.com", &owner);
        QVERIFY(first && second);
        const QRegularExpression keyForm("^[0-9a-f]{16}$");
        QVERIFY2(keyForm.match(first->key()).hasMatch(), qPrintable(first->key()));
        QVERIFY(first->key() != second->key());
        QCOMPARE(first->url(),
            QStringLiteral("http://127.0.0.1:%1/%2/a.txt").arg(server.port()).arg(first->key()));
        QCOMPARE(first->recipient(), "bob@example.com");
        QCOMPARE(first->description(), "desc");
        QCOMPARE(first->owner(), &owner);
        QCOMPARE(server.findOffer(first->key()), first);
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

    void removeOffersTakesOnlyThatOwnersOffers()
    {
        FileServerLogCapture log;
        FileServer server;
        const QString file = writeFile(m_dir.filePath("a.txt"), "hello");
        OfferOwner a;
        OfferOwner b;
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
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        const QString taken = QString::number(blocker.serverPort());
        Endpoints::setOverride(Endpoints::Key::FileServerPort, taken);
        const QString file = writeFile(m_dir.filePath("a.txt"), "hello");
        OfferOwner owner;

        FileServerLogCapture log;
        FileServer server;
        QVERIFY(!server.isListening());
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(!server.listenError().isEmpty());
        QVERIFY2(
            log.has("cannot listen on port " + taken + ": " + server.listenError()), qPrintable(log.all));
        QCOMPARE(server.offerFile(file, {}, {}, &owner), nullptr);
        QString reason;
        QVERIFY(!server.listen(&reason));
        QCOMPARE(reason, server.listenError());

        // Another port replaces the failed listener; back to the taken one
        // leaves nothing listening.
        const quint16 freePort = closedLocalPort();
        server.setAddress("198.51.100.1", freePort);
        QVERIFY(server.isListening());
        QCOMPARE(server.port(), freePort);
        QVERIFY(server.listenError().isEmpty());
        QVERIFY(server.offerFile(file, {}, {}, &owner));
        server.setAddress("198.51.100.1", taken.toInt());
        QVERIFY(!server.isListening());
        QVERIFY(!server.listenError().isEmpty());
        QCOMPARE(server.offerFile(file, {}, {}, &owner), nullptr);
    }

    void transfersAreNumberedAndForgottenOnce()
    {
        FileServerLogCapture log;
        FileServer server;
        for (int i = 0; i < 2; ++i) {
            RawClient client(server.port());
            QVERIFY(client.connected());
            QTRY_VERIFY(server.findTransfer(i));
            client.send("POST / HTTP/1.0\r\n\r\n");
            QVERIFY(client.waitClosed());
            QCOMPARE(server.findTransfer(i), nullptr);
        }
        QCOMPARE(log.count("0000: new transfer: ip=[127.0.0.1]\n"), 1);
        QCOMPARE(log.count("0001: new transfer: ip=[127.0.0.1]\n"), 1);
        QCOMPARE(log.count("0000: transfer object discarded.\n"), 1);
        QCOMPARE(log.count("0001: transfer object discarded.\n"), 1);
        server.transferDiscarded(0);
        QCOMPARE(log.count("0000: transfer object discarded.\n"), 1);
    }

    void destroyingTheServerClosesARunningDownload()
    {
        const QString big = sparseFile(m_dir.filePath("big.bin"), 256LL * 1024 * 1024);
        QVERIFY(!big.isEmpty());
        FileServerLogCapture log;
        OfferOwner owner;
        auto server = std::make_unique<FileServer>();
        const quint16 port = server->port();
        const FileServerItem *offer = server->offerFile(big, {}, {}, &owner);
        RawClient client(port);
        QVERIFY(client.connected());
        client.send("GET /" + offer->key().toLatin1() + "/big.bin\n");
        // Read nothing more, so the download cannot run to its end.
        client.socket.setReadBufferSize(1);
        QTRY_VERIFY(!owner.progress.isEmpty());
        server.reset();
        client.socket.setReadBufferSize(0);
        QVERIFY(client.waitClosed());
        QVERIFY(owner.progress.last().first < owner.progress.last().second);
        // The port is free for the next server.
        QTcpServer next;
        QVERIFY2(next.listen(QHostAddress::Any, port), qPrintable(next.errorString()));
    }

    void aRequestLineNotEndedInTimeIsClosed()
    {
        FileServerLogCapture log;
        FileServer server;
        server.setRequestTimeout(150ms);
        RawClient client(server.port());
        QVERIFY(client.connected());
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
        QVERIFY(QUrl(offer->url()).isValid());
        QCOMPARE(QUrl(offer->url()).port(), int(server.port()));
    }

    // Connections arrive one by one from three loopback addresses; those
    // over the total or the per-address limit are closed at once and the
    // others stay. Once the live ones close, the server takes new ones.
    void connectionsBeyondTheLimitsAreClosed_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("perPeer");
        QTest::addColumn<QList<int>>("from"); // the last byte of each client's 127.0.0.x
        QTest::addColumn<QList<bool>>("kept");
        QTest::newRow("per address") << 64 << 3 << QList<int> { 1, 1, 1, 1, 1 }
                                     << QList<bool> { true, true, true, false, false };
        QTest::newRow("in total") << 4 << 8 << QList<int> { 1, 2, 1, 2, 3, 3 }
                                  << QList<bool> { true, true, true, true, false, false };
        QTest::newRow("both") << 5 << 2 << QList<int> { 1, 1, 1, 2, 2, 2, 3, 3, 3 }
                              << QList<bool> { true, true, false, true, true, false, true, false, false };
        QTest::newRow("the defaults: one address")
            << FileServer::DefaultMaxConnections << FileServer::DefaultMaxPerPeer << QList<int>(12, 1)
            << (QList<bool>(FileServer::DefaultMaxPerPeer, true)
                   << QList<bool>(12 - FileServer::DefaultMaxPerPeer, false));
    }
    void connectionsBeyondTheLimitsAreClosed()
    {
        QFETCH(int, total);
        QFETCH(int, perPeer);
        QFETCH(QList<int>, from);
        QFETCH(QList<bool>, kept);
        FileServerLogCapture log;
        FileServer server;
        server.setConnectionLimits(total, perPeer);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        int refused = 0;
        for (int i = 0; i < from.size(); ++i) {
            auto client = std::make_unique<QTcpSocket>();
            QVERIFY(client->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(from.at(i)))));
            client->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(client->waitForConnected(5000));
            if (kept.at(i)) {
                QTRY_COMPARE(
                    server.liveTransfers(), int(std::count(kept.begin(), kept.begin() + i + 1, true)));
            } else {
                ++refused;
                QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
                QTRY_COMPARE(log.count("file server: too many connections"), refused);
            }
            clients.push_back(std::move(client));
        }
        QCOMPARE(server.liveTransfers(), int(kept.count(true)));
        for (int i = 0; i < from.size(); ++i) {
            if (kept.at(i))
                QCOMPARE(clients.at(i)->state(), QAbstractSocket::ConnectedState);
        }
        clients.clear();
        QTRY_COMPARE(server.liveTransfers(), 0);
        RawClient next(server.port());
        QVERIFY(next.connected());
        QTRY_COMPARE(server.liveTransfers(), 1);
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
        server.setStallTimeout(200ms);
        const FileServerItem *offer = server.offerFile(big, {}, {}, &owner);
        QTcpSocket reader;
        reader.setReadBufferSize(1);
        reader.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(reader.waitForConnected(5000));
        reader.write("GET /" + offer->key().toLatin1() + "/big.bin\n");
        reader.flush();
        QTRY_VERIFY(!owner.progress.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(log.has("0000: the reader took nothing in time\n"), 10000);
        QCOMPARE(server.liveTransfers(), 0);
        QCOMPARE(owner.finished, 0);
        QVERIFY(owner.progress.last().first < owner.progress.last().second);
    }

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
        QTest::newRow("slash") << "a/b"
                               << "a%2Fb";
    }
    void encodeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        QCOMPARE(FileServer::encodeName(name), encoded);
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
        QTest::newRow("Latin-1 escape") << "%E9t%E9" << QString::fromUtf8("été");
        QTest::newRow("Latin-1 raw") << QString::fromLatin1("\xe9t\xe9") << QString::fromUtf8("été");
        QTest::newRow("percent at the end") << "100%"
                                            << "100%";
        QTest::newRow("one character after") << "%4"
                                             << "%4";
        QTest::newRow("not hex") << "%zz1"
                                 << "zz1";
        QTest::newRow("not hex, then a plus") << "%+4"
                                              << " 4";
        QTest::newRow("no sign in an escape") << "%-1x"
                                              << "-1x";
        QTest::newRow("escape after a non-escape") << "%%41"
                                                   << "A";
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
        for (const char *name : { "a.txt", "A.TXT", "x.c", "x.h", "x.cpp" })
            QTest::newRow(name) << name << "text/plain";
        QTest::newRow("gif") << "x.gif"
                             << "image/gif";
        for (const char *name : { "x.jpeg", "x.JPG", "x.jpe" })
            QTest::newRow(name) << name << "image/jpeg";
        QTest::newRow("png") << "x.png"
                             << "image/png";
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
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_fileserver.moc"
