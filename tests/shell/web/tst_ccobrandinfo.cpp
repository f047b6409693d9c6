#include <QtTest>

#include "Common/SystemServices.h"
#include "Common/config/Endpoints.h"
#include "shell/web/AdsText.h"
#include "shell/web/CCoBrandInfo.h"
#include "tests/skin/TestSkinFolder.h"

class TestCCoBrandInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString brandFile(const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("co-brand.ini"));
        [&] { QVERIFY(writeFile(path, contents)); }();
        return path;
    }

private slots:
    void init()
    {
        Endpoints::clearOverrides();
        setHomeNetworkName(QStringLiteral("unset"));
    }

    void theProgramWideObjectStartsWithTheDefaults()
    {
        CCoBrandInfo &brand = CCoBrandInfo::instance();
        QCOMPARE(&brand, &CCoBrandInfo::instance());
        QCOMPARE(brand.coBrandId, QStringLiteral("1"));
        QCOMPARE(brand.version, QStringLiteral("100"));
        QCOMPARE(brand.coBrandName, QString());
        QCOMPARE(brand.adsId, QString());
        QCOMPARE(brand.noBanner, false);
    }

    void aMissingFileKeepsTheDefaults()
    {
        const QString host = Endpoints::defaultServerHost();
        CCoBrandInfo brand;
        QVERIFY(!brand.Load(m_dir.filePath(QStringLiteral("missing.ini"))));
        QCOMPARE(brand.coBrandId, QStringLiteral("1"));
        QCOMPARE(brand.version, QStringLiteral("100"));
        QCOMPARE(Endpoints::defaultServerHost(), host);
        QCOMPARE(Endpoints::defaultServerPort(), 5222);
        // The home network's name follows the brand, empty without one.
        QCOMPARE(networkTable().at(0).displayName, QString());
    }

    void readsTheBrandFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("fields"); // ID, name, version, ads ID
        QTest::addColumn<bool>("noBanner");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");

        const QString builtInServer = Endpoints::defaultServerHost();
        const QByteArray full("~~Co-brand ID~7\n~~Co-brand Name~Acme Chat\n~~Version~105.5\n~~Ads-id~4242\n"
                              "~~NoBanner~0\n~~Server~jabber.acme.example\n~~Port~5223\n");
        const QStringList acme { "7", "Acme Chat", "105.5", "4242" };
        QTest::newRow("every key") << full << acme << false << "jabber.acme.example" << 5223;
        QByteArray windows = full;
        windows.replace("\n", "\r\n");
        QTest::newRow("written on Windows") << windows << acme << false << "jabber.acme.example" << 5223;
        QTest::newRow("keys in any order, among other text") << QByteArray(
            "; brand file\n~~Port~5223\nnoise ~~Version~105.5\n~~Ads-id~4242\n~~Co-brand Name~Acme Chat\n"
            "~~Server~jabber.acme.example\n~~Co-brand ID~7") << acme
                                                             << false << "jabber.acme.example" << 5223;
        // Once the file exists, a key it lacks empties the field.
        QTest::newRow("only the server")
            << QByteArray("~~Server~chat.example.org\n") << QStringList { "", "", "", "" } << false
            << "chat.example.org" << 5222;
        QTest::newRow("empty server and port keep the defaults")
            << QByteArray("~~Server~\n~~Port~\n") << QStringList { "", "", "", "" } << false << builtInServer
            << 5222;
        QTest::newRow("port 0 is no port")
            << QByteArray("~~Port~0\n") << QStringList { "", "", "", "" } << false << builtInServer << 5222;
        QTest::newRow("port beyond 16 bits is no port")
            << QByteArray("~~Port~70000\n") << QStringList { "", "", "", "" } << false << builtInServer
            << 5222;
        QTest::newRow("port by its leading number")
            << QByteArray("~~Port~8080 (alt)\n") << QStringList { "", "", "", "" } << false << builtInServer
            << 8080;
        QTest::newRow("first of two values")
            << QByteArray("~~Co-brand ID~2\n~~Co-brand ID~3\n") << QStringList { "2", "", "", "" } << false
            << builtInServer << 5222;
        QTest::newRow("banners off") << QByteArray("~~NoBanner~1\n") << QStringList { "", "", "", "" } << true
                                     << builtInServer << 5222;
        QTest::newRow("yes is no number") << QByteArray("~~NoBanner~yes\n") << QStringList { "", "", "", "" }
                                          << false << builtInServer << 5222;
        QTest::newRow("keys are case-sensitive")
            << QByteArray("~~co-brand id~9\n~~nobanner~1\n") << QStringList { "", "", "", "" } << false
            << builtInServer << 5222;
        QTest::newRow("UTF-8 name") << QByteArray("~~Co-brand Name~Caf\xc3\xa9\n")
                                    << QStringList { "", QStringLiteral("Caf\u00e9"), "", "" } << false
                                    << builtInServer << 5222;
    }
    void readsTheBrandFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, fields);
        QFETCH(bool, noBanner);
        QFETCH(QString, server);
        QFETCH(int, port);
        CCoBrandInfo brand;
        QVERIFY(brand.Load(brandFile(contents)));
        QCOMPARE(QStringList({ brand.coBrandId, brand.coBrandName, brand.version, brand.adsId }), fields);
        QCOMPARE(brand.noBanner, noBanner);
        QCOMPARE(Endpoints::defaultServerHost(), server);
        QCOMPARE(Endpoints::defaultServerPort(), port);
        QCOMPARE(networkTable().at(0).displayName, fields.at(1));
    }

    void theBrandMayMoveTheOtherEndpoints()
    {
        CCoBrandInfo brand;
        QVERIFY(brand.Load(brandFile("~~Web base~http://ws.acme.example\r\n~~Home domain~acme.example\r\n"
                                     "~~File server port~8010\r\n~~Co-brand Name~Acme\r\n")));
        QCOMPARE(Endpoints::webBase(), QStringLiteral("http://ws.acme.example"));
        QCOMPARE(Endpoints::homeDomain(), QStringLiteral("acme.example"));
        QCOMPARE(Endpoints::intValue(Endpoints::Key::FileServerPort), 8010);
        QCOMPARE(networkName(QStringLiteral("jane@acme.example")), QStringLiteral("Acme"));
        // A test override (as the environment would) still wins.
        Endpoints::setOverride(Endpoints::Key::WebBase, QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(Endpoints::webBase(), QStringLiteral("http://127.0.0.1:1"));
    }

    void loadsFromTheProgramFolder()
    {
        const QString start = QDir::currentPath();
        brandFile("~~Co-brand ID~55\n");
        QDir::setCurrent(m_dir.path());
        CCoBrandInfo brand;
        const bool loaded = brand.Load();
        QDir::setCurrent(start);
        QVERIFY(loaded);
        QCOMPARE(brand.coBrandId, QStringLiteral("55"));
    }

    void readsKeyValueText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("value to the line feed") << QByteArray("~~A~1\n~~B~two\n") << QByteArray("B")
                                                << qsizetype(0) << qsizetype(10) << QByteArray("two");
        QTest::newRow("value to the end")
            << QByteArray("~~A~1") << QByteArray("A") << qsizetype(0) << qsizetype(4) << QByteArray("1");
        QTest::newRow("carriage return stays") << QByteArray("~~A~1\r\n") << QByteArray("A") << qsizetype(0)
                                               << qsizetype(4) << QByteArray("1\r");
        QTest::newRow("empty value") << QByteArray("~~A~\n~~A~2\n") << QByteArray("A") << qsizetype(0)
                                     << qsizetype(4) << QByteArray();
        QTest::newRow("missing") << QByteArray("~~A~1\n") << QByteArray("B") << qsizetype(0) << qsizetype(-1)
                                 << QByteArray();
        QTest::newRow("empty text") << QByteArray() << QByteArray("A") << qsizetype(0) << qsizetype(-1)
                                    << QByteArray();
        QTest::newRow("prefix of a longer key")
            << QByteArray("~~AB~1\n") << QByteArray("A") << qsizetype(0) << qsizetype(-1) << QByteArray();
        QTest::newRow("case-sensitive")
            << QByteArray("~~a~1\n") << QByteArray("A") << qsizetype(0) << qsizetype(-1) << QByteArray();
        QTest::newRow("at or after a position") << QByteArray("~~A~1\n~~A~2\n") << QByteArray("A")
                                                << qsizetype(1) << qsizetype(10) << QByteArray("2");
    }
    void readsKeyValueText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, position);
        QFETCH(QByteArray, value);
        QCOMPARE(FindAdsKey(text, key, from), position);
        QCOMPARE(GetAdsValue(text, key, from), value);
    }

    void readsLeadingNumbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << QByteArray("42") << 42;
        QTest::newRow("then text") << QByteArray("7up") << 7;
        QTest::newRow("blanks and sign") << QByteArray("  -3") << -3;
        QTest::newRow("word") << QByteArray("yes") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("saturates") << QByteArray("99999999999999999999") << std::numeric_limits<int>::max();
    }
    void readsLeadingNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, number);
        QCOMPARE(leadingNumber(text), number);
    }
};

QTEST_MAIN(TestCCoBrandInfo)
#include "tst_ccobrandinfo.moc"
