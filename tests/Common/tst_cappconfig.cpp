/*
 * Checks how CAppConfig loads, publishes and saves the proxy settings, with the password kept in a
 * credential store and not in the file. Each case starts in a new temporary folder with a reset
 * configuration and an empty in-memory store, which init sets up. The cases share the process-wide
 * configuration and store, so what was published stays published from one case to the next, and
 * the order of the slots matters.
 */
#include <QtTest>

#include "tests/Common/SettingsFiles.h"
#include "tests/fakes/FullDisk.h"

#include "Common/CAppConfig.h"
#include "Common/CredentialStore.h"

#include <QDomDocument>

class TestAppConfig : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned here: init moves the owning pointer into CCredentialStore and keeps this one to
    // look at the entries and to switch the store off and on.
    CMemoryCredentialStore *m_store = nullptr;

    CAppConfig &config() { return CAppConfig::instance(); }
    QString proxyKey() const
    {
        // The key is built from the absolute path of the configuration file, so it has to be asked
        // for after the data folder is set.
        return CCredentialStore::entryKey(
            QFileInfo(CAppConfig::configFilePath()).absoluteFilePath(), "proxy");
    }

private slots:
    void init()
    {
        // Replacing the pointer also deletes the folder of the case before.
        m_dir = std::make_unique<QTemporaryDir>();
        config() = CAppConfig(); // fresh proxy values and credential memory
        // Has to follow the assignment above, which would overwrite the folder.
        config().strDataDir = m_dir->path();
        auto store = std::make_unique<CMemoryCredentialStore>();
        // Taken before the move below, which leaves the local pointer empty.
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
    }

    void programWideValues()
    {
        QCOMPARE(CAppConfig::shortProductName(), QStringLiteral("TL"));
        QCOMPARE(CAppConfig::configFilePath(), m_dir->path() + "/config.dat");
    }

    // Runs first among the loading cases: nothing has been published yet.
    void missingFileStillPublishes()
    {
        // Qt Test runs slots in the order they are declared, so a loading case moved above this
        // one would break this check.
        QCOMPARE(CAppConfig::publishedProxy(), nullptr);
        QVERIFY(!CAppConfig::loadConfig());
        // The load failed and yet published. What is published is the address of the live
        // settings, not a copy, which is why the later change is seen.
        QCOMPARE(CAppConfig::publishedProxy(), &config().defaultproxy);
        // A proxy set later in the same run reaches the next connection.
        config().defaultproxy.nProxyType = 2;
        QCOMPARE(CAppConfig::publishedProxy()->nProxyType, 2);
    }

    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("host");
        QTest::newRow("empty root") << QByteArray("<tlmconf/>") << true << 0 << 1080 << QString();
        // The values below a foreign root are not taken over: the type stays 0 although the file
        // says 2.
        QTest::newRow("foreign root")
            << QByteArray("<other><firewall><defaultproxy><nProxyType>2</nProxyType>"
                          "</defaultproxy></firewall></other>")
            << false << 0 << 1080 << QString();
        QTest::newRow("not xml") << QByteArray("<tlmconf>") << false << 0 << 1080 << QString();
        // A port that is no number becomes 0 and not the default 1080, and the load still
        // succeeds. The version attribute does no harm either.
        QTest::newRow("values") << QByteArray(
            "<tlmconf version=\"9\"><firewall><defaultproxy>"
            "<nProxyType>1</nProxyType><strProxyHost>px</strProxyHost>"
            "<nProxyPort>x1</nProxyPort></defaultproxy></firewall></tlmconf>")
                                << true << 1 << 0 << "px";
    }
    void loadRules()
    {
        QFETCH(QByteArray, content);
        writeFile(CAppConfig::configFilePath(), content);
        QTEST(CAppConfig::loadConfig(), "ok");
        QTEST(config().defaultproxy.nProxyType, "type");
        QTEST(config().defaultproxy.nProxyPort, "port");
        QTEST(config().defaultproxy.strProxyHost, "host");
    }

    void saveWritesEveryValueAndNoPassword()
    {
        CProxySettings &p = config().defaultproxy;
        p.nProxyType = 2;
        p.strProxyHost = "socks.example";
        p.nProxyPort = 1081;
        p.strUsername = "joe";
        p.strPassword = "s3cret";
        p.bUserSocks5Pwd = true;
        QVERIFY(CAppConfig::saveConfig());
        const QByteArray saved = readFile(CAppConfig::configFilePath());
        // Searches the raw bytes, so the password may not turn up anywhere in the file, whatever
        // the element.
        QVERIFY(!saved.contains("s3cret"));
        QVERIFY(!saved.startsWith("<?xml"));
        QDomDocument doc;
        QVERIFY(doc.setContent(saved));
        QVERIFY(!doc.documentElement().hasAttribute("version"));
        const QDomElement proxy
            = doc.documentElement().firstChildElement("firewall").firstChildElement("defaultproxy");
        QStringList names;
        for (QDomElement e = proxy.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            names << e.tagName() + "=" + e.text();
        // Names, values and order are all compared. The password element stays in the file but is
        // empty.
        QCOMPARE(names,
            (QStringList { "nProxyType=2", "strProxyHost=socks.example", "nProxyPort=1081", "strUsername=joe",
                "strPassword=", "bUserSocks5Pwd=true" }));
        QCOMPARE(m_store->entries().value(proxyKey()), QStringLiteral("s3cret"));

        // Reset first, so that the values checked below can only come from the file and the store.
        config().defaultproxy = CProxySettings();
        QVERIFY(CAppConfig::loadConfig());
        QCOMPARE(config().defaultproxy.strPassword, QStringLiteral("s3cret"));
        QCOMPARE(config().defaultproxy.strProxyHost, QStringLiteral("socks.example"));
        QVERIFY(config().defaultproxy.bUserSocks5Pwd);
    }

    void clearTextPasswordMovesToStore()
    {
        writeFile(CAppConfig::configFilePath(),
            "<tlmconf><firewall><defaultproxy><strPassword>old</strPassword></defaultproxy></firewall></"
            "tlmconf>");
        // The store holds another password, to show that one in clear text in the file wins when
        // both exist.
        m_store->write(proxyKey(), "stale");
        QVERIFY(CAppConfig::loadConfig());
        QCOMPARE(config().defaultproxy.strPassword, QStringLiteral("old"));
        QVERIFY(CAppConfig::saveConfig());
        // Loading alone leaves the file as it is; this checks that the save takes the clear text
        // out.
        QVERIFY(!readFile(CAppConfig::configFilePath()).contains("old"));
        QCOMPARE(m_store->entries().value(proxyKey()), QStringLiteral("old"));
    }

    // The proxy password that could not be read at start is not removed by
    // the save at exit.
    void unreadProxyPasswordSurvivesTheSave()
    {
        writeFile(CAppConfig::configFilePath(), "<tlmconf><firewall><defaultproxy/></firewall></tlmconf>");
        m_store->write(proxyKey(), "kept");
        // With the store switched off the load still succeeds, but the password comes out empty.
        m_store->setAvailable(false);
        QVERIFY(CAppConfig::loadConfig());
        QCOMPARE(config().defaultproxy.strPassword, QString());
        m_store->setAvailable(true);
        // The password in memory is empty here because it could not be read. Writing that through
        // would wipe the entry in the store.
        QVERIFY(CAppConfig::saveConfig());
        QCOMPARE(m_store->entries().value(proxyKey()), QStringLiteral("kept"));
    }

    void fullDiskKeepsTheOldFile()
    {
        config().defaultproxy.strProxyHost = QStringLiteral("old.example");
        QVERIFY(CAppConfig::saveConfig());
        const QByteArray before = readFile(CAppConfig::configFilePath());
        config().defaultproxy.strProxyHost = QStringLiteral("new.example");
        {
            // Room for half the old file makes the save fail part of the way through. The block
            // ends the shortage before the file is compared.
            FullDisk full(before.size() / 2);
            QVERIFY(full.isActive());
            QString reason;
            QVERIFY(!CAppConfig::saveConfig(&reason));
            QCOMPARE(reason, QStringLiteral("the disk is full"));
        }
        // The old file must be there byte for byte, neither cut short nor partly new.
        QCOMPARE(readFile(CAppConfig::configFilePath()), before);
    }

    // The temporaries of a save that a kill interrupted go when the program
    // starts next, before anything is saved; other files stay.
    void startRemovesLeftovers()
    {
        writeFile(CAppConfig::configFilePath(), "<tlmconf/>");
        const QString leftover = CAppConfig::configFilePath() + QStringLiteral(".Ab3dE9");
        const QString other = m_dir->filePath("config.dat.bak");
        // Both files get the same age, an hour, so it is the name that decides: a dot and six
        // characters go, .bak stays.
        writeLeftover(leftover, 3600);
        writeLeftover(other, 3600);
        (void)CAppConfig::loadConfig();
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(QFile::exists(other));
    }

    void saveFailsWithoutDataFolder()
    {
        config().strDataDir = m_dir->filePath("missing");
        config().defaultproxy.strPassword = "pw";
        QVERIFY(!CAppConfig::saveConfig());
        // A save that fails must not leave the password in the store without a file to go with it.
        QVERIFY(m_store->entries().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_cappconfig.moc"
