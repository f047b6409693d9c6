/*
 * Runs the search dialog against a local XML feed and checks the requests it sends, the page it
 * renders and the links it opens. Each test writes a template into a temporary folder that is the
 * current directory for the whole run, points the feed endpoint at the service, creates the dialog
 * and waits for its status text to leave "Busy". The status line is thus the sign that a download
 * has ended, except in single mode, where the dialog's own deletion is. The template and the
 * endpoint must be in place before the dialog is created, since its constructor starts the first
 * download.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "dialogs/CDlgSearch.h"
#include "shell/web/CCoBrandInfo.h"
#include "skin/SafeTextWidgets.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/FakeWebService.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

namespace
{

const QByteArray FeedPath("/bin/getxml.asp");

// The fields go into the XML as they are, so a test must write markup characters as entities
// itself, as in "&amp;" within a click address.
struct Record {
    QByteArray title, url, description, bidprice, clickurl;
};

// The last attribute carries the number of records in this reply, not the position of the final
// one: the second page of 45 goes out with first 21 and last 20, while the dialog is expected to
// show "First - 21 Last - 40".
QByteArray feedReply(int total, int first, const QList<Record> &records, const QByteArray &status = "OK")
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<results status=\"" + status
        + "\" records=\"" + QByteArray::number(total) + "\" first=\"" + QByteArray::number(first)
        + "\" last=\"" + QByteArray::number(records.size()) + "\">";
    for (const Record &r : records) {
        xml += "<record><title>" + r.title + "</title><url>" + r.url + "</url><description>" + r.description
            + "</description><bidprice>" + r.bidprice + "</bidprice><clickurl>" + r.clickurl
            + "</clickurl></record>";
    }
    return xml + "</results>";
}

// A feed of `total` results that answers each request with the page its db
// and dc ask for.
FakeWebService::Responder pagingFeed(int total)
{
    // The total is captured by value because the responder is called long after pagingFeed has
    // returned. db is the number of results to skip and dc the number wanted: db=40 and dc=5 yield
    // results 41 to 45.
    return [total](const FakeWebService::Request &request) {
        const int skip = request.value("db").toInt();
        const int count = request.value("dc").toInt();
        QList<Record> page;
        // The smaller bound cuts the page at the end of the feed, and a skip at or beyond the
        // total gives a reply without records.
        for (int n = skip + 1; n <= qMin(total, skip + count); ++n)
            page << Record { "Result " + QByteArray::number(n), "www.example.org/" + QByteArray::number(n),
                "", "0.01", "http://click.example/" + QByteArray::number(n) };
        return FakeWebService::okReply(feedReply(total, skip + 1, page));
    };
}

} // namespace

class TestDlgSearch : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_folder; // a program folder with a template of the test's
    QString m_programFolder;

    // Truncating matters because the tests share one file: a shorter template would otherwise keep
    // the tail of a longer one. The file is flushed and closed when the QFile leaves scope, so the
    // text is on disk before a dialog is created.
    void useTemplate(const QByteArray &text)
    {
        QFile file(m_folder.filePath(QStringLiteral("search.tpl")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QList<QByteArray> queries(const FakeWebService &web)
    {
        QList<QByteArray> out;
        for (const FakeWebService::Request &request : web.requests())
            out << request.query;
        return out;
    }
    static QString status(CDlgSearch *dialog) { return dialog->statusLabel()->text(); }

private slots:
    // The dialog picks up search.tpl by way of the current directory, hence the switch to the
    // temporary folder. The brand id set here is the 7 that "#cid#" must render as.
    void initTestCase()
    {
        m_programFolder = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
        CCoBrandInfo::instance().coBrandId = QStringLiteral("7");
    }
    // Leaves the folder before QTemporaryDir removes it in its destructor, since Windows does not
    // delete a directory that is some process's current one.
    void cleanupTestCase() { QDir::setCurrent(m_programFolder); }
    // An ads id left by an earlier test would change affid in the request. With it empty the
    // dialog is expected to send 144.
    void init() { CCoBrandInfo::instance().adsId.clear(); }

    void pagesForwardAndBack()
    {
        useTemplate("<p>#num#. #title#</p>");
        FakeWebService web;
        QVERIFY(web.listen());
        web.setResponder(FeedPath, pagingFeed(45));
        // The base address ends in a slash here and in no other test. The request line below must
        // still have a single slash before "bin".
        Endpoints::setOverride(Endpoints::Key::SearchFeed, web.baseUrl() + QStringLiteral("/"));
        FakeDesktop desktop;
        QPointer<CDlgSearch> dialog
            = new CDlgSearch(nullptr, QStringLiteral("caf%C3%A9+bar"), QStringLiteral("10.0.0.1"), false);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Search"));
        QCOMPARE(dialog->size(), QSize(600, 400));
        // The event loop has not run yet, so this is the state the constructor leaves: a download
        // under way and both buttons locked against a second one.
        QCOMPARE(status(dialog), QStringLiteral("Busy"));
        QVERIFY(!dialog->nextButton()->isEnabled() && !dialog->prevButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QStringLiteral("First - 1 Last - 20 Total - 45"), 10000);
        // Both buttons are enabled even on the first page. They tell only that no download is
        // running; whether there is a page to go to is decided on the click.
        QVERIFY(dialog->nextButton()->isEnabled() && dialog->prevButton()->isEnabled());
        QCOMPARE(web.requests().first().line,
            "GET " + web.baseUrl().toLatin1()
                + "/bin/getxml.asp?affid=144&MT=caf%C3%A9+bar&db=0&dc=20"
                  "&rh=10.0.0.1 HTTP/1.0");
        QVERIFY(dialog->page().startsWith(QStringLiteral("<p>1. Result 1</p><p>2. Result 2</p>")));

        // A failing wait returns from this lambda only, so the test records the failure and goes
        // on to its next step.
        const auto step = [&](QPushButton *button, const QString &expected) {
            button->click();
            QTRY_COMPARE_WITH_TIMEOUT(status(dialog), expected, 10000);
        };
        step(dialog->nextButton(), QStringLiteral("First - 21 Last - 40 Total - 45"));
        // Only 5 of the 45 results remain after 40, so this request asks for dc=5 and not 20, as
        // the list of queries below confirms.
        step(dialog->nextButton(), QStringLiteral("First - 41 Last - 45 Total - 45"));
        QVERIFY(dialog->page().startsWith(QStringLiteral("<p>41. Result 41</p>")));
        dialog->nextButton()->click(); // the last page: nothing more to ask
        // A short last page goes back to the whole page before it.
        step(dialog->prevButton(), QStringLiteral("First - 21 Last - 40 Total - 45"));
        step(dialog->prevButton(), QStringLiteral("First - 1 Last - 20 Total - 45"));
        // Already at the start, so the click must send nothing. The status is read at once,
        // without waiting: a started download would show "Busy" here.
        dialog->prevButton()->click();
        QCOMPARE(status(dialog), QStringLiteral("First - 1 Last - 20 Total - 45"));

        QList<QByteArray> pages;
        // Cuts each query from "&db=" up to "&rh=", leaving just the paging part. Exactly five
        // entries are expected, which also proves that the clicks past either end sent no request.
        for (const QByteArray &query : queries(web))
            pages << query.mid(query.indexOf("&db="), query.indexOf("&rh=") - query.indexOf("&db="));
        QCOMPARE(pages,
            (QList<QByteArray> {
                "&db=0&dc=20", "&db=20&dc=20", "&db=40&dc=5", "&db=20&dc=20", "&db=0&dc=20" }));
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
        delete dialog.data();
    }

    // Tokens are replaced in a fixed order, so a value holding a later token
    // has it replaced too; every value shows as the feed wrote it.
    void rendersTheTemplate()
    {
        // The title below contains "#url#". Titles are replaced before addresses, so "T #url# é"
        // ends as "T u.example é".
        useTemplate("[#title#|#url#|#description#|#bidprice#|#clickurl#|#num#|#cid#]");
        CCoBrandInfo::instance().adsId = QStringLiteral("1234x");
        FakeWebService web;
        QVERIFY(web.listen());
        // Reading the XML turns the entities into real markup characters, so the description
        // reaches the dialog as an img tag. It must be escaped again for the page, or the browser
        // would treat it as HTML.
        web.setReply(FeedPath,
            FakeWebService::okReply(feedReply(2, 1,
                { { "T #url# \xc3\xa9", "u.example", "&lt;img src=\"/etc/passwd\"&gt;&lt;b&gt;x&lt;/b&gt;",
                      "1.5", "http://c.example/?a=1&amp;b=2" },
                    { "Two", "", "", "", "" } })));
        Endpoints::setOverride(Endpoints::Key::SearchFeed, web.baseUrl());
        FakeDesktop desktop;
        QPointer<CDlgSearch> dialog = new CDlgSearch(nullptr, QStringLiteral("q"), QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QStringLiteral("First - 1 Last - 2 Total - 2"), 10000);
        // Only the leading digits of the ads id "1234x" are sent.
        QCOMPARE(web.requests().first().value("affid"), QByteArray("1234"));
        // The second record has just a title: its four empty fields leave adjacent bars, and
        // "#num#" and "#cid#" are still filled, with 2 and 7. A token without a value is removed
        // and does not stay in the page as text.
        QCOMPARE(dialog->page(),
            QStringLiteral(
                "[T u.example \u00e9|u.example|&lt;img src=&quot;/etc/passwd&quot;&gt;&lt;b&gt;x&lt;/b&gt;"
                "|1.5|http://c.example/?a=1&amp;b=2|1|7][Two|||||2|7]"));
        // Plain text shows what a reader sees, the tag spelled out as characters. The HTML is
        // checked next to show that no image element was made of it.
        const QString shown = dialog->browser()->toPlainText();
        QVERIFY(shown.contains(QStringLiteral("<img src=\"/etc/passwd\"><b>x</b>")));
        QVERIFY(!dialog->browser()->toHtml().contains(QStringLiteral("<img")));
        delete dialog.data();
    }

    // Reads the search.tpl lying beside the test program, not the one in the temporary folder, so
    // a token dropped from that template is noticed.
    void theDefaultTemplateHasEveryToken()
    {
        QFile installed(QCoreApplication::applicationDirPath() + QStringLiteral("/search.tpl"));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        const QByteArray text = installed.readAll();
        for (const char *token :
            { "#title#", "#url#", "#description#", "#bidprice#", "#clickurl#", "#num#", "#cid#" })
            QVERIFY2(text.contains(token), token);
    }

    void failuresKeepThePage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refuse");
        // The reply does hold a record, so the row fails on its status alone and not for lack of
        // results.
        QTest::newRow("status not OK") << feedReply(1, 1, { { "x", "", "", "", "" } }, "ERROR") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not xml") << QByteArray("<html>busy</html") << false;
        // Well-formed XML with status OK, yet expected to end in the same error as a broken reply.
        QTest::newRow("doctype") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r status=\"OK\">&e;</r>")
                                 << false;
        QTest::newRow("refused connection") << QByteArray() << true;
    }
    void failuresKeepThePage()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, refuse);
        useTemplate("<p>#title#</p>");
        FakeWebService web;
        QVERIFY(web.listen());
        // The first page always succeeds, so there is something to keep; a request with any other
        // db gets the row's body. Capturing body by reference is sound because it is declared
        // before the service and so outlives it.
        web.setResponder(FeedPath, [&body](const FakeWebService::Request &request) {
            if (request.value("db") == "0")
                return FakeWebService::okReply(feedReply(30, 1, { { "Kept", "", "", "", "" } }));
            return FakeWebService::okReply(body);
        });
        Endpoints::setOverride(Endpoints::Key::SearchFeed, web.baseUrl());
        FakeDesktop desktop;
        QPointer<CDlgSearch> dialog = new CDlgSearch(nullptr, QStringLiteral("q"), QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QStringLiteral("First - 1 Last - 1 Total - 30"), 10000);
        // Refusing starts only once the first page is shown; any earlier and there would be no
        // page to keep.
        if (refuse)
            web.refuse();
        dialog->OnNext();
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QStringLiteral("Error: Unable download the page"), 10000);
        QCOMPARE(dialog->browser()->toPlainText(), QStringLiteral("Kept"));
        // The buttons must come back after a failure, or the user could not try again.
        QVERIFY(dialog->nextButton()->isEnabled() && dialog->prevButton()->isEnabled());
        QVERIFY(desktop.calls.isEmpty());
        delete dialog.data();
    }

    void clickedResultOpensAndIsReported()
    {
        useTemplate("<a href=\"#clickurl#\">#title#</a>");
        FakeWebService web;
        QVERIFY(web.listen());
        web.setResponder(FeedPath, pagingFeed(3));
        Endpoints::setOverride(Endpoints::Key::SearchFeed, web.baseUrl());
        FakeDesktop desktop;
        QPointer<CDlgSearch> dialog = new CDlgSearch(nullptr, QStringLiteral("q"), QString(), false);
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QStringLiteral("First - 1 Last - 3 Total - 3"), 10000);
        QSignalSpy clicked(dialog.data(), &CDlgSearch::aSearchLinkCicked);
        // Replaces the results with other content, so that the later check of the plain text
        // proves the click brought the result page back.
        dialog->browser()->setHtml(QStringLiteral("elsewhere"));
        emit dialog->browser()->anchorClicked(QUrl(QStringLiteral("http://click.example/2")));
        QCOMPARE(desktop.openedUrls, (QList<QUrl> { QUrl(QStringLiteral("http://click.example/2")) }));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("http://click.example/2"));
        // The template has links and no paragraphs, so the three titles run together without a
        // break.
        QCOMPARE(dialog->browser()->toPlainText(), QStringLiteral("Result 1Result 2Result 3"));
        // A link that is not a web address must be neither opened nor reported: both counts stay
        // at the 1 left by the click before.
        dialog->OnLink(QStringLiteral("file:///etc/passwd"));
        QCOMPARE(desktop.openedUrls.size(), 1);
        QCOMPARE(clicked.size(), 1);
        delete dialog.data();
    }

    // Single mode asks for one result, opens its web link and closes; the
    // dialog goes only after the download's signal has returned.
    void singleMode_data()
    {
        QTest::addColumn<QByteArray>("clickUrl");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << QByteArray("http://click.example/1") << true;
        QTest::newRow("https") << QByteArray("https://click.example/1") << true;
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false;
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("mail") << QByteArray("mailto:a@b.example") << false;
        // An empty address stands for a reply without records, although its total still says 1.
        // The dialog must close here too, with nothing to open.
        QTest::newRow("no record") << QByteArray() << false;
    }
    void singleMode()
    {
        QFETCH(QByteArray, clickUrl);
        QFETCH(bool, opened);
        useTemplate("#title#");
        FakeWebService web;
        QVERIFY(web.listen());
        const QList<Record> records
            = clickUrl.isEmpty() ? QList<Record>() : QList<Record> { { "One", "", "", "", clickUrl } };
        web.setReply(FeedPath, FakeWebService::okReply(feedReply(1, 1, records)));
        Endpoints::setOverride(Endpoints::Key::SearchFeed, web.baseUrl());
        FakeDesktop desktop;
        QPointer<CDlgSearch> dialog = new CDlgSearch(nullptr, QStringLiteral("banner+text"), QString(), true);
        // Attached before the event loop runs, so no signal can be missed. The spy keeps its
        // recordings after the dialog is gone, which lets them be counted at the end.
        QSignalSpy clicked(dialog.data(), &CDlgSearch::aSearchLinkCicked);
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        // Single mode asks for one result, where a normal search asks for up to 20.
        QCOMPARE(web.requests().first().value("dc"), QByteArray("1"));
        QCOMPARE(desktop.openedUrls.size(), opened ? 1 : 0);
        QCOMPARE(clicked.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(desktop.openedUrls.first(), QUrl(QString::fromLatin1(clickUrl)));
    }
};

QTEST_MAIN(TestDlgSearch)
#include "tst_cdlgsearch.moc"
