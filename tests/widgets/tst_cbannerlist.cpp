/*
 * Checks the banner rotation, the limits on its periods and the reading of the service's list
 * reply, all without network or window. The rotation tests build a BannerSet with setOf, hand it
 * to assign, which already picks the first banner, and then step with Next while recording
 * current. The period test asks the set itself whether it is acceptable. The parsing test feeds
 * raw reply bytes to ParseAdsReply and compares the fields it fills; the image addresses it builds
 * depend on the global Endpoints override, which has to be set before the call.
 */
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "widgets/CBannerList.h"
#include "widgets/CBannerLoader.h"

namespace
{

// One banner per letter: B a boss banner, O another one.
BannerSet setOf(const QByteArray &kinds, float bossPercent)
{
    BannerSet set;
    for (int i = 0; i < kinds.size(); ++i) {
        BannerInfo banner;
        banner.url = "http://banner/" + QByteArray::number(i);
        banner.name = "Banner " + QByteArray::number(i);
        // Any letter but B makes an other banner. The index in the name and url is the position in
        // kinds, so "OB" gives "Banner 0" as other and "Banner 1" as boss.
        banner.boss = kinds.at(i) == 'B';
        set.banners.append(banner);
    }
    // Both periods lie within the accepted range, and assignStartsAfresh reads these same two
    // values back from the list.
    set.nextMinutes = 1;
    set.refreshMinutes = 10;
    set.bossPercent = bossPercent;
    return set;
}

} // namespace

