/*
 * Checks CBannerWindow alone and then fed by a real CBannerLoader and CBannerList. A small skin
 * with one plain background is installed once, and its colour shows whether the window paints the
 * background or a banner. Clicks go either to a fake desktop, which records opened addresses, or
 * to the aSpecBanner signal. The last test follows the whole path: the loader fetches a set, its
 * callback assigns it to the list, and the current entry supplies the window's image, url and tip.
 */
#include <QtTest>

#include <QMovie>
#include <QTextDocument>

#include "Common/config/Endpoints.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/FailOnQtWarnings.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"
#include "tests/skin/SkinFixture.h"
#include "widgets/CBannerLoader.h"
#include "widgets/CBannerWindow.h"

class TestCBannerWindow : public QObject
{
    Q_OBJECT

    InstalledSkin m_skin;

    static void click(CBannerWindow &window)
    {
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

private slots:
    // Runs before each test and each data row, but after initTestCase, so the skin is already
    // installed by then.
    void init() { failOnQtWarnings(); }
    void initTestCase()
    {
        m_skin.image(QStringLiteral("banner.png"), solidImage(120, 30, QColor(10, 20, 30)));
        // The right and bottom edges of RECT are inclusive: 0 to 119 and 0 to 29 cover the full
        // 120 x 30 image, which is the size the window must take.
        QVERIFY(m_skin.install("IMAGE b = \"banner.png\"\n"
                               "SUBIMAGE(banner\\background, b, RECT(0,0,119,29))\n"
                               "LONG(banner\\offcet_left, 4) LONG(banner\\offcet_bottom, 6)\n"));
    }

    void showsTheBackgroundAndPlacesItself()
    {
        CBannerWindow window("banner");
        QCOMPARE(window.size(), QSize(120, 30));
        QVERIFY(!window.pixmap().isNull());
        QVERIFY(showsColour(&window, QColor(10, 20, 30)));
        QCOMPARE(window.GetSection(), QStringLiteral("banner"));
        QRect r(0, 0, 400, 300);
        // The rectangle goes in as the parent's area and comes back as the window's own place. The
        // top is 299 - 6 - 30 + 1 = 264, so the last row is 293, six above the parent's last row,
        // 299.
        window.ParentResize(r);
        QCOMPARE(r, QRect(4, 299 - 6 - 30 + 1, 120, 30)); // 6 above the bottom row
    }

    void opensWebBannersAndSearchesForWords_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("searched");
        QTest::newRow("web") << "http://www.example.com/spring?a=1"
                             << "http://www.example.com/spring?a=1"
                             << "";
        QTest::newRow("web, capitals") << "HTTP://WWW.EXAMPLE.COM/"
                                       << "http://www.example.com/"
                                       << "";
        QTest::newRow("word") << "weather"
                              << ""
                              << "weather";
        // The prefix counts only when written all in lower or all in upper case; a mixed spelling
        // is passed on as a search word with its letters unchanged.
        QTest::newRow("other spelling is a word") << "Http://x.example"
                                                  << ""
                                                  << "Http://x.example";
        // An address that does not begin with the web prefix is never opened, so a banner cannot
        // start a local file; its text is only searched for.
        QTest::newRow("other scheme is a word") << "file:///etc/passwd"
                                                << ""
                                                << "file:///etc/passwd";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }
    void opensWebBannersAndSearchesForWords()
    {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        QFETCH(QString, searched);
        FakeDesktop desktop;
        CBannerWindow window("banner");
        QSignalSpy searches(&window, &CBannerWindow::aSpecBanner);
        window.setUrl(url);
        // The hand cursor is expected in all the rows, including the one with an empty url, where
        // a click does nothing.
        QCOMPARE(window.cursor().shape(), Qt::PointingHandCursor);
        click(window);
        QCOMPARE(desktop.openedUrls.size(), opened.isEmpty() ? 0 : 1);
        // Lower case on both sides leaves the letter case of the opened address out of the
        // comparison, since QUrl itself turns scheme and host into lower case.
        if (!opened.isEmpty())
            QCOMPARE(desktop.openedUrls.first().toString().toLower(), opened);
        QCOMPARE(searches.size(), searched.isEmpty() ? 0 : 1);
        if (!searched.isEmpty())
            QCOMPARE(searches.first().first().toString(), searched);
        QVERIFY(desktop.calls.isEmpty());
    }

    void theTooltipIsPlainText()
    {
        CBannerWindow window("banner");
        const QString name = QStringLiteral("<b>Sale</b> & <img src=\"/etc/passwd\">");
        window.setTip(name);
        QTextDocument shown;
        // Reads the tooltip as HTML, as Qt would, and expects the original characters back, so the
        // markup in the name has to be escaped.
        shown.setHtml(window.toolTip());
        QCOMPARE(shown.toPlainText(), name);
        // Qt decodes the escapes only if it takes the text for rich text; otherwise the user would
        // see "&lt;b&gt;" spelled out.
        QVERIFY(Qt::mightBeRichText(window.toolTip()));
        // An empty name must give an empty tooltip, because markup wrapped around nothing would no
        // longer be empty and Qt could open a blank tip.
        window.setTip(QString());
        QCOMPARE(window.toolTip(), QString());
    }

