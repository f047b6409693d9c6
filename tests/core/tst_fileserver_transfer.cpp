#include <QtTest>

#include "core/FileServer.h"
#include "core/FileServerItem.h"
#include "core/FileTransfer.h"
#include "tests/core/tst_fileserver_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>

// One download per connection, as real HTTP clients and a raw socket on
// 127.0.0.1 make them.
class TestFileServerTransfer : public QObject
{
    Q_OBJECT

    struct CurlResult {
        bool ran = false;
        QByteArray headers;
        QByteArray body;
    };

    // curl runs beside our event loop, which the server needs to answer.
    CurlResult curl(const QString &url)
    {
        CurlResult result;
        const QString headers = m_dir.filePath("curl-headers");
        const QString body = m_dir.filePath("curl-body");
        QFile::remove(headers);
        QFile::remove(body);
        QProcess process;
        process.start(
            "curl", { "-sS", "--noproxy", "*", "--max-time", "20", "-D", headers, "-o", body, url });
        QSignalSpy done(&process, &QProcess::finished);
        if (!process.waitForStarted(5000) || !done.wait(30000))
            return result;
        result.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!result.ran)
            qWarning("curl: %s", process.readAllStandardError().constData());
        QFile h(headers);
        QFile b(body);
        if (h.open(QIODevice::ReadOnly))
            result.headers = h.readAll();
        if (b.open(QIODevice::ReadOnly))
            result.body = b.readAll();
        return result;
    }

    // A request of one or more pieces, each written once the server has
    // read the one before; the key stands where a line says KEY (UPKEY: in
    // upper case).
    QByteArray play(const QByteArrayList &pieces, const QString &key)
    {
        RawClient client(m_server->port());
        if (!client.connected())
            return "not connected";
        int sent = 0;
        for (QByteArray piece : pieces) {
            piece.replace("UPKEY", key.toUpper().toLatin1()).replace("KEY", key.toLatin1());
            client.send(piece);
            ++sent;
            if (sent < pieces.size()
                && !QTest::qWaitFor([&] { return m_log->count("data ready") >= sent; }, 5000))
                return "server read nothing";
        }
        if (!client.waitClosed())
            return "not closed";
        return client.received;
    }

    FileServerItem *offer(const QString &path)
    {
        return m_server->offerFile(path, "test", "bob@example.com", &m_owner);
    }

    // A key with a letter in it, so its upper case differs.
    QString offerWithLetterKey(const QString &path)
    {
        for (;;) {
            FileServerItem *item = offer(path);
            if (item->key() != item->key().toUpper())
                return item->key();
        }
    }

