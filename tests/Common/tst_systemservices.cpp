/*
 * Exercises the desktop helpers for data folders, link launching, autostart, network names,
 * windows and the clock. Before each test, init() points the home and XDG variables at a fresh
 * temporary folder and installs recorders for opened addresses and notices. Tests then call a
 * helper and compare m_opened and m_notices, so no browser or message box appears. cleanup() takes
 * the recorders out again. The time tests rely on the process running in India's zone.
 */
#include <QtTest>

#include "Common/SystemServices.h"
#include "Common/UserNotice.h"
#include "Common/base/Clock.h"
#include "Common/config/Endpoints.h"
#include "platform/Desktop.h"
#include "platform/ui/WindowSystem.h"

#include <QWidget>

// Runs with TZ=Asia/Kolkata (a half-hour zone without summer time).
class TestSystemServices : public QObject
{
    Q_OBJECT
private:
    // Replaced in init(), which deletes the previous test's folder with its contents.
    std::unique_ptr<QTemporaryDir> m_home;
    QList<QUrl> m_opened;
    // What the recorder returns to the caller; false plays a desktop that cannot open the address.
    // The address is recorded either way.
    bool m_openResult = true;
    // One entry per notice, as caption, "|" and text.
    QStringList m_notices;

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home->filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_home->filePath("data").toUtf8());
        // dataFolders() sets this variable, and the environment belongs to the whole process, so
        // it must be cleared for the tests that follow.
        qunsetenv("TLM_DATA_DIR");
        m_opened.clear();
        m_notices.clear();
        m_openResult = true;
        Platform::setUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return m_openResult;
        });
        setCriticalNoticeHandler([this](QWidget *, const QString &caption, const QString &text) {
            m_notices << caption + "|" + text;
        });
    }
    void cleanup()
    {
        // Both recorders capture this, so they must not stay installed once the test object is
        // gone.
        Platform::setUrlOpener({});
        setCriticalNoticeHandler({});
    }

    void dataFolders()
    {
        QCOMPARE(appPath(), QStringLiteral("."));
        const QString xdg = m_home->filePath("data/tlm");
        QCOMPARE(dataDir(), xdg);
        QVERIFY(QFileInfo(xdg).isDir());
        // The override takes effect on the next call, so the folder is not remembered from the
        // first one. The closing slash is dropped from the result.
        qputenv("TLM_DATA_DIR", m_home->filePath("own/").toUtf8());
        QCOMPARE(dataDir(), m_home->filePath("own"));
        QVERIFY(QFileInfo(m_home->filePath("own")).isDir());
        QCOMPARE(downloadsDir(), m_home->filePath("own/Downloads"));
        QVERIFY(QFileInfo(m_home->filePath("own/Downloads")).isDir());
        // A second call finds the folder already there and must still return the same path.
        QCOMPARE(downloadsDir(), m_home->filePath("own/Downloads"));
    }

    void searchTemplate()
    {
        // The template is looked up in the current directory, which is process-wide, hence the
        // change back at the end.
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_home->path());
        QVERIFY(loadSearchTemplate().isEmpty());
        QFile f("search.tpl");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The lone byte 0xe9 is é in Latin-1 but not valid UTF-8, so the file has to be read as
        // single-byte text. The placeholder stays in the result for the caller to fill.
        f.write("<html>caf\xe9 %RESULTS%</html>");
        f.close();
        QCOMPARE(loadSearchTemplate(), QString::fromUtf8("<html>café %RESULTS%</html>"));
        QDir::setCurrent(old);
    }

    void launchUrlOpensOnlyKnownSchemes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://example.com/a?b=c" << true;
        QTest::newRow("https upper case") << "HTTPS://example.com" << true;
        QTest::newRow("ftp") << "ftp://ftp.example.com" << true;
        QTest::newRow("news") << "news:comp.lang.c" << true;
        QTest::newRow("mailto") << "mailto:a@example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("plain path") << "/etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void launchUrlOpensOnlyKnownSchemes()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        launchUrl(address);
        // Each address ends in exactly one opening or exactly one notice.
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
        QCOMPARE(m_notices.size(), opened ? 0 : 1);
    }

    void failedOpenShowsOneNotice()
    {
        m_openResult = false;
        launchUrl("http://example.com");
        QCOMPARE(m_notices,
            QStringList { "TL: URL error|Unable to open the URL. Ensure that you have a web browser "
                          "installed." });
    }

    void localFilesAndHelp()
    {
        const QString file = m_home->filePath("notice.html");
        // The file does not exist yet: this call must give a notice and open nothing, which the
        // one-entry m_opened list below confirms.
        launchLocalFile(file);
        QCOMPARE(m_notices.size(), 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        launchLocalFile(file);
        QCOMPARE(m_opened, QList<QUrl> { QUrl::fromLocalFile(file) });

        // Help pages are looked up beside the test program, outside the temporary folder, so the
        // page has to be removed by hand at the end.
        const QString helpDir = QCoreApplication::applicationDirPath() + "/help";
        QVERIFY(QDir().mkpath(helpDir));
        QFile page(helpDir + "/TestPage.html");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();
        showHelp("TestPage.html");
        QCOMPARE(m_opened.last(), QUrl::fromLocalFile(helpDir + "/TestPage.html"));
        // Opens nothing: the count stays at two, the local file and the help page.
        showHelp("../TestPage.html");
        QCOMPARE(m_opened.size(), 2);
        QFile::remove(helpDir + "/TestPage.html");
    }

    void autoStartFile()
    {
        QVERIFY(!isAutoStart());
        QVERIFY(setAutoStart(true));
        QVERIFY(isAutoStart());
        const QString entry = m_home->filePath("config/autostart/TessalineMessenger.desktop");
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The quotes keep a program path with blanks together as one argument.
        QVERIFY(f.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
        QVERIFY(setAutoStart(false));
        QVERIFY(!isAutoStart());
    }

    void networkNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("icq") << "12345@icq"
                             << "Mirabilis (ICQ)";
        // The network part is compared with its case, so "ICQ" finds no name.
        QTest::newRow("ICQ other case") << "12345@ICQ"
                                        << "";
        // The resource behind the slash is left out of the lookup.
        QTest::newRow("aol") << "sn@aol/res"
                             << "America Online (AIM)";
        QTest::newRow("msn") << "a@msn"
                             << "Microsoft (MSN)";
        QTest::newRow("yahoo") << "y@yahoo"
                               << "Yahoo (YIM)";
        QTest::newRow("home") << "bob@" + Endpoints::homeDomain() << "Brand";
        QTest::newRow("elsewhere") << "bob@jabber.org"
                                   << "";
    }
    void networkNames()
    {
        setHomeNetworkName("Brand");
        QFETCH(QString, address);
        // QTEST fetches the "name" column itself, so it needs no QFETCH.
        QTEST(networkName(address), "name");
        // The home name is set again for each row; that must replace the fifth entry and not add
        // one.
        QCOMPARE(networkTable().size(), 5);
    }

    void raisesWindows()
    {
        // Null must be accepted; a crash here would end the whole run.
        raiseWindow(nullptr);
        QWidget w;
        raiseWindow(&w);
        QVERIFY(w.isVisible());
    }

    void systemFacts()
    {
        QVERIFY(!osName().isEmpty());
        // The offset is in whole hours: 5:30 gives 5. Code that needs the half hour has to go
        // through Clock.
        QCOMPARE(timeZoneOffset(), 5);
        QCOMPARE(timeZoneName(), QStringLiteral("India Standard Time"));
        QVERIFY(timeZoneName().size() <= 32);
    }

    void wireStampsUseTheRealOffset()
    {
        const QDateTime utc(QDate(2024, 1, 1), QTime(12, 0), QTimeZone::utc());
        // The argument carries no zone, and its clock reading is taken as UTC: 12:00 plus 5:30
        // gives 17:30. An offset cut to whole hours would give 17:00.
        const QDateTime local = Clock::localFromUtc(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        QCOMPARE(local.time(), QTime(17, 30));
        QCOMPARE(Clock::utcFromLocal(local), utc);
    }

    void clockCanBeFixed()
    {
        const QDateTime fixed(QDate(2030, 6, 1), QTime(0, 0), QTimeZone::utc());
        // The source refers to a local variable, so it must be taken out before this function
        // returns.
        Clock::setUtcSource([&] { return fixed; });
        QCOMPARE(Clock::currentTime(), quint32(fixed.toSecsSinceEpoch()));
        QCOMPARE(Clock::currentDateTime().time(), QTime(5, 30));
        // An empty source brings back the system clock. The check below allows a few seconds
        // because the two readings are taken one after the other.
        Clock::setUtcSource({});
        QVERIFY(qAbs(Clock::currentDateTimeUtc().secsTo(QDateTime::currentDateTimeUtc())) < 5);
    }
};

// Needs the full application object, because raisesWindows() creates a widget.
QTEST_MAIN(TestSystemServices)
#include "tst_systemservices.moc"
