/*
 * Checks how user details are turned into XML and back, when they expire, and how the
 * address-keyed cache looks them up, loads them and saves them to users.dat. The clock is replaced
 * by a fixed time, so stamps and ages can be compared exactly. Cache tests go from in-memory
 * lookups to files in temporary directories, ending with a save driven by a profile's roster and a
 * reload of the result.
 */
#include <QtTest>

#include "tests/Common/SettingsFiles.h"

#include "Common/CProfile.h"
#include "Common/CUserDetailsCache.h"
#include "Common/CredentialStore.h"
#include "Common/base/CUserInfo.h"
#include "Common/base/Clock.h"
#include "Common/config/Endpoints.h"

namespace
{

const QDateTime Now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());

// Fixtures must be well-formed XML, since a parse failure aborts the whole test run. The caller
// supplies the document that holds the tree, and a second call with the same document replaces its
// content.
QDomElement parse(QDomDocument &doc, const QByteArray &xml)
{
    if (!doc.setContent(xml))
        qFatal("bad fixture");
    return doc.documentElement();
}

} // namespace

class TestUserInfo : public QObject
{
    Q_OBJECT
private:
    QDateTime m_now = Now;

private slots:
    void init()
    {
        m_now = Now;
        // The lambda reads m_now on each call, so a test could move time by assigning that member.
        Clock::setUtcSource([this] { return m_now; });
        CCredentialStore::setInstance(std::make_unique<CMemoryCredentialStore>());
    }
    // The installed lambda captures this, so it is dropped before the test object can go away.
    void cleanup() { Clock::setUtcSource({}); }

    void writesOnlyFilledFields()
    {
        CUserInfo info;
        // Above 2147483647, the signed 32-bit maximum, so the check on the attribute also shows
        // that the stamp is written as unsigned.
        info.lastUpdate = 4000000000u;
        info.NickName = "Nick";
        // An invalid date counts as unfilled, so no birthday element is expected below.
        info.birthday = QDate(2024, 2, 30); // invalid
        QDomDocument doc;
        const QDomElement e = info.toXml(doc, "a@x");
        QCOMPARE(e.tagName(), QStringLiteral("user"));
        QCOMPARE(e.attribute("jid"), QStringLiteral("a@x"));
        QCOMPARE(e.attribute("lastupdate"), QStringLiteral("4000000000"));
        QCOMPARE(childNames(e), QStringList { "nickname" });
    }

    void everyFieldRoundTrips()
    {
        CUserInfo info;
        info.lastUpdate = 77;
        // The explicit length of 7 is needed because the embedded zero byte would otherwise end
        // the string after four bytes.
        info.avatar = QByteArray("\x89PNG\0\x01\xff", 7);
        info.FirstName = QString::fromUtf8("Ёж");
        info.LastName = "L";
        info.NickName = "N";
        info.Email = "e@x";
        info.birthday = QDate(1980, 12, 31);
        info.Homepage = "http://h";
        info.Phone = "1";
        info.Sex = "f";
        info.Profession = "p";
        info.Hobbies = "h";
        info.Addr1 = "a1";
        info.Addr2 = "a2";
        info.City = "c";
        info.State = "s";
        info.Postal = "z";
        info.Country = "co";
        QDomDocument doc;
        const QDomElement e = info.toXml(doc, "a@x");
        // List equality compares order too, so this pins the sequence in which the elements are
        // written.
        QCOMPARE(childNames(e),
            (QStringList { "binavatar", "firstname", "lastname", "nickname", "email", "birthday", "homepage",
                "phone", "sex", "profession", "hobbies", "addr1", "addr2", "city", "state", "postal",
                "country" }));
        QCOMPARE(e.firstChildElement("binavatar").text(), QString::fromLatin1(info.avatar.toBase64()));
        QCOMPARE(e.firstChildElement("birthday").text(), QStringLiteral("1980-12-31"));
        CUserInfo back;
        QString address;
        back.fromXml(e, address);
        QCOMPARE(address, QStringLiteral("a@x"));
        QCOMPARE(back, info);
    }