private slots:
    void init()
    {
        // Every connect by name must match: a failed one warns.
        QTest::failOnWarning(QRegularExpression(".*"));
        QVERIFY(m_dir.isValid());
        m_log = std::make_unique<FileServerLogCapture>();
        m_server = std::make_unique<FileServer>();
        m_owner.progress.clear();
        m_owner.finished = 0;
        m_text = writeFile(m_dir.filePath("a.txt"), "hello world\n");
        QVERIFY(!m_text.isEmpty());
        // The server listens while an offer is open.
        QVERIFY(m_server->offerFile(m_text, {}, {}, &m_keeper));
        QVERIFY(m_server->isListening());
    }
    void cleanup()
    {
        m_server.reset();
        m_log.reset();
    }

    void curlDownloadsAnOffer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        QByteArray random(300 * 1024 + 17, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        QTest::newRow("text") << "notes.txt" << QByteArray("line one\r\nline two\n")
                              << QByteArray("text/plain");
        QTest::newRow("binary, several chunks")
            << "data.bin" << random << QByteArray("application/octet-stream");
        QTest::newRow("a name beyond ASCII, a blank and #")
            << QString::fromUtf8("résumé 日本 #1.png") << QByteArray("\x89PNG\r\n")
            << QByteArray("image/png");
    }
    void curlDownloadsAnOffer()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        const FileServerItem *item = offer(writeFile(m_dir.filePath(name), bytes));
        QVERIFY(item);
        const CurlResult got = curl(item->url());
        QVERIFY(got.ran);
        QVERIFY2(got.headers.startsWith("HTTP/1.0 200 OK"), got.headers.constData());
        QVERIFY2(got.headers.contains("\nContent-Type: " + type + "\n"), got.headers.constData());
        QVERIFY2(got.headers.contains("\nContent-Length: " + QByteArray::number(bytes.size()) + "\n"),
            got.headers.constData());
        QCOMPARE(got.body, bytes);
        QTRY_COMPARE(m_owner.finished, 1);
        QCOMPARE(m_owner.progress.last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
        QTRY_COMPARE(m_log->count("0000: transfer finished.\n"), 1);
    }

    void qtNetworkDownloadsAnOffer()
    {
        const FileServerItem *item = offer(m_text);
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(item->url()))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), "text/plain");
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 12);
        QCOMPARE(reply->readAll(), "hello world\n");
        QTRY_COMPARE(m_owner.finished, 1);
    }

    void theHeaderIsExactlyThese_bytes()
    {
        const QString key = offer(m_text)->key();
        QCOMPARE(play({ "GET /KEY/a.txt HTTP/1.0\r\n\r\n" }, key),
            "HTTP/1.0 200 OK\nContent-Type: text/plain\nContent-Length: 12\nConnection: close\n\nhello "
            "world\n");
        QVERIFY(m_log->has("0000: request: [GET /********/a.txt HTTP/1.0]\n"));
        QVERIFY(m_log->has("0000: res: [/********/a.txt], http_ver: [HTTP/1.0]\n"));
        QVERIFY(m_log->has("0000: validated: key=[********]\n"));
        QVERIFY(!m_log->all.contains(key));
        QVERIFY(m_log->has("0000: serving: [" + m_text + "]\n"));
        QVERIFY(m_log->has("Sending header:\nHTTP/1.0 200 OK\n"));
        QVERIFY(m_log->has("\r0000: sent 12 bytes" + QString(20, ' ')));
    }

    void requestsThatAreServed_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        // What older copies of the client send, and what it sends now.
        QTest::newRow("no version") << QByteArrayList { "GET /KEY/a.txt\n" };
        QTest::newRow("HTTP/1.1 with its header") << QByteArrayList {
            "GET /KEY/a.txt HTTP/1.1\r\nHost: 127.0.0.1:8010\r\nConnection: close\r\n\r\n"
        };
        QTest::newRow("HTTP/1.0 ended by CRLF") << QByteArrayList { "GET /KEY/a.txt HTTP/1.0\r\n" };
        QTest::newRow("a line in two writes") << QByteArrayList { "GET /KEY/a.", "txt HTTP/1.0\r\n\r\n" };
        QTest::newRow("data after the line")
            << QByteArrayList { "GET /KEY/a.txt HTTP/1.1\r\nHost: x\r\n\r\n" + QByteArray(5000, 'z') };
        QTest::newRow("a line cut at 1023 bytes")
            << QByteArrayList { "GET /KEY/a.txt " + QByteArray(1500, 'v') };
        QTest::newRow("escaped name") << QByteArrayList { "GET /KEY/%61%2Etxt\n" };
    }
    void requestsThatAreServed()
    {
        QFETCH(QByteArrayList, pieces);
        const QString key = offer(m_text)->key();
        QCOMPARE(play(pieces, key), header("text/plain", 12) + "hello world\n");
        QCOMPARE(m_owner.finished, 1);
        QVERIFY(!m_log->all.contains(key));
    }

    void requestsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("withdrawn");
        QTest::newRow("lower-case get") << QByteArray("get /KEY/a.txt HTTP/1.0\r\n") << false;
        QTest::newRow("POST") << QByteArray("POST /KEY/a.txt HTTP/1.0\r\n") << false;
        QTest::newRow("no leading slash") << QByteArray("GET KEY/a.txt HTTP/1.0\r\n") << false;
        QTest::newRow("no second slash") << QByteArray("GET /KEY HTTP/1.0\r\n") << false;
        QTest::newRow("key in upper case") << QByteArray("GET /UPKEY/a.txt HTTP/1.0\r\n") << false;
        QTest::newRow("withdrawn offer") << QByteArray("GET /KEY/a.txt HTTP/1.0\r\n") << true;
        QTest::newRow("wrong name") << QByteArray("GET /KEY/b.txt HTTP/1.0\r\n") << false;
        QTest::newRow("name in another folder") << QByteArray("GET /KEY/other/a.txt HTTP/1.0\r\n") << false;
        QTest::newRow("name and NUL") << QByteArray("GET /KEY/a.txt%00 HTTP/1.0\r\n") << false;
        QTest::newRow("empty line") << QByteArray("\r\n") << false;
    }
    void requestsThatAreRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, withdrawn);
        const QString key = offerWithLetterKey(m_text);
        if (withdrawn)
            m_server->removeOffers(&m_owner);
        QCOMPARE(play({ line }, key), QByteArray());
        QVERIFY(m_owner.progress.isEmpty());
        QVERIFY(!m_log->has("serving"));
        QTRY_COMPARE(m_log->count("0000: transfer object discarded.\n"), 1);
        QVERIFY(!m_log->all.contains(key));
    }

    void peerControlCharactersAreLoggedEscaped()
    {
        QCOMPARE(play({ "GET /\x1b[2J/a\x07.txt \x9b\x7fHTTP/1.0\r\n" }, QString()), QByteArray());
        QVERIFY2(m_log->has("0000: request: [GET /********/a\\x07.txt \\x9b\\x7fHTTP/1.0]\n"),
            qPrintable(m_log->all));
        QVERIFY(m_log->has("0000: res: [/********/a\\x07.txt], http_ver: [\\x9b\\x7fHTTP/1.0]\n"));
        for (const char c : { '\x1b', '\x07', '\x7f' })
            QVERIFY(!m_log->all.contains(QLatin1Char(c)));
        QVERIFY(!m_log->all.contains(QChar(0x9b)));
    }

    void aFolderServesWhatIsInsideIt_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("a file in a sub-folder") << "pub" << QByteArray("pub/sub/a.txt");
        QTest::newRow("a link to a file inside") << "pub" << QByteArray("pub/inner");
        QTest::newRow("dot segments that stay inside") << "pub" << QByteArray("pub/sub/../sub/./a.txt");
        QTest::newRow("a folder reached through a linked path") << "via/pub" << QByteArray("pub/sub/a.txt");
        QTest::newRow("the offered folder is a link") << "publink" << QByteArray("publink/sub/a.txt");
    }
    void aFolderServesWhatIsInsideIt()
    {
        QFETCH(QString, offered);
        QFETCH(QByteArray, path);
        makeFolderTree();
        const FileServerItem *item = offer(m_dir.filePath(offered));
        QVERIFY(item && item->isFolder());
        QCOMPARE(play({ "GET /KEY/" + path + "\r\n" }, item->key()), header("text/plain", 6) + "inside");
        QVERIFY(!m_log->has("hacking attempt"));
    }

    void aFolderRefusesWhatIsOutsideIt_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("breach");
        QTest::newRow("parent's file") << QByteArray("pub/../secret.txt") << true;
        QTest::newRow("escaped dots") << QByteArray("pub/%2E%2E/secret.txt") << true;
        QTest::newRow("a sibling that starts alike") << QByteArray("pub/../pub2/x.txt") << true;
        QTest::newRow("a link inside pointing out") << QByteArray("pub/out") << true;
        QTest::newRow("a linked folder pointing out") << QByteArray("pub/outdir/x.txt") << true;
        QTest::newRow("another folder's name") << QByteArray("pub2/x.txt") << false;
        QTest::newRow("missing file") << QByteArray("pub/sub/none.txt") << false;
        QTest::newRow("the folder itself") << QByteArray("pub") << false;
        QTest::newRow("the folder with a slash") << QByteArray("pub/") << false;
        QTest::newRow("a sub-folder") << QByteArray("pub/sub") << false;
        QTest::newRow("NUL") << QByteArray("pub/sub/a.txt%00.png") << false;
    }
    void aFolderRefusesWhatIsOutsideIt()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, breach);
        makeFolderTree();
        const FileServerItem *item = offer(m_dir.filePath("pub"));
        QCOMPARE(play({ "GET /KEY/" + path + " HTTP/1.0\r\n" }, item->key()), QByteArray());
        QCOMPARE(m_log->has("0000: illegal path.  hacking attempt?\n"), breach);
        QVERIFY(!m_log->has("serving"));
        QVERIFY(m_owner.progress.isEmpty());
    }

    void anEmptyFileIsAHeaderAlone()
    {
        const QString key = offer(writeFile(m_dir.filePath("empty.bin"), {}))->key();
        QCOMPARE(play({ "GET /KEY/empty.bin\n" }, key), header("application/octet-stream", 0));
        QCOMPARE(m_owner.progress, (QList<QPair<qint64, qint64>> { { 0, 0 } }));
        QCOMPARE(m_owner.finished, 1);
        QVERIFY(m_log->has("0000: transfer finished.\n"));
    }

    void chunks_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("sentAfterEachChunk");
        const qint64 chunk = FileTransfer::ChunkSize;
        QTest::newRow("one byte") << qint64(1) << QList<qint64> { 1 };
        QTest::newRow("exactly one chunk") << chunk << QList<qint64> { chunk };
        QTest::newRow("one byte more") << chunk + 1 << QList<qint64> { chunk, chunk + 1 };
        QTest::newRow("three chunks") << 3 * chunk << QList<qint64> { chunk, 2 * chunk, 3 * chunk };
    }
    void chunks()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, sentAfterEachChunk);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        const QString key = offer(writeFile(m_dir.filePath("c.bin"), bytes))->key();
        QCOMPARE(play({ "GET /KEY/c.bin\n" }, key), header("application/octet-stream", size) + bytes);
        QList<QPair<qint64, qint64>> expected;
        for (qint64 sent : sentAfterEachChunk)
            expected.append({ sent, size });
        QCOMPARE(m_owner.progress, expected);
        QCOMPARE(m_owner.finished, 1);
    }

    void aFileOver4GiBAnnouncesItsExactLength()
    {
        const qint64 size = (qint64(1) << 32) + 5;
        const QString big = sparseFile(m_dir.filePath("huge.bin"), size);
        QVERIFY(!big.isEmpty());
        const QString key = offer(big)->key();
        RawClient client(m_server->port());
        QVERIFY(client.connected());
        client.send("GET /" + key.toLatin1() + "/huge.bin\n");
        QVERIFY(client.waitFor("\n\n"));
        QVERIFY(client.received.startsWith(header("application/octet-stream", size)));
        client.socket.abort();
        QTRY_COMPARE(m_log->count("0000: transfer object discarded.\n"), 1);
        QVERIFY(m_owner.finished == 0);
        QVERIFY(!m_owner.progress.isEmpty());
        QVERIFY(m_owner.progress.last().second == size);
    }

    void aReadErrorEndsTheTransferWithoutACount()
    {
        // Opens as a plain file, but reading at its start fails.
        const FileServerItem *item = offer("/proc/self/mem");
        QVERIFY(item);
        // The connection closes; the header may or may not have left.
        const QByteArray got = play({ "GET /KEY/mem\n" }, item->key());
        QVERIFY2(got.isEmpty() || got == header("application/octet-stream", 0), got.constData());
        QVERIFY2(m_log->has("0000: read error: "), qPrintable(m_log->all));
        QVERIFY(!m_log->has("sent "));
        QVERIFY(m_owner.progress.isEmpty());
        QCOMPARE(m_owner.finished, 0);
    }

    void anOwnerThatIsGoneStillLetsTheFileGo()
    {
        auto owner = std::make_unique<OfferOwner>();
        const QString key = m_server->offerFile(m_text, {}, {}, owner.get())->key();
        owner.reset();
        QCOMPARE(play({ "GET /KEY/a.txt\n" }, key), header("text/plain", 12) + "hello world\n");
    }

