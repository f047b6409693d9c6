#include <QtTest>

#include "Common/CAppConfig.h"
#include "shell/web/CZelHTTPDownload.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeSocksProxy.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/shell/web/DownloadRecorder.h"

using Reply = FakeWebService::Reply;
using namespace std::chrono_literals;

namespace
{

void publish(const CProxySettings &settings)
{
    CAppConfig::instance().defaultproxy = settings;
    CAppConfig::publishProxy();
}

QByteArray scriptUrl(const FakeWebService &web, const QByteArray &tail)
{
    return web.baseUrl().toLatin1() + "/messenger/bin/" + tail;
}

Reply withBody(const QByteArray &body)
{
    return FakeWebService::okReply(body);
}

} // namespace

class TestCZelHTTPDownload : public QObject
{
    Q_OBJECT

    // Downloads url from a fresh downloader and waits for its end.
    static void fetch(CZelHTTPDownload &download, DownloadRecorder &recorder, const QByteArray &url)
    {
        download.Download(url);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.completions(), 1, 10000);
    }

private slots:
    void init() { publish(CProxySettings()); }

    void sendsTheBareRequestLine_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("expectedTarget");
        QTest::newRow("query") << QByteArray("get_version.php?id=1") << QByteArray("get_version.php?id=1");
        QTest::newRow("no query") << QByteArray("ip.php") << QByteArray("ip.php");
        // Whatever a URL holds, the request stays one line.
        QTest::newRow("line break and blank")
            << QByteArray("ip.php?x=1\r\nHost: evil two") << QByteArray("ip.php?x=1%0D%0AHost:%20evil%20two");
        QTest::newRow("beyond ASCII") << QByteArray("ip.php?n=\xc3\xa9") << QByteArray("ip.php?n=%C3%A9");
    }
    void sendsTheBareRequestLine()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, expectedTarget);
        FakeWebService web;
        QVERIFY(web.listen());
        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        fetch(download, recorder, scriptUrl(web, tail));
        QCOMPARE(web.requests().size(), 1);
        QCOMPARE(web.requests().first().raw, "GET " + scriptUrl(web, expectedTarget) + " HTTP/1.0\n\n");
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
    }

    void deliversTheBodyOfEveryReplyShape_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("total");

        const QByteArray text("first line\n\nsecond line\n");
        QTest::newRow("CRLF header") << withBody(text) << text << qint64(text.size());
        Reply lf = withBody(text);
        lf.lineEnd = "\n";
        QTest::newRow("LF header") << lf << text << qint64(text.size());
        Reply noLength = withBody(text);
        noLength.contentLength = false;
        QTest::newRow("no Content-Length: total is what came") << noLength << text << qint64(text.size());
        Reply cramped = withBody(text);
        cramped.contentLength = false;
        cramped.headers = { "Content-Length:5" };
        QTest::newRow("Content-Length without blank is not read") << cramped << text << qint64(text.size());
        Reply upper = withBody("12345");
        upper.contentLength = false;
        upper.headers = { "CONTENT-LENGTH: 9" };
        QTest::newRow("header name in any case, cut short") << upper << QByteArray("12345") << qint64(9);
        Reply headerless = withBody("OK");
        headerless.noHeader = true;
        QTest::newRow("no header at all") << headerless << QByteArray("OK") << qint64(2);
        Reply error = withBody("gone");
        error.status = "HTTP/1.0 404 Not Found";
        QTest::newRow("error page is a body too") << error << QByteArray("gone") << qint64(4);
        // A body with blank lines after a CRLF header keeps them.
        const QByteArray blanks("a\n\nb\r\n\r\nc");
        QTest::newRow("blank lines in the body") << withBody(blanks) << blanks << qint64(blanks.size());
        const QByteArray binary("\x00\x01\n\n\x00\xff", 6);
        QTest::newRow("binary body") << withBody(binary) << binary << qint64(binary.size());
        QTest::newRow("empty body") << withBody(QByteArray()) << QByteArray() << qint64(0);

        // The header split over reads, at every size up to the whole header.
        for (int size : { 1, 2, 5, 17, 38, 39, 40 }) {
            Reply split = withBody(text);
            split.chunkSize = size;
            split.chunkDelayMs = 5;
            QTest::addRow("pieces of %d bytes", size) << split << text << qint64(text.size());
        }
        Reply splitLf = lf;
        splitLf.chunkSize = 1;
        splitLf.chunkDelayMs = 2;
        QTest::newRow("LF header byte by byte") << splitLf << text << qint64(text.size());
        Reply splitBare = headerless;
        splitBare.body = "HTTP-less reply";
        splitBare.chunkSize = 3;
        splitBare.chunkDelayMs = 5;
        QTest::newRow("headerless in pieces") << splitBare << QByteArray("HTTP-less reply") << qint64(15);
    }
    void deliversTheBodyOfEveryReplyShape()
    {
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(qint64, total);
        FakeWebService web;
        QVERIFY(web.listen());
        web.setReply("get_version.php", reply);
        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        fetch(download, recorder, scriptUrl(web, "get_version.php?id=1"));

        const DownloadRecorder::Record end = recorder.completion();
        QCOMPARE(end.body, body);
        QCOMPARE(end.info.received, qint64(body.size()));
        QCOMPARE(end.info.total, total);
        QCOMPARE(end.dataWasNull, body.isEmpty());
        QCOMPARE(recorder.records.last().info.completed, true);
        QCOMPARE(recorder.finished, 1);
        QCOMPARE(recorder.streamed(), body);
        // Every progress record holds a prefix of the body.
        for (const DownloadRecorder::Record &record : recorder.records) {
            QVERIFY(body.startsWith(record.body));
            QCOMPARE(record.info.user, static_cast<void *>(&recorder));
        }
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
    }

    void reportsProgressAfterEachRead()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        Reply reply = withBody("0123456789");
        const qsizetype headerSize = reply.bytes().indexOf("\r\n\r\n") + 4;
        reply.cutAt = { headerSize + 4, headerSize + 8 };
        reply.chunkDelayMs = FakeWebService::HoldChunks;
        web.setReply("get_version.php", reply);
        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        download.Download(scriptUrl(web, "get_version.php"));

        QTRY_COMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.records.at(0).info.completed, false);
        QCOMPARE(recorder.records.at(0).info.total, qint64(10));
        QCOMPARE(recorder.records.at(0).info.received, qint64(4));
        QCOMPARE(recorder.records.at(0).body, QByteArray("0123"));
        web.releaseChunk();
        QTRY_COMPARE(recorder.records.size(), 2);
        QCOMPARE(recorder.records.at(1).info.completed, false);
        QCOMPARE(recorder.records.at(1).body, QByteArray("01234567"));
        QCOMPARE(recorder.pieces, QList<QByteArray>({ "0123", "4567" }));
        QCOMPARE(recorder.finished, 0);
        web.releaseChunk();
        QTRY_COMPARE(recorder.completions(), 1);
        QCOMPARE(recorder.records.size(), 4);
        QCOMPARE(recorder.completion().body, QByteArray("0123456789"));
        QCOMPARE(recorder.completion().info.total, qint64(10));
        QCOMPARE(recorder.finished, 1);
    }

    void endsEveryFailedDownloadWithOneCompletion_data()
    {
        QTest::addColumn<QByteArray>("url");
        const quint16 closed = closedLocalPort();
        QTest::newRow("refused")
            << QStringLiteral("http://127.0.0.1:%1/messenger/bin/ip.php").arg(closed).toLatin1();
        QTest::newRow("no scheme separator") << QByteArray("127.0.0.1/messenger/bin/ip.php");
        QTest::newRow("port out of range") << QByteArray("http://127.0.0.1:99999/messenger/bin/ip.php");
    }
    void endsEveryFailedDownloadWithOneCompletion()
    {
        QFETCH(QByteArray, url);
        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        fetch(download, recorder, url);
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.completion().info.received, qint64(0));
        QCOMPARE(recorder.completion().info.total, qint64(0));
        QVERIFY(recorder.completion().dataWasNull);
        QCOMPARE(recorder.finished, 1);
    }

    void cutOffRepliesShowInTheCounts_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("total");
        Reply cut = withBody("0123456789");
        cut.stopAfter = cut.bytes().size() - 6;
        QTest::newRow("closed inside the body") << cut << QByteArray("0123") << qint64(10);
        Reply header = withBody("0123456789");
        header.stopAfter = 20;
        QTest::newRow("closed inside the header") << header << QByteArray() << qint64(0);
        Reply silent = withBody(QByteArray());
        silent.stopAfter = 0;
        QTest::newRow("closed without a word") << silent << QByteArray() << qint64(0);
    }
    void cutOffRepliesShowInTheCounts()
    {
        QFETCH(Reply, reply);
        QFETCH(QByteArray, body);
        QFETCH(qint64, total);
        FakeWebService web;
        QVERIFY(web.listen());
        web.setReply("ip.php", reply);
        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        fetch(download, recorder, scriptUrl(web, "ip.php"));
        QCOMPARE(recorder.completion().body, body);
        QCOMPARE(recorder.completion().info.received, qint64(body.size()));
        QCOMPARE(recorder.completion().info.total, total);
        QCOMPARE(recorder.finished, 1);
    }

    // A body cut off by idleness never looks whole, with or without a
    // length announced.
    void anIdleConnectionFails_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<qint64>("total");
        QTest::newRow("Content-Length") << true << qint64(10);
        QTest::newRow("no Content-Length: total stays unknown") << false << qint64(0);
    }
    void anIdleConnectionFails()
    {
        QFETCH(bool, contentLength);
        QFETCH(qint64, total);
        QCOMPARE(CZelHTTPDownload::IdleTimeout, 30000ms);
        FakeWebService web;
        QVERIFY(web.listen());
        Reply hang = withBody("0123456789");
        hang.contentLength = contentLength;
        hang.stopAfter = hang.bytes().size() - 4;
        hang.end = Reply::Hang;
        web.setReply("ip.php", hang);
        CZelHTTPDownload download;
        download.setIdleTimeout(300ms);
        DownloadRecorder recorder(download);
        QElapsedTimer clock;
        clock.start();
        fetch(download, recorder, scriptUrl(web, "ip.php"));
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(recorder.completion().body, QByteArray("012345"));
        QCOMPARE(recorder.completion().info.received, qint64(6));
        QCOMPARE(recorder.completion().info.total, total);
        QCOMPARE(recorder.finished, 1);
        // The downloader has hung up.
        QTRY_COMPARE(web.openConnections(), 0);
    }

    // Whatever the server does, a download ends bounded: its cap holds while
    // reading, an announced length holds, and neither a drip nor a stall
    // outlasts the limits. Only the row at the cap is whole.
    void boundsEveryDownload_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<int>("timeLimitMs");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<qint64>("maxReceived");
        QTest::addColumn<qint64>("total");
        const int longMs = 60000;

        Reply endless = withBody(QByteArray());
        endless.contentLength = false;
        endless.endlessPiece = 64 * 1024;
        QTest::newRow("endless body, no length")
            << endless << qint64(100000) << longMs << longMs << true << qint64(100000) << qint64(0);
        Reply noHeader = endless;
        noHeader.noHeader = true;
        QTest::newRow("endless bytes without a header")
            << noHeader << qint64(100000) << longMs << longMs << true << qint64(100000) << qint64(0);
        Reply longer = withBody("0123456789");
        longer.endlessPiece = 4096;
        QTest::newRow("more than the announced length: the announced body")
            << longer << qint64(100000) << longMs << longMs << false << qint64(10) << qint64(10);
        QTest::newRow("announced length over the cap")
            << withBody(QByteArray(2000, 'a')) << qint64(1000) << longMs << longMs << true << qint64(0)
            << qint64(2000);
        Reply unannounced = withBody(QByteArray(2000, 'a'));
        unannounced.contentLength = false;
        QTest::newRow("unannounced body over the cap")
            << unannounced << qint64(1000) << longMs << longMs << true << qint64(1000) << qint64(0);
        QTest::newRow("body exactly at the cap") << withBody(QByteArray(1000, 'a')) << qint64(1000) << longMs
                                                 << longMs << false << qint64(1000) << qint64(1000);
        Reply drip = withBody(QByteArray());
        drip.contentLength = false;
        drip.endlessPiece = 1;
        drip.chunkDelayMs = 20;
        QTest::newRow("a byte at a time: the time limit")
            << drip << qint64(100000) << 400 << longMs << true << qint64(100) << qint64(0);
        QTest::newRow("a byte at a time: the idle limit")
            << drip << qint64(100000) << longMs << 400 << true << qint64(100) << qint64(0);
        Reply stall = withBody("0123456789");
        stall.stopAfter = stall.bytes().size() - 4;
        stall.end = Reply::Hang;
        QTest::newRow("a stall: the time limit")
            << stall << qint64(100000) << 400 << longMs << true << qint64(6) << qint64(10);
    }
    void boundsEveryDownload()
    {
        QFETCH(Reply, reply);
        QFETCH(qint64, maxSize);
        QFETCH(int, timeLimitMs);
        QFETCH(int, idleMs);
        QFETCH(bool, cut);
        QFETCH(qint64, maxReceived);
        QFETCH(qint64, total);
        FakeWebService web;
        QVERIFY(web.listen());
        web.setReply("ip.php", reply);
        CZelHTTPDownload download;
        download.setMaxSize(maxSize);
        download.setTimeLimit(std::chrono::milliseconds(timeLimitMs));
        download.setIdleTimeout(std::chrono::milliseconds(idleMs));
        DownloadRecorder recorder(download);
        fetch(download, recorder, scriptUrl(web, "ip.php"));
        const DownloadRecorder::Record done = recorder.completion();
        QCOMPARE(download.cutOff(), cut);
        QVERIFY2(done.info.received <= maxReceived, qPrintable(QString::number(done.info.received)));
        QCOMPARE(done.info.total, total);
        // What every caller takes for a whole reply.
        QCOMPARE(done.info.received > 0 && done.info.received == done.info.total, !cut);
        QCOMPARE(recorder.streamed().size(), qsizetype(done.info.received));
        QCOMPARE(recorder.finished, 1);
        QTRY_COMPARE(web.openConnections(), 0);
    }

    // Abort hangs up on a stalled server at once and reports nothing, not
    // even when the idle limit would have run out.
    void abortReportsNothing()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        Reply stall = withBody("0123456789");
        stall.stopAfter = stall.bytes().size() - 4;
        stall.end = Reply::Hang;
        web.setReply("ip.php", stall);
        CZelHTTPDownload download;
        download.setIdleTimeout(100ms);
        DownloadRecorder recorder(download);
        download.Download(scriptUrl(web, "ip.php"));
        QTRY_COMPARE(recorder.streamed(), QByteArray("012345"));
        const qsizetype before = recorder.records.size();
        download.Abort();
        QTRY_COMPARE(web.openConnections(), 0);
        QTest::qWait(300); // past the idle limit
        QCOMPARE(recorder.records.size(), before);
        QCOMPARE(recorder.completions(), 0);
        QCOMPARE(recorder.finished, 0);
        QVERIFY(!download.cutOff());
    }

    void aNewDownloadDropsTheRunningOne()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        Reply held = withBody("first body");
        held.chunkSize = 5;
        held.chunkDelayMs = FakeWebService::HoldChunks;
        web.setReply("get_version.php", held);
        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        download.Download(scriptUrl(web, "get_version.php"));
        QTRY_COMPARE(web.heldConnections(), 1);

        download.Download(scriptUrl(web, "ip.php"));
        QTRY_COMPARE(recorder.completions(), 1);
        QCOMPARE(recorder.completion().body, QByteArray("127.0.0.1"));
        QCOMPARE(recorder.records.size(), 2); // one progress, one completion: none from the first
        QCOMPARE(recorder.finished, 1);
        QCOMPARE(download.url(), scriptUrl(web, "ip.php"));
        QTRY_COMPARE(web.openConnections(), 0);
    }

    void aCallbackMayStartTheNextDownload()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        CZelHTTPDownload download;
        struct Chain {
            CZelHTTPDownload *download;
            QByteArray next;
            QList<QByteArray> bodies;
        } chain { &download, scriptUrl(web, "mail_notice.php"), {} };
        download.SetCallback(
            [](HTTPDownloadInfo *info) {
                auto *chain = static_cast<Chain *>(info->user);
                if (!info->completed)
                    return;
                chain->bodies.append(QByteArray(info->data, qsizetype(info->received)));
                if (!chain->next.isEmpty())
                    chain->download->Download(std::exchange(chain->next, QByteArray()));
            },
            &chain);
        download.Download(scriptUrl(web, "ip.php"));
        QTRY_COMPARE(chain.bodies.size(), 2);
        QCOMPARE(chain.bodies, QList<QByteArray>({ "127.0.0.1", "OK" }));
        QCOMPARE(web.requests().size(), 2);
    }

    void signalsAloneWithoutCallback()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        CZelHTTPDownload download;
        QByteArray got;
        int finished = 0;
        connect(&download, &CZelHTTPDownload::aData, this, [&](const QByteArray &bytes) { got += bytes; });
        connect(&download, &CZelHTTPDownload::aFinished, this, [&] { ++finished; });
        download.Download(scriptUrl(web, "mail_passwd.php?id=1"));
        QTRY_COMPARE(finished, 1);
        QCOMPARE(got, QByteArray("OK"));
    }

    void goesThroughTheProxy_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("SOCKS4") << 1;
        QTest::newRow("SOCKS5") << 2;
    }
    void goesThroughTheProxy()
    {
        QFETCH(int, type);
        FakeWebService web;
        QVERIFY(web.listen());
        FakeSocksProxy proxy(type == 1 ? FakeSocksProxy::Socks4 : FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        CProxySettings settings;
        settings.strProxyHost = FakeSocksProxy::host();
        settings.nProxyPort = proxy.port();
        settings.nProxyType = type;
        publish(settings);

        CZelHTTPDownload download;
        DownloadRecorder recorder(download);
        fetch(download, recorder, scriptUrl(web, "get_co_brand.php?id=1"));
        QCOMPARE(proxy.connectionCount(), 1);
        QCOMPARE(proxy.requestedPort(), web.port());
        QCOMPARE(proxy.requestedAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(
            web.requests().first().raw, "GET " + scriptUrl(web, "get_co_brand.php?id=1") + " HTTP/1.0\n\n");
        QCOMPARE(recorder.completion().info.received, qint64(64 * 1024));
        QCOMPARE(recorder.completion().info.total, qint64(64 * 1024));
        QVERIFY(recorder.completion().body.startsWith("PK\x03\x04"));
        QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
    }

    void parsesHostAndPort_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("default port")
            << QByteArray("http://www.example.com/a?b=c") << "www.example.com" << 80;
        QTest::newRow("port") << QByteArray("http://host:8080/path") << "host" << 8080;
        QTest::newRow("port then letters") << QByteArray("http://host:81ab/") << "host" << 81;
        QTest::newRow("no path") << QByteArray("http://host") << "host" << 80;
        QTest::newRow("backslash") << QByteArray("http://host\\path") << "host" << 80;
        QTest::newRow("no scheme separator") << QByteArray("host:8080/path") << "" << 80;
        QTest::newRow("port too large") << QByteArray("http://host:65536/") << "host" << 0;
        QTest::newRow("port missing") << QByteArray("http://host:/") << "host" << 0;
    }
    void parsesHostAndPort()
    {
        QFETCH(QByteArray, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString gotHost = QStringLiteral("unset");
        quint16 gotPort = 1;
        CZelHTTPDownload::ParseUrl(url, gotHost, gotPort);
        QCOMPARE(gotHost, host);
        QCOMPARE(int(gotPort), port);
    }

    void destructionReportsNothing()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        Reply held = withBody("body");
        held.chunkSize = 3;
        held.chunkDelayMs = FakeWebService::HoldChunks;
        web.setReply("ip.php", held);
        int reports = 0;
        {
            CZelHTTPDownload download;
            download.SetCallback([](HTTPDownloadInfo *info) { ++*static_cast<int *>(info->user); }, &reports);
            connect(&download, &CZelHTTPDownload::aFinished, this, [&] { ++reports; });
            download.Download(scriptUrl(web, "ip.php"));
            QTRY_COMPARE(web.heldConnections(), 1);
        }
        QTRY_COMPARE(web.openConnections(), 0);
        QCOMPARE(reports, 0);
    }
};

QTEST_MAIN(TestCZelHTTPDownload)
#include "tst_czelhttpdownload.moc"