    void readerRules()
    {
        QDomDocument doc;
        CUserInfo info;
        // Values set beforehand reveal which fields the reader overwrites and which it leaves
        // alone.
        info.lastUpdate = 9;
        info.Email = "kept";
        info.avatar = "old";
        QString address = "x";
        // With no jid the address is cleared, while an empty lastupdate keeps 9 and the absent
        // email keeps its value. Element names are case-sensitive, so FirstName is ignored. Text
        // from nested elements is joined, giving "in" + "ner". A birthday not in ISO form becomes
        // null, and base64 containing a line break replaces the old avatar with an empty one.
        info.fromXml(parse(doc,
                         "<user lastupdate=\"\"><FirstName>no</FirstName><nickname><b>in</b>ner</nickname>"
                         "<birthday>31.12.1980</birthday><binavatar>QUJD\nREVG</binavatar></user>"),
            address);
        QVERIFY(address.isEmpty());
        QCOMPARE(info.lastUpdate, 9u);
        QVERIFY(info.FirstName.isEmpty());
        QCOMPARE(info.NickName, QStringLiteral("inner"));
        QCOMPARE(info.Email, QStringLiteral("kept"));
        QVERIFY(info.birthday.isNull());
        QVERIFY(info.avatar.isEmpty());

        // Only the leading digits of the stamp count, so "12abc" gives 12. The same base64 group
        // without a line break decodes to "ABC".
        info.fromXml(parse(doc,
                         "<user lastupdate=\"12abc\"><firstname>yes</firstname>"
                         "<binavatar>QUJD</binavatar></user>"),
            address);
        QCOMPARE(info.lastUpdate, 12u);
        QCOMPARE(info.FirstName, QStringLiteral("yes"));
        QCOMPARE(info.avatar, QByteArray("ABC"));
    }

