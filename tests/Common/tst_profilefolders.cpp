/*
 * Checks how profile folders are named, listed, created and deleted, and when a profile may open
 * by itself. The functions work on the folder and the current profile held in CAppConfig, on the
 * shared credential store and on the Endpoints overrides. init therefore gives each test and data
 * row a new temporary folder, an empty store in memory and no overrides. saveProfile is the usual
 * way to a complete profile: a folder, its user.dat and a password in the store, whose entries the
 * deletion tests count.
 */
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/CProfile.h"
#include "Common/CredentialStore.h"
#include "Common/ProfileFolders.h"
#include "Common/config/Endpoints.h"
#include "tests/fakes/LockedFolder.h"

class TestProfileFolders : public QObject
{
    Q_OBJECT
private:
    // Replacing the pointer in init also removes the folder of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned: the store belongs to CCredentialStore once init has handed it over, and this
    // pointer is good until the next one is installed.
    CMemoryCredentialStore *m_store = nullptr;

    QString profiles() const { return m_dir->filePath("profiles"); }
    void makeFolders(const QStringList &names)
    {
        for (const QString &n : names)
            QVERIFY(QDir().mkpath(profiles() + "/" + n));
    }
    void saveProfile(const QString &name, const QString &host, int port, const QString &password)
    {
        // The folder has to exist before user.dat can be saved into it.
        QVERIFY(createProfile(name));
        CProfile p;
        p.account.username = "user";
        p.account.host = host;
        p.account.port = port;
        p.account.password = password;
        QVERIFY(p.save(profileFilePath(name)));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(profiles());
        CAppConfig::instance().strProfilesDir = profiles();
        CAppConfig::instance().currentProfile = "Alice";
        auto store = std::make_unique<CMemoryCredentialStore>();
        // Taken before the move, which leaves the local pointer null.
        m_store = store.get();
        CCredentialStore::setInstance(std::move(store));
        Endpoints::clearOverrides();
    }
    // A _data function runs before init, so an override left by the previous test would reach the
    // host that autoOpen_data reads.
    void cleanup() { Endpoints::clearOverrides(); }

    void paths()
    {
        QCOMPARE(profileDir("Bob"), profiles() + "/Bob");
        QCOMPARE(profileFilePath("Bob"), profiles() + "/Bob/user.dat");
        QCOMPARE(historyDir(), profiles() + "/Alice/history");
    }

    // Order is by character code, so capitals come before small letters: B is 66, Z is 90 and a is
    // 97. The plain file is no profile and is left out, and a missing profiles folder gives an
    // empty list, not an error.
    void listingSortsByCharacterCodes()
    {
        makeFolders({ "Zed", "adam", "Bob" });
        QFile f(profiles() + "/file.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(listProfiles(), (QStringList { "Bob", "Zed", "adam" }));
        CAppConfig::instance().strProfilesDir = m_dir->filePath("none");
        QVERIFY(listProfiles().isEmpty());
    }

    // Must hold on file systems that respect case as well, so asking the system for the path is
    // not enough. The whole name has to match, not just its start.
    void existenceIgnoresCase()
    {
        makeFolders({ "Alice" });
        QVERIFY(profileExists("ALICE"));
        QVERIFY(profileExists("alice"));
        QVERIFY(!profileExists("Alic"));
    }

    // Letters of any script and digits pass; an empty name, a space, a dot or a slash does not.
    void createChecksNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << "two words" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("slash") << "../x" << false;
        QTest::newRow("latin and digits") << "Bob42" << true;
        QTest::newRow("cyrillic") << QString::fromUtf8("Борис") << true;
        QTest::newRow("greek and cjk") << QString::fromUtf8("Άλφα中文") << true;
    }
    void createChecksNames()
    {
        QFETCH(QString, name);
        QTEST(createProfile(name), "ok");
        if (QTest::currentDataTag() == QByteArray("cyrillic"))
            QVERIFY(QFileInfo(profiles() + "/" + name + "/history").isDir());
        // Picks the "../x" row, whose folder would land beside the profiles folder if the name
        // were let through.
        if (name.contains("x"))
            QVERIFY(!QFileInfo::exists(m_dir->filePath("x")));
    }

    void createAcceptsExistingFolder()
    {
        makeFolders({ "Bob" });
        QVERIFY(createProfile("Bob"));
        QVERIFY(QFileInfo(profiles() + "/Bob/history").isDir());
    }

