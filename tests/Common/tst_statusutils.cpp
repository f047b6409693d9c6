/*
 * Checks the texts and icons of the online states against a fake skin whose images carry a colour
 * made from their key, so that a picture tells which key was asked for. installSkin sets the
 * lookup, loadStatusImageTable prepares the table by network and state, and loadIconSet builds the
 * shared set of images and strips. An address chooses the row, a number from 0 to 4 the column.
 * Lookup, table and icon set are global, so cleanup resets all three after each test and data row.
 */
#include <QtTest>

#include "Common/StatusUtils.h"

namespace
{

// A fake skin: every image is 16 x 16 of a colour derived from its key, so a
// pixmap tells which key it came from.
QColor keyColour(const QString &key)
{
    // The lowest 24 bits of the hash become red, green and blue. Keys that agree in those bits
    // would look alike to keyOf.
    const uint h = qHash(key);
    return QColor(int(h & 0xff), int((h >> 8) & 0xff), int((h >> 16) & 0xff));
}

// The width is a second mark, used to tell two lookups apart when both know the same key.
QImage keyImage(const QString &key, int width = 16)
{
    QImage image(width, 16, QImage::Format_ARGB32);
    image.fill(keyColour(key));
    return image;
}

// Finds the key by comparing one pixel with the colour of each candidate. The two markers make a
// failed comparison readable and keep a null pixmap from being sampled.
QString keyOf(const QPixmap &pixmap, const QStringList &candidates)
{
    if (pixmap.isNull())
        return QStringLiteral("<none>");
    const QRgb seen = pixmap.toImage().pixel(3, 3);
    for (const QString &key : candidates) {
        if (keyColour(key).rgb() == seen)
            return key;
    }
    return QStringLiteral("<unknown>");
}

// The states are in the order of their numbers, offline 0 to dnd 4, for each of the five rows: 25
// keys.
QStringList allStatusKeys()
{
    QStringList keys;
    for (const char *row : { "trans", "icq", "aim", "msn", "yahoo" }) {
        for (const char *status : { "offline", "online", "away", "xa", "dnd" })
            keys << QLatin1String(row) + QLatin1Char('_') + QLatin1String(status);
    }
    return keys;
}

void installSkin(const QStringList &present)
{
    // The list is captured by value because the lookup stays installed after this function has
    // returned.
    setSkinIconLookup([present](const QString &key) {
        if (!present.contains(key))
            return QImage();
        // 64 pixels make a strip of four frames of 16, which the icon set test relies on.
        return keyImage(key, key == QLatin1String("message") ? 64 : 16);
    });
}

} // namespace