class TestCBannerList : public QObject
{
    Q_OBJECT

private slots:
    void rotatesByTheBossShare_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<float>("bossPercent");
        // The length of this list also sets the number of steps: seven entries mean one assign and
        // six calls of Next.
        QTest::addColumn<QList<int>>("shown"); // after assign, then after each Next
        // A boss banner is due when the bosses' share of those shown so far is below bossPercent.
        // Here other 1 comes first; 0 of 1 is below 20, so boss 0; then 1 of 2, 3, 4 and 5 is 50,
        // 33, 25 and 20 percent, none of them below 20, so others 3, 4, 1, 3; 1 of 6 is below, so
        // boss 2.
        QTest::newRow("20 percent") << QByteArray("BOBOO") << 20.0f << QList<int> { 1, 0, 3, 4, 1, 3, 2 };
        // At 50 percent the kinds alternate: 1 of 2 is not below the share, so another follows,
        // while 1 of 3 is, so a boss follows. Each kind keeps its own place in the list and wraps
        // round by itself.
        QTest::newRow("half") << QByteArray("BOBOO") << 50.0f << QList<int> { 1, 0, 3, 2, 4, 0 };
        QTest::newRow("no boss share") << QByteArray("BOBOO") << 0.0f << QList<int> { 1, 3, 4, 1, 3 };
        // With nothing shown yet there is no share to compare, yet a full boss share still has to
        // start with a boss, not with the other banner that 20 and 50 percent start with.
        QTest::newRow("all boss") << QByteArray("BOBOO") << 100.0f << QList<int> { 0, 2, 0, 2 };
        QTest::newRow("over 100 is all boss") << QByteArray("BOBOO") << 150.0f << QList<int> { 0, 2, 0 };
        QTest::newRow("all boss, none there") << QByteArray("OOO") << 100.0f << QList<int> { 0, 0, 0 };
        // A missing kind still counts as shown, so the other kind goes on.
        QTest::newRow("only others") << QByteArray("OO") << 50.0f << QList<int> { 0, 0, 1, 1, 0 };
        // The first turn belongs to the missing others and leaves current at 0. The second shows
        // boss 0, the third is again a turn for others, and only the fourth moves on to boss 1.
        QTest::newRow("only bosses") << QByteArray("BB") << 50.0f << QList<int> { 0, 0, 0, 1, 1 };
        QTest::newRow("one banner") << QByteArray("O") << 20.0f << QList<int> { 0, 0, 0 };
    }
    void rotatesByTheBossShare()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(float, bossPercent);
        QFETCH(QList<int>, shown);
        CBannerList list;
        list.assign(setOf(kinds, bossPercent));
        QList<int> got { list.current };
        while (got.size() < shown.size()) {
            list.Next();
            got.append(list.current);
        }
        QCOMPARE(got, shown);
        // currentUrl has to follow current, so it is compared with the entry at that index after
        // the last step.
        QCOMPARE(list.currentUrl(), QString::fromUtf8(list.at(list.current).url));
    }

    void assignStartsAfresh()
    {
        CBannerList list;
        list.assign(setOf("BOBOO", 20));
        list.Next();
        list.Next();
        list.assign(setOf("OB", 20));
        // The sum is 1 and not 0 because assign counts the banner it picks. Counts left from the
        // first set would make it 4 and shift the boss share of the new one.
        QCOMPARE(list.bossShown + list.otherShown, 1);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.current, 0);
        QCOMPARE(list.currentName(), QStringLiteral("Banner 0"));
        QCOMPARE(list.nextMinutes, 1.0f);
        QCOMPARE(list.refreshMinutes, 10.0f);
    }

    void anEmptyListShowsNothing()
    {
        CBannerList list;
        list.assign(BannerSet());
        // Next on an empty list must return without picking anything, and an index past the end,
        // such as 5 below, gives an empty banner.
        list.Next();
        QCOMPARE(list.currentUrl(), QString());
        QCOMPARE(list.at(5).url, QByteArray());
        list.assign(setOf("B", 20));
        list.clear();
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.currentName(), QString());
    }

    void acceptsOnlyUsablePeriods_data()
    {
        QTest::addColumn<int>("banners");
        QTest::addColumn<float>("next");
        QTest::addColumn<float>("refresh");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("usual") << 1 << 2.5f << 30.0f << true;
        // The upper limit of 1440 minutes is inclusive for both periods, while zero is already too
        // small for either.
        QTest::newRow("a day each") << 1 << 1440.0f << 1440.0f << true;
        QTest::newRow("no banners") << 0 << 2.5f << 30.0f << false;
        QTest::newRow("no rotation") << 1 << 0.0f << 30.0f << false;
        QTest::newRow("no refresh") << 1 << 2.5f << 0.0f << false;
        QTest::newRow("negative") << 1 << -1.0f << 30.0f << false;
        QTest::newRow("over a day") << 1 << 2.5f << 1440.5f << false;
        QTest::newRow("huge") << 1 << 1e30f << 30.0f << false;
    }
    void acceptsOnlyUsablePeriods()
    {
        QFETCH(int, banners);
        QFETCH(float, next);
        QFETCH(float, refresh);
        QFETCH(bool, acceptable);
        // A count of 0 gives an empty kinds string and so a set without banners, which is refused
        // although its periods are fine.
        BannerSet set = setOf(QByteArray(banners, 'O'), 20);
        set.nextMinutes = next;
        set.refreshMinutes = refresh;
        QCOMPARE(set.isAcceptable(), acceptable);
    }

    void parsesTheListReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QList<double>>("settings");
        QTest::addColumn<QStringList>("banners"); // url|name|boss|image id for each kept banner

        const QByteArray two(
            "~~ID~ads-9\n~~Settings~1:2.5:30:20\n"
            "~~Banner_url~http://a.example/x?y=1\n~~Banner_name~First\n~~Banner_id~11\n~~Banner_boss~1\n"
            "~~Banner_url~weather\n~~Banner_name~Second\n~~Banner_id~12\n~~Banner_boss~0\n");
        QTest::newRow("two banners") << two << "ads-9" << QList<double> { 1, 2.5, 30, 20 }
                                     << QStringList { "http://a.example/x?y=1|First|1|11",
                                            "weather|Second|0|12" };
        QByteArray noSettings = two;
        noSettings.replace("~~Settings~1:2.5:30:20\n", "");
        QTest::newRow("no settings") << noSettings << "ads-9" << QList<double> { 0, 0, 0, 0 }
                                     << QStringList { "http://a.example/x?y=1|First|1|11",
                                            "weather|Second|0|12" };
        QTest::newRow("settings cut short")
            << QByteArray("~~Settings~3:5\n") << "" << QList<double> { 3, 5, 0, 0 } << QStringList {};
        QTest::newRow("settings end at the first non-number")
            << QByteArray("~~Settings~2:x:30:20\n") << "" << QList<double> { 2, 0, 0, 0 } << QStringList {};
        // The first value is read as a whole number and stops at the point, so the rest, ".5",
        // becomes the next period. The remaining values move up by one: 30 is the refresh period,
        // 20 the boss percentage, and the 10 is left over.
        QTest::newRow("fractional first value") << QByteArray("~~Settings~1.5:30:20:10\n") << ""
                                                << QList<double> { 1, 0.5, 30, 20 } << QStringList {};
        QTest::newRow("empty url is dropped, the next kept")
            << QByteArray("~~Banner_url~\n~~Banner_name~Gone\n~~Banner_id~1\n~~Banner_boss~1\n"
                          "~~Banner_url~kept\n~~Banner_name~Kept\n~~Banner_id~2\n~~Banner_boss~yes\n")
            << "" << QList<double> { 0, 0, 0, 0 } << QStringList { "kept|Kept|0|2" };
        // The flag is true for a leading number other than zero, and trailing blanks do not
        // matter. The word "yes" in the row above has no leading number and counts as false.
        QTest::newRow("boss by leading number")
            << QByteArray("~~Banner_url~u\n~~Banner_id~3\n~~Banner_boss~2 \n") << ""
            << QList<double> { 0, 0, 0, 0 } << QStringList { "u||1|3" };
        QTest::newRow("nothing") << QByteArray() << "" << QList<double> { 0, 0, 0, 0 } << QStringList {};
        // Records that lack a key keep that field empty, however many follow.
        const QByteArray nameless("~~Banner_url~u\n~~Banner_id~5\n~~Banner_boss~1\n");
        QTest::newRow("repeated records without a name")
            << nameless.repeated(3) << "" << QList<double> { 0, 0, 0, 0 } << QStringList(3, "u||1|5");
        // One record is 45 bytes, so 2097152 / 45 gives 46603 records. Looking for the missing
        // name through the whole rest of the reply, once per record, would make the work grow with
        // the square of that number.
        const int many = int((2 << 20) / nameless.size());
        QTest::newRow("two megabytes of records")
            << nameless.repeated(many) << "" << QList<double> { 0, 0, 0, 0 } << QStringList(many, "u||1|5");
    }
    void parsesTheListReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, id);
        QFETCH(QList<double>, settings);
        QFETCH(QStringList, banners);
        Endpoints::setOverride(Endpoints::Key::WebBase, QStringLiteral("http://ads.example"));
        // Starts with a stale value, so the rows without an ID line show that parsing empties the
        // id and does not merely leave it alone.
        QString replyId = QStringLiteral("previous");
        const BannerSet set = CBannerLoader::ParseAdsReply(reply, &replyId);
        // Cleared before the first comparison, because a failing QCOMPARE returns from the
        // function and would leave the override in place for later tests.
        Endpoints::clearOverrides();
        QCOMPARE(replyId, id);
        // The floats widen to double without changing value, and the settings used in the rows,
        // such as 2.5 and 0.5, are exact in both types, so they can be compared directly.
        QCOMPARE(QList<double>(
                     { double(set.settingsValue), set.nextMinutes, set.refreshMinutes, set.bossPercent }),
            settings);
        QStringList got;
        for (const BannerInfo &banner : set.banners) {
            QVERIFY(banner.imageUrl.startsWith("http://ads.example/messenger/bin/get_img.php?id="));
            got << QString::fromUtf8(banner.url + '|' + banner.name + '|' + (banner.boss ? "1" : "0") + '|'
                + banner.imageUrl.mid(banner.imageUrl.indexOf("id=") + 3));
            // Parsing fills in only the image address; the image bytes come from a later fetch.
            QVERIFY(banner.data.isEmpty());
        }
        QCOMPARE(got, banners);
    }
};

// Generates main, which runs the private slots in order. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCBannerList)
#include "tst_cbannerlist.moc"