    void gifBannersAnimate()
    {
        CBannerWindow window("banner");
        // The movie runs only while the window is shown, so without this the frame number would
        // never change below.
        window.show();
        window.setImage(FakeWebService::gifImage(16, 8, { 0xff0000, 0x0000ff }, 2));
        QVERIFY(window.movie());
        QCOMPARE(window.movie()->frameCount(), 2);
        QVERIFY(window.isAnimated());
        const int first = window.movie()->currentFrameNumber();
        QTRY_VERIFY(window.movie()->currentFrameNumber() != first);

        // A single frame still goes through a movie, but isAnimated tells it apart from one with
        // several frames.
        window.setImage(FakeWebService::gifImage(16, 8, { 0x00ff00 }));
        QVERIFY(window.movie());
        QVERIFY(!window.isAnimated());
        QTRY_VERIFY(showsColour(&window, QColor(0, 255, 0)));
    }

    void gifBannersPlayOnlyWhileShown()
    {
        QWidget frame;
        // The frame owns the window and deletes it. As its child the window is shown and hidden
        // along with it, which the next steps rely on.
        auto *window = new CBannerWindow("banner", &frame);
        window->setImage(FakeWebService::gifImage(16, 8, { 0xff0000, 0x0000ff }, 2));
        QVERIFY(window->isAnimated());
        // The states are compared without waiting, so the switch between paused and running has to
        // happen within show and hide themselves.
        QCOMPARE(window->movie()->state(), QMovie::Paused);
        frame.show();
        QCOMPARE(window->movie()->state(), QMovie::Running);
        frame.hide();
        QCOMPARE(window->movie()->state(), QMovie::Paused);
        frame.show();
        // Here the window is hidden by itself while its parent stays visible, which must pause the
        // movie just as hiding the parent does.
        window->hide();
        QCOMPARE(window->movie()->state(), QMovie::Paused);
        window->show();
        QCOMPARE(window->movie()->state(), QMovie::Running);
    }

    void unusableImagesShowTheBackground_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("error page") << QByteArray("not found");
    }
    void unusableImagesShowTheBackground()
    {
        QFETCH(QByteArray, data);
        CBannerWindow window("banner");
        // A good image comes first, so the test shows that unusable data removes the old movie as
        // well as failing to make a new one.
        window.setImage(FakeWebService::gifImage(16, 8, { 0xff0000, 0x0000ff }));
        window.setImage(data);
        QVERIFY(!window.movie());
        QVERIFY(!window.isAnimated());
        QVERIFY(showsColour(&window, QColor(10, 20, 30)));
    }

    void showsWhatTheServiceSent()
    {
        FakeWebService web;
        QVERIFY(web.listen());
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());
        CCoBrandInfo::instance().noBanner = false;
        CBannerLoader loader;
        loader.callback = [](BannerSet *set, void *user) {
            // A set that fails the check leaves the list as it was, so the wait on count below
            // ends only when a usable one has arrived.
            if (!set->isAcceptable())
                return;
            auto *loader = static_cast<CBannerLoader *>(user);
            loader->list.assign(*set);
        };
        loader.userData = &loader;
        QVERIFY(loader.RequestBanners());
        QTRY_COMPARE(loader.list.count(), 2);
        // The image bytes are already in the list by now, so the rest of the test needs no
        // address.
        Endpoints::clearOverrides();

        FakeDesktop desktop;
        CBannerWindow window("banner");
        QSignalSpy searches(&window, &CBannerWindow::aSpecBanner);
        // The other banner, "weather", comes first and is searched for; Next then brings the boss
        // banner, which opens its address. Next also runs after the second pass, but the window is
        // not updated again and still shows the boss banner's animated image.
        for (int shown = 0; shown < 2; ++shown, loader.list.Next()) {
            const BannerInfo &banner = loader.list.at(loader.list.current);
            window.setImage(banner.data);
            window.setUrl(loader.list.currentUrl());
            window.setTip(loader.list.currentName());
            QVERIFY(window.movie());
            click(window);
        }
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches.first().first().toString(), QStringLiteral("weather"));
        QCOMPARE(desktop.openedUrls, QList<QUrl>({ QUrl(QStringLiteral("http://www.example.com/spring")) }));
        QVERIFY(window.isAnimated());
    }
};

QTEST_MAIN(TestCBannerWindow)
#include "tst_cbannerwindow.moc"