class TestStatusUtils : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        freeIconSet();
        setSkinIconLookup({});
        // Loaded with no lookup installed, so no picture of the old skin stays in the table.
        loadStatusImageTable();
    }

    void texts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("offline") << 0 << "Offline";
        QTest::newRow("online") << 1 << "Online";
        QTest::newRow("away") << 2 << "Away";
        QTest::newRow("xa") << 3 << "Not Available";
        QTest::newRow("dnd") << 4 << "Do not Disturb";
        // Numbers outside 0 to 4 on either side are shown as online, not as offline.
        QTest::newRow("unknown") << 9 << "Online";
        QTest::newRow("negative") << -1 << "Online";
    }

    void texts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(statusText(status), text);
    }

    // The host is what follows the first at sign, or the whole text without one. It has to equal a
    // known network exactly: other case, a resource or a second at sign makes it a stranger, and
    // strangers use the trans row. So "a@b@icq" has the host "b@icq" and gives trans_dnd.
    void pixmapByNetworkAndStatus_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::newRow("icq away") << "12345@icq" << 2 << "icq_away";
        QTest::newRow("aol host uses the aim row") << "buddy@aol" << 3 << "aim_xa";
        QTest::newRow("msn dnd") << "me@msn" << 4 << "msn_dnd";
        QTest::newRow("yahoo offline") << "y@yahoo" << 0 << "yahoo_offline";
        QTest::newRow("unknown status is online") << "y@yahoo" << 7 << "yahoo_online";
        QTest::newRow("home network") << "alice@example.org" << 1 << "trans_online";
        QTest::newRow("host case matters") << "12345@ICQ" << 2 << "trans_away";
        QTest::newRow("resource keeps home row") << "12345@icq/home" << 2 << "trans_away";
        QTest::newRow("no at sign: whole text is the host") << "icq" << 4 << "icq_dnd";
        QTest::newRow("only first at sign counts") << "a@b@icq" << 4 << "trans_dnd";
    }

    void pixmapByNetworkAndStatus()
    {
        QFETCH(QString, jid);
        QFETCH(int, status);
        QFETCH(QString, key);
        installSkin(allStatusKeys());
        loadStatusImageTable();
        QCOMPARE(keyOf(statusPixmap(jid, status), allStatusKeys()), key);
    }

    void rowOfAddress()
    {
        QCOMPARE(statusRowOf(QStringLiteral("x@aol")), QStringLiteral("aim"));
        QCOMPARE(statusRowOf(QStringLiteral("x@example.org")), QStringLiteral("trans"));
    }

    // Two steps are tried: the cell itself, then the same state in the trans row. msn_xa is
    // missing and gives trans_xa; for yahoo_dnd the trans cell is missing too, so the result is
    // null, not some other state.
    void emptyCellFallsBackToHomeRow()
    {
        QStringList keys = allStatusKeys();
        keys.removeAll(QStringLiteral("msn_xa"));
        keys.removeAll(QStringLiteral("yahoo_dnd"));
        keys.removeAll(QStringLiteral("trans_dnd"));
        installSkin(keys);
        loadStatusImageTable();
        QCOMPARE(keyOf(statusPixmap(QStringLiteral("a@msn"), 3), keys), QStringLiteral("trans_xa"));
        QVERIFY(statusPixmap(QStringLiteral("a@yahoo"), 4).isNull());
        // The table keeps loading after a missing cell.
        QCOMPARE(keyOf(QPixmap::fromImage(statusTableImage(QStringLiteral("yahoo"), 0)), keys),
            QStringLiteral("yahoo_offline"));
        QVERIFY(statusTableImage(QStringLiteral("trans"), 4).isNull());
        QVERIFY(statusTableImage(QStringLiteral("nonsense"), 1).isNull());
    }

    // The cells come from the lookup installed when they are asked for: a
    // replaced skin is never asked again.
    void newLookupServesTheTable()
    {
        int oldAsked = 0;
        // Counts through a reference to a local variable, so this lookup must be replaced before
        // the test ends.
        setSkinIconLookup([&oldAsked](const QString &key) {
            ++oldAsked;
            return keyImage(key, 16);
        });
        loadStatusImageTable();
        QCOMPARE(statusPixmap(QStringLiteral("a@icq"), 2).width(), 16);
        // Taken after the first picture, so it covers whatever the old lookup was asked while
        // loading.
        const int askedBefore = oldAsked;
        setSkinIconLookup([](const QString &key) { return keyImage(key, 24); });
        // The table is not loaded again, yet the width changes from 16 to 24: a picture kept from
        // the old lookup would show here.
        QCOMPARE(statusPixmap(QStringLiteral("a@icq"), 2).width(), 24);
        QCOMPARE(statusTableImage(QStringLiteral("yahoo"), 0).width(), 24);
        QCOMPARE(oldAsked, askedBefore);
        setSkinIconLookup({});
        QVERIFY(statusPixmap(QStringLiteral("a@icq"), 2).isNull());
    }

    void noLookupGivesEmptyIcons()
    {
        QVERIFY(loadSkinIcon(QStringLiteral("trans_online")).isNull());
        loadStatusImageTable();
        QVERIFY(statusPixmap(QStringLiteral("a@icq"), 1).isNull());
    }

    // Before loading and after freeing, the getters answer with null and do not crash. In between,
    // event type 1 has the main strip, 2 to 4 share the system strip and the other types tried
    // fall back to the message strip.
    void iconSetServesStripsAndImages()
    {
        QVERIFY(!iconSet());
        QVERIFY(!eventIconStrip(1));
        QVERIFY(statusImage(1).isNull());

        QStringList keys = allStatusKeys();
        keys << QStringLiteral("message") << QStringLiteral("system") << QStringLiteral("main")
             << QStringLiteral("remove");
        installSkin(keys);
        QVERIFY(loadIconSet());
        const CIconSet *set = iconSet();
        QVERIFY(set);

        QCOMPARE(eventIconStrip(1), set->main.get());
        for (int type : { 2, 3, 4 })
            QCOMPARE(eventIconStrip(type), set->system.get());
        for (int type : { 0, 5, 9 })
            QCOMPARE(eventIconStrip(type), set->message.get());
        // Frames count from 0: 64 pixels divided by 16 make four, so the last is 3.
        QCOMPARE(set->message->lastFrame, 3);

        QCOMPARE(statusImage(0).pixel(1, 1), keyColour(QStringLiteral("trans_offline")).rgb());
        QCOMPARE(statusImage(4).pixel(1, 1), keyColour(QStringLiteral("trans_dnd")).rgb());
        // An unknown state gets the online picture, in line with statusText.
        QCOMPARE(statusImage(8).pixel(1, 1), keyColour(QStringLiteral("trans_online")).rgb());
        QCOMPARE(set->mainImage.pixel(1, 1), keyColour(QStringLiteral("main")).rgb());
        QCOMPARE(set->remove.pixel(1, 1), keyColour(QStringLiteral("remove")).rgb());

        // Frees what set points to, so the pointer must not be used after this.
        freeIconSet();
        QVERIFY(!iconSet());
        QVERIFY(!eventIconStrip(1));
    }

    // Missing pictures do not make loading fail; they stay null and the strip is not animated. The
    // transparent image does not depend on the skin: it is still 16 by 16, with each pixel fully
    // clear.
    void iconSetLoadsFromAnEmptySkin()
    {
        installSkin({});
        QVERIFY(loadIconSet());
        const CIconSet *set = iconSet();
        QVERIFY(!set->message->animated);
        QVERIFY(set->remove.isNull());
        QVERIFY(statusImage(2).isNull());
        QCOMPARE(set->transparent.size(), QSize(16, 16));
        QVERIFY(set->transparent.hasAlphaChannel());
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y)
                QCOMPARE(qAlpha(set->transparent.pixel(x, y)), 0);
        }
    }
};

// Pixmaps need a GUI application object, so the guiless main of the other tests would not do here.
QTEST_MAIN(TestStatusUtils)
#include "tst_statusutils.moc"
