/*
 * Runs CBannerLoader against a local fake web service and checks what it requests and what it
 * hands back. RequestBanners starts the work, the event loop inside the QTRY macros carries it on,
 * and the loader's callback delivers the sets to an Owner, which stores them. The proxy settings,
 * the endpoint override and the brand data are global, so init sets them again before each test,
 * and cleanup checks the fake's failures before destroying it.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/config/Endpoints.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/fakes/FakeSocksProxy.h"
#include "tests/fakes/FakeWebService.h"
#include "widgets/CBannerLoader.h"

namespace
{

// What the owner is handed: every set, in order.
struct Owner {
    explicit Owner(CBannerLoader &loader)
    {
        // The set is copied, so the tests can look at it after the callback has returned. The
        // lambda captures nothing and finds its Owner through the user pointer.
        loader.callback = [](BannerSet *set, void *user) { static_cast<Owner *>(user)->sets.append(*set); };
        // The loader keeps this address, so an Owner must not be copied or moved while the loader
        // can still call back.
        loader.userData = this;
    }
    // Leaves out sets without banners, so that waiting on its size counts only deliveries that
    // carry some. Tests that expect an empty set look at sets directly.
    QList<BannerSet> filled() const
    {
        QList<BannerSet> out;
        for (const BannerSet &set : sets) {
            if (!set.banners.isEmpty())
                out.append(set);
        }
        return out;
    }
    QList<BannerSet> sets;
};

void publish(const CProxySettings &settings)
{
    // The settings are stored first, since publishProxy takes no argument and has to find them in
    // the shared instance.
    CAppConfig::instance().defaultproxy = settings;
    CAppConfig::publishProxy();
}

} // namespace

class TestCBannerLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeWebService> m_web;

    // Lists the requests as script and query in the order the service received them, so one
    // comparison covers both their number and their sequence.
    QList<QByteArray> scripts() const
    {
        QList<QByteArray> out;
        for (const FakeWebService::Request &request : m_web->requests())
            out.append(request.script + '?' + request.query);
        return out;
    }

private slots:
    void init()
    {
        // Default settings replace the proxy that worksThroughTheProxy publishes, which would
        // otherwise still be in force for a test run after it.
        publish(CProxySettings());
        m_web = std::make_unique<FakeWebService>();
        QVERIFY(m_web->listen());
        Endpoints::setOverride(Endpoints::Key::WebBase, m_web->baseUrl());
        CCoBrandInfo::instance().coBrandId = QStringLiteral("7");
        // The brand data is a singleton and switchedOffByTheBrand turns banners off in it, so the
        // flag has to be put back here.
        CCoBrandInfo::instance().noBanner = false;
    }
    void cleanup()
    {
        QVERIFY2(m_web->failures().isEmpty(), qPrintable(m_web->failures().join('\n')));
        m_web.reset();
        Endpoints::clearOverrides();
    }

    void fetchesTheListThenEachImage()
    {
        CBannerLoader loader;
        Owner owner(loader);
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.filled().size(), 1);
        const BannerSet set = owner.filled().first();
        QCOMPARE(owner.sets.last().banners.size(), 2); // the full set comes last
        QCOMPARE(set.settingsValue, 1);
        QCOMPARE(set.nextMinutes, 2.5f);
        QCOMPARE(set.refreshMinutes, 30.0f);
        QCOMPARE(set.bossPercent, 20.0f);
        QVERIFY(set.isAcceptable());
        QCOMPARE(set.banners.at(0).url, QByteArray("http://www.example.com/spring"));
        QCOMPARE(set.banners.at(0).name, QByteArray("Spring sale"));
        QCOMPARE(set.banners.at(0).boss, true);
        QCOMPARE(set.banners.at(0).data, m_web->imageBytes("101"));
        QCOMPARE(set.banners.at(1).boss, false);
        QCOMPARE(set.banners.at(1).data, m_web->imageBytes("102"));
        // One image after the other, in list order.
        QCOMPARE(scripts(),
            QList<QByteArray>(
                { "ads_server_test.php?co_brand=7", "get_img.php?id=101", "get_img.php?id=102" }));
        QCOMPARE(loader.lastId, QStringLiteral("ads-1"));

        // The owner's rotation starts from the set.
        loader.list.assign(set);
        // With a boss share of 20 percent and nothing shown yet, the other banner at index 1 comes
        // first. After it, 0 of 1 shown is below 20 percent, so Next picks the boss banner.
        QCOMPARE(loader.list.currentUrl(), QStringLiteral("weather"));
        loader.list.Next();
        QCOMPARE(loader.list.currentName(), QStringLiteral("Spring sale"));

        // The next request names the previous reply.
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.filled().size(), 2);
        // Indexes 0 to 2 are the first list and its two images, so the second list request is
        // number 3. Its query carries the id kept in lastId, which the very first request did not
        // have.
        QCOMPARE(m_web->requests().at(3).script, QByteArray("ads_server_test.php"));
        QCOMPARE(m_web->requests().at(3).query, QByteArray("co_brand=7&id=ads-1"));
    }

    void switchedOffByTheBrand()
    {
        CCoBrandInfo::instance().noBanner = true;
        CBannerLoader loader;
        Owner owner(loader);
        // The false result is the only sign the caller gets: neither a request nor a callback
        // follows.
        QVERIFY(!loader.RequestBanners());
        QCOMPARE(m_web->requests().size(), 0);
        QCOMPARE(owner.sets.size(), 0);
    }

    void aFailedListGivesAnEmptySet()
    {
        CBannerLoader loader;
        Owner owner(loader);
        // An old id must not survive a failed list, so lastId starts filled and has to end up
        // empty. The owner still gets one callback, with an empty set, and so learns that the
        // request is over.
        loader.lastId = QStringLiteral("old");
        m_web->refuse();
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.sets.size(), 1);
        QVERIFY(owner.sets.first().banners.isEmpty());
        QVERIFY(!owner.sets.first().isAcceptable());
        QCOMPARE(loader.lastId, QString());
    }

    void aListWithoutSettingsIsNotAcceptable()
    {
        m_web->setReply("ads_server_test.php",
            FakeWebService::okReply(
                FakeWebService::adsReply("ads-2", QByteArray(), { { "weather", "Weather", "0", "102" } })));
        CBannerLoader loader;
        Owner owner(loader);
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.filled().size(), 1);
        // The loader delivers the set with its periods at zero and does not judge it, so the owner
        // has to ask isAcceptable before using it.
        QCOMPARE(owner.filled().first().nextMinutes, 0.0f);
        QVERIFY(!owner.filled().first().isAcceptable());
    }

    void aFailedImageLeavesThatBannerEmpty_data()
    {
        QTest::addColumn<FakeWebService::Reply>("imageReply");
        FakeWebService::Reply cut = FakeWebService::okReply(FakeWebService::gifImage(8, 4, { 0xff0000 }));
        // The connection closes ten bytes before the end of the reply, so part of the image
        // arrives and must be discarded. A stopAfter of 0 below closes it before a single byte is
        // sent.
        cut.stopAfter = cut.bytes().size() - 10;
        QTest::newRow("cut off") << cut;
        FakeWebService::Reply dropped = cut;
        dropped.stopAfter = 0;
        QTest::newRow("closed at once") << dropped;
    }
    void aFailedImageLeavesThatBannerEmpty()
    {
        QFETCH(FakeWebService::Reply, imageReply);
        m_web->setImageReply("101", imageReply);
        CBannerLoader loader;
        Owner owner(loader);
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.filled().size(), 1);
        QVERIFY(owner.filled().first().banners.at(0).data.isEmpty());
        // One failed image does not end the round: the next is still fetched, and the set is
        // delivered with data empty only for the banner that failed.
        QCOMPARE(owner.filled().first().banners.at(1).data, m_web->imageBytes("102"));
    }

    void aNewRequestDropsTheImagesOfTheOldSet()
    {
        FakeWebService::Reply held = FakeWebService::okReply(m_web->imageBytes("101"));
        held.chunkSize = 8;
        held.chunkDelayMs = FakeWebService::HoldChunks;
        m_web->setImageReply("101", held);
        CBannerLoader loader;
        Owner owner(loader);
        QVERIFY(loader.RequestBanners());
        // Waits until the service is holding the image reply, which places the second request in
        // the middle of the first round and not before or after it.
        QTRY_COMPARE(m_web->heldConnections(), 1);

        // The new image goes out at once and has different bytes, so the second round can finish
        // and its result can be told from the held one.
        m_web->setImage("101", FakeWebService::gifImage(4, 4, { 0x123456 }));
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.filled().size(), 1);
        QCOMPARE(owner.filled().first().banners.at(0).data, m_web->imageBytes("101"));
        // Once the old connection is gone and pending events have been handled, a late delivery
        // from the first round would show up as a second filled set.
        QTRY_COMPARE(m_web->openConnections(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(owner.filled().size(), 1);
    }

    void worksThroughTheProxy()
    {
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        CProxySettings settings;
        settings.strProxyHost = FakeSocksProxy::host();
        settings.nProxyPort = proxy.port();
        settings.nProxyType = 2;
        // Published before the loader is created, so the settings are in place for its first
        // connection.
        publish(settings);
        CBannerLoader loader;
        Owner owner(loader);
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(owner.filled().size(), 1);
        QCOMPARE(owner.filled().first().banners.at(1).data, m_web->imageBytes("102"));
        // One connection for the list and one for each of the two images, so nothing went round
        // the proxy.
        QCOMPARE(proxy.connectionCount(), 3);
        QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
    }
};

QTEST_MAIN(TestCBannerLoader)
#include "tst_cbannerloader.moc"