private:
    // root/pub/sub/a.txt, root/pub/inner -> sub/a.txt, root/pub/out ->
    // root/secret.txt, root/pub/outdir -> root/pub2, root/via -> root,
    // root/publink -> root/pub.
    void makeFolderTree()
    {
        const QDir root(m_dir.path());
        QVERIFY(!writeFile(root.filePath("pub/sub/a.txt"), "inside").isEmpty());
        QVERIFY(!writeFile(root.filePath("secret.txt"), "secret").isEmpty());
        QVERIFY(!writeFile(root.filePath("pub2/x.txt"), "other").isEmpty());
        QFile::link("sub/a.txt", root.filePath("pub/inner"));
        QFile::link(root.filePath("secret.txt"), root.filePath("pub/out"));
        QFile::link(root.filePath("pub2"), root.filePath("pub/outdir"));
        QFile::link(root.path(), root.filePath("via"));
        QFile::link(root.filePath("pub"), root.filePath("publink"));
        QVERIFY(QFileInfo(root.filePath("pub/out")).isSymLink());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<FileServerLogCapture> m_log;
    std::unique_ptr<FileServer> m_server;
    OfferOwner m_owner;
    OfferOwner m_keeper; // holds an offer open, so the server listens
    QString m_text;
};

QTEST_GUILESS_MAIN(TestFileServerTransfer)
#include "tst_fileserver_transfer.moc"