    // A missing profiles folder is a failure; it is not created on the way.
    void createNeedsProfilesFolder()
    {
        CAppConfig::instance().strProfilesDir = m_dir->filePath("none");
        QVERIFY(!createProfile("Bob"));
        QVERIFY(!QFileInfo::exists(m_dir->filePath("none")));
    }

    void deleteRemovesTreeAndPasswords()
    {
        saveProfile("Bob", "h", 1, "pw");
        CProfile p;
        // Loading and saving again adds a second password to the same profile. With Carl's that
        // makes three entries in the store, of which deleting Bob must take exactly two.
        QVERIFY(p.load(profileFilePath("Bob")));
        p.options.transports[NetworkIcq].strPassword = "icq";
        QVERIFY(p.save(profileFilePath("Bob")));
        saveProfile("Carl", "h", 1, "carlpw");
        QDir().mkpath(profiles() + "/Bob/history/deep");
        // Directory listings skip names with a leading dot unless asked for them, and one
        // overlooked file would keep the folder from being removed.
        QFile f(profiles() + "/Bob/history/deep/.hidden");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // A link inside the profile goes; what it points at stays.
        const QString outside = m_dir->filePath("outside");
        QDir().mkpath(outside + "/keep");
        QVERIFY(QFile::link(outside, profiles() + "/Bob/link"));
        QCOMPARE(m_store->entries().size(), 3);

        QVERIFY(deleteProfile(profiles() + "/Bob"));
        QVERIFY(!QFileInfo::exists(profiles() + "/Bob"));
        QVERIFY(QFileInfo(outside + "/keep").isDir());
        QCOMPARE(m_store->entries().size(), 1);
        QVERIFY(profileExists("Carl"));
        // Deleting a folder that is not there counts as success.
        QVERIFY(deleteProfile(profiles() + "/Nobody"));
    }

    // The locked history folder cannot be emptied, so the deletion fails part way. The profile and
    // its password must both still be there, which means passwords may not be dropped before the
    // folders are gone.
    void deleteStopsAtFirstFailure()
    {
        saveProfile("Bob", "h", 1, "pw");
        const QString history = profiles() + "/Bob/history";
        QFile f(history + "/x.history");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Starts as true so that the check below passes only on a real refusal.
        bool deleted = true;
        {
            LockedFolder locked(history);
            QVERIFY2(locked.isLocked(), qPrintable(locked.reason()));
            deleted = deleteProfile(profiles() + "/Bob");
        }
        QVERIFY(!deleted);
        QVERIFY(QFileInfo::exists(profiles() + "/Bob"));
        QCOMPARE(m_store->entries().size(), 1);
    }

    // Opening without asking needs all three: a stored password, port 5222 and the default host
    // letter for letter, so the same host in capitals is refused.
    void autoOpen_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        const QString def = Endpoints::defaultServerHost();
        QTest::newRow("default server with password") << def << 5222 << "pw" << true;
        QTest::newRow("no password") << def << 5222 << "" << false;
        QTest::newRow("host in other case") << def.toUpper() << 5222 << "pw" << false;
        QTest::newRow("other port") << def << 5223 << "pw" << false;
        QTest::newRow("other host") << "elsewhere" << 5222 << "pw" << false;
    }
    void autoOpen()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, password);
        saveProfile("Bob", host, port, password);
        QTEST(canAutoOpen("Bob"), "ok");
    }

    void autoOpenFollowsBrandServer()
    {
        // The override changes what counts as the default host, and canAutoOpen has to follow it.
        Endpoints::setOverride(Endpoints::Key::ServerHost, "brand.example", Endpoints::Source::Brand);
        saveProfile("Bob", "brand.example", 5222, "pw");
        QVERIFY(canAutoOpen("Bob"));
    }

    void autoOpenNeedsALoadableProfile()
    {
        QVERIFY(!canAutoOpen("Ghost"));
        makeFolders({ "Bob" });
        QVERIFY(!canAutoOpen("Bob"));
        QFile f(profileFilePath("Bob"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Well-formed and naming the default host, so neither of these explains the refusal. It is
        // written by hand, past CProfile::save, and nothing has been put into the credential
        // store.
        f.write("<tlmconf version=\"2\"><account><username>u</username><password>0041</password>"
                "<host>"
            + Endpoints::defaultServerHost().toUtf8() + "</host></account></tlmconf>");
        f.close();
        QVERIFY(!canAutoOpen("Bob"));
    }
};

QTEST_GUILESS_MAIN(TestProfileFolders)
#include "tst_profilefolders.moc"