    void expiry_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("expired");
        QTest::newRow("fresh") << qint64(10) << false;
        // The limit is exclusive: an age of 86400 seconds is still fresh, and 86401 is the first
        // expired one.
        QTest::newRow("exactly a day") << qint64(86400) << false;
        QTest::newRow("a day and a second") << qint64(86401) << true;
    }
    void expiry()
    {
        QFETCH(qint64, age);
        CUserInfo info;
        info.lastUpdate = quint32(Now.toSecsSinceEpoch() - age);
        QTEST(info.isExpired(), "expired");
        // Zero marks details that were never fetched or were invalidated, and it always reads as
        // expired.
        info.lastUpdate = 0;
        QVERIFY(info.isExpired());
    }

    void cacheKeysAndStamps()
    {
        CUserDetailsCache cache;
        // An unknown address yields default details with a zero stamp, which callers see as
        // expired.
        const CUserInfo missing = cache.get("Nobody@X/res");
        QCOMPARE(missing.lastUpdate, 0u);
        QVERIFY(missing.isExpired());
        // Neither a look nor a stale mark makes an entry: anyone who writes
        // would leave one behind.
        QVERIFY(!cache.contains("nobody@x"));
        cache.invalidate("nobody@x/res");
        QVERIFY(!cache.contains("nobody@x"));

        CUserInfo info;
        info.lastUpdate = 5;
        info.City = "Paris";
        cache.set("Bob@Example.COM/Home", info);
        const CUserInfo got = cache.get("bob@example.com");
        QCOMPARE(got.City, QStringLiteral("Paris"));
        QCOMPARE(got.lastUpdate, quint32(Now.toSecsSinceEpoch()));
        QVERIFY(!got.isExpired());

        // Invalidating an existing entry only makes it expired; its data stays readable.
        cache.invalidate("bob@example.com");
        QCOMPARE(cache.get("bob@example.com").City, QStringLiteral("Paris"));
        QVERIFY(cache.get("bob@example.com").isExpired());

        const int before = cache.count();
        // An empty address is ignored and creates no entry.
        cache.set(QString(), info);
        QCOMPARE(cache.count(), before);
    }

    void fileKeysAreTakenAsWritten()
    {
        QTemporaryDir dir;
        const QString userDat = dir.filePath("user.dat");
        QCOMPARE(CUserDetailsCache::filePath(userDat), dir.filePath("users.dat"));
        // The reader finds the users element below any root and wrapper, whatever the version. The
        // mixed-case jid and the duplicate c@x test how keys are formed.
        writeFile(dir.filePath("users.dat"),
            "<other version=\"7\"><wrap><users>"
            "<user jid=\"Bob@X\" lastupdate=\"3\"><nickname>Caps</nickname></user>"
            "<user jid=\"c@x\" lastupdate=\"4\"><nickname>first</nickname></user>"
            "<user jid=\"c@x\" lastupdate=\"5\"><nickname>second</nickname></user>"
            "</users></wrap></other>");
        CUserDetailsCache cache;
        CUserInfo kept;
        kept.NickName = "kept";
        cache.set("keep@x", kept);
        cache.load(userDat);
        // The key keeps the case it has in the file and contains() matches it literally. A lookup
        // of "bob@x" therefore misses it.
        QVERIFY(cache.contains("Bob@X"));
        QVERIFY(cache.get("bob@x").NickName.isEmpty());
        // The later duplicate wins, and its stamp of 5 comes from the file, since loading does not
        // restamp as set() does.
        QCOMPARE(cache.get("c@x").NickName, QStringLiteral("second"));
        QCOMPARE(cache.get("c@x").lastUpdate, 5u);
        // Loading merges into the cache, so entries absent from the file survive.
        QCOMPARE(cache.get("keep@x").NickName, QStringLiteral("kept"));

        writeFile(dir.filePath("users.dat"), "<usersdetails><users>");
        cache.load(userDat); // malformed: nothing changes
        QCOMPARE(cache.get("c@x").NickName, QStringLiteral("second"));
    }

    void saveWritesRosterThenOwnAddress()
    {
        QTemporaryDir dir;
        CProfile profile;
        profile.account.username = "me";
        // The first address has upper case and a resource to be normalised on saving, and c@x gets
        // no details at all.
        for (const char *jid : { "A@x/r", "b@x", "c@x" }) {
            auto e = std::make_unique<CJabRosterEntry>();
            e->jid = QString::fromLatin1(jid);
            profile.account.roster.append(std::move(e));
        }
        CUserInfo info;
        info.NickName = "A";
        profile.userDetails.set("a@x", info);
        profile.userDetails.set("b@x", info);
        // This address is in neither the roster nor the account, so it must not reach the file.
        profile.userDetails.set("stranger@x", info);
        const QString userDat = dir.filePath("user.dat");
        QVERIFY(profile.userDetails.save(userDat, profile));

        QFile f(dir.filePath("users.dat"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDomDocument doc;
        QVERIFY(doc.setContent(&f));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("usersdetails"));
        QCOMPARE(root.attribute("version"), QStringLiteral("1.0"));
        QStringList written;
        for (QDomElement u = root.firstChildElement("users").firstChildElement("user"); !u.isNull();
             u = u.nextSiblingElement())
            written << u.attribute("jid") + ":" + u.attribute("lastupdate");
        const QString stamp = QString::number(Now.toSecsSinceEpoch());
        // Roster entries come first, in roster order, with A@x/r written as a@x. c@x and the own
        // address, built from the username and the lower-cased home domain, have no cached details
        // but are still written with stamp 0.
        QCOMPARE(written,
            (QStringList {
                "a@x:" + stamp, "b@x:" + stamp, "c@x:0", "me@" + Endpoints::homeDomain().toLower() + ":0" }));

        CUserDetailsCache reread;
        reread.load(userDat);
        // Three roster addresses plus the own one; those with stamp 0 are loaded as entries too.
        QCOMPARE(reread.count(), 4);
        QVERIFY(!reread.contains("stranger@x"));
        // Saving does not create the parent directory; it reports failure instead.
        QVERIFY(!profile.userDetails.save(dir.filePath("missing/user.dat"), profile));
    }
};

QTEST_GUILESS_MAIN(TestUserInfo)
#include "tst_cuserinfo.moc"
