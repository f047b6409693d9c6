/*
 * Tests the WebServices address builders in two ways. One compares the finished URLs byte for byte
 * with expected text, escaping and parameter order included. The other downloads each URL through
 * CZelHTTPDownload from a FakeWebService and looks at what the service received and answered. The
 * builders read the base from Endpoints when they are called, so each data function sets its
 * override first, stores finished URLs in the rows and then clears the override.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "shell/web/CZelHTTPDownload.h"
#include "shell/web/WebServices.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/shell/web/DownloadRecorder.h"

using Query = QList<QPair<QByteArray, QByteArray>>;
// Lets a test data column hold the type. The alias is needed as well: the comma inside QPair would
// split the macro's argument in two.
Q_DECLARE_METATYPE(Query)

class TestWebServices : public QObject
{
    Q_OBJECT

    FakeWebService m_web;

private slots:
    // The service listens before any data function asks for its base URL.
    void initTestCase() { QVERIFY(m_web.listen()); }
    void cleanup() { Endpoints::clearOverrides(); }

    void buildsEveryRequestOnTheConfiguredBase_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("expected");
        // Set here: data rows are made before the test function runs.
        Endpoints::setOverride(Endpoints::Key::WebBase, QStringLiteral("http://web.example:8081//"));
        // The override ends in two slashes, yet a single one is expected before "messenger".
        const QByteArray bin("http://web.example:8081/messenger/bin/");
        // An empty second argument leaves the id parameter out altogether instead of sending it
        // empty.
        QTest::newRow("banner list, first")
            << WebServices::adsListUrl("7", QString()) << bin + "ads_server_test.php?co_brand=7";
        QTest::newRow("banner list, next")
            << WebServices::adsListUrl("7", "ads 1") << bin + "ads_server_test.php?co_brand=7&id=ads%201";
        // Unescaped, the ampersand would start a second parameter and the line break would end the
        // request line early.
        QTest::newRow("banner image")
            << WebServices::bannerImageUrl("12&x=\r\n") << bin + "get_img.php?id=12%26x%3D%0D%0A";
        QTest::newRow("version") << WebServices::versionUrl("1") << bin + "get_version.php?id=1";
        QTest::newRow("update package")
            << WebServices::updatePackageUrl("1") << bin + "get_co_brand.php?id=1";
        // Same script as the package; the added sig=1 is what tells the two requests apart.
        QTest::newRow("update signature")
            << WebServices::updateSignatureUrl("1 2") << bin + "get_co_brand.php?id=1%202&sig=1";
        // The two UTF-8 bytes of the o with umlaut are escaped one by one. The plus becomes %2B
        // because a bare plus in a query is commonly read as a blank. The pwd parameter is sent
        // without a value.
        QTest::newRow("registration") << WebServices::registrationUrl("j\xc3\xb6rg", "a+b@c.d", "1")
                                      << bin + "registration.php?login=j%C3%B6rg&pwd=&email=a%2Bb%40c.d&id=1";
        QTest::newRow("password mail") << WebServices::passwordMailUrl("1", "jane", "j@x.org")
                                       << bin + "mail_passwd.php?id=1&login=jane&email=j%40x.org";
        QTest::newRow("invitation") << WebServices::inviteMailUrl("jane", "friend@x.org")
                                    << bin + "mail_notice.php?login=jane&email=friend%40x.org";
        QTest::newRow("external address") << WebServices::externalAddressUrl() << bin + "ip.php";
        // The feed has a base of its own; its query arrives encoded and
        // only what a URL cannot carry is escaped in it.
        Endpoints::setOverride(Endpoints::Key::SearchFeed, QStringLiteral("http://feed.example/"));
        // The percent signs and the plus pass unchanged: escaping them again would turn %C3 into
        // %25C3 and alter the search text.
        QTest::newRow("search feed") << WebServices::searchFeedUrl(144, "caf%C3%A9+bar", 0, 20, "10.0.0.1")
                                     << QByteArray(
                                            "http://feed.example/bin/getxml.asp?affid=144&MT=caf%C3%A9+bar"
                                            "&db=0&dc=20&rh=10.0.0.1");
        // Here the blank, ampersand, equals sign, line break and hash are escaped, so the text
        // stays inside MT and cannot cut the URL short at a fragment. The last argument is escaped
        // too.
        QTest::newRow("search feed, raw text") << WebServices::searchFeedUrl(7, "a b&c=\r\n#", 40, 5, "x&y")
                                               << QByteArray("http://feed.example/bin/getxml.asp?affid=7"
                                                             "&MT=a%20b%26c%3D%0D%0A%23&db=40&dc=5&rh=x%26y");
        // The rows hold finished text by now, so the comparisons no longer need the overrides.
        Endpoints::clearOverrides();
    }
    void buildsEveryRequestOnTheConfiguredBase()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, expected);
        QCOMPARE(url, expected);
    }

    void theBuiltInBaseIsUsedWithoutConfiguration()
    {
        // Compares with whatever webBase() returns, not a fixed address. The path is appended
        // directly, so this relies on a base without a trailing slash.
        QVERIFY(
            WebServices::externalAddressUrl().startsWith(Endpoints::webBase().toUtf8() + "/messenger/bin/"));
    }

    void everyRequestReachesTheService_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<Query>("query");
        QTest::addColumn<QByteArray>("reply");
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web.baseUrl());
        // The query column holds decoded names and values, while the URL carries them encoded.
        QTest::newRow("banner list") << WebServices::adsListUrl("7", "ads-1")
                                     << QByteArray("ads_server_test.php")
                                     << Query { { "co_brand", "7" }, { "id", "ads-1" } }
                                     << QByteArray("~~ID~ads-1");
        QTest::newRow("banner image") << WebServices::bannerImageUrl("102") << QByteArray("get_img.php")
                                      << Query { { "id", "102" } } << QByteArray("GIF89a");
        QTest::newRow("version") << WebServices::versionUrl("3") << QByteArray("get_version.php")
                                 << Query { { "id", "3" } } << QByteArray("105");
        QTest::newRow("update package")
            << WebServices::updatePackageUrl("3") << QByteArray("get_co_brand.php") << Query { { "id", "3" } }
            << QByteArray("PK\x03\x04");
        // The blank in the login must arrive as a blank again after the trip. The empty reply is a
        // prefix of any body, so this row checks the request and not the answer.
        QTest::newRow("registration")
            << WebServices::registrationUrl("jane doe", "j@x.org", "3") << QByteArray("registration.php")
            << Query { { "login", "jane doe" }, { "pwd", "" }, { "email", "j@x.org" }, { "id", "3" } }
            << QByteArray();
        QTest::newRow("password mail")
            << WebServices::passwordMailUrl("3", "jane", "j@x.org") << QByteArray("mail_passwd.php")
            << Query { { "id", "3" }, { "login", "jane" }, { "email", "j@x.org" } } << QByteArray("OK");
        QTest::newRow("invitation") << WebServices::inviteMailUrl("jane", "f@x.org")
                                    << QByteArray("mail_notice.php")
                                    << Query { { "login", "jane" }, { "email", "f@x.org" } }
                                    << QByteArray("OK");
        QTest::newRow("external address") << WebServices::externalAddressUrl() << QByteArray("ip.php")
                                          << Query {} << QByteArray("127.0.0.1");
        Endpoints::clearOverrides();
    }
    void everyRequestReachesTheService()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, script);
        QFETCH(Query, query);
        QFETCH(QByteArray, reply);
        // The service is shared by all rows and its request list keeps growing, so the test counts
        // from here.
        const int before = int(m_web.requests().size());
        CZelHTTPDownload download;
        // Attached before the download starts, and destroyed before the download it refers to.
        DownloadRecorder recorder(download);
        download.Download(url);
        // Keeps the event loop running until the download completes, or fails after the macro's
        // default of five seconds.
        QTRY_COMPARE(recorder.completions(), 1);
        QCOMPARE(m_web.requests().size(), before + 1);
        const FakeWebService::Request request = m_web.requests().last();
        QCOMPARE(request.script, script);
        // Counts the parameters sent: three ampersands mean four for the registration, and an
        // empty query means none for ip.php. The loop below looks up expected names only, so an
        // extra parameter would show up just here.
        QCOMPARE(request.query.count('&') + (request.query.isEmpty() ? 0 : 1), int(query.size()));
        for (const auto &[key, value] : query)
            QCOMPARE(request.value(key), value);
        // The expected reply is only the beginning of the body, such as the four leading bytes of
        // the package.
        QVERIFY(recorder.completion().body.startsWith(reply));
        QVERIFY2(m_web.failures().isEmpty(), qPrintable(m_web.failures().join('\n')));
    }
};

QTEST_MAIN(TestWebServices)
#include "tst_webservices.moc"
