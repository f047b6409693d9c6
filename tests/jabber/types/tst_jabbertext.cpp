/*
 * Checks the text encodings used for Jabber data: a list of strings packed into one escaped queue
 * line and back, the presence show words against MSTATUS numbers, and the names of the native
 * networks against their indexes. joinQueueLines and splitQueueLines are tested as inverses, while
 * unescapeQueueLine is also fed malformed escapes. The two presence mappings are tested separately
 * because they aren't exact inverses.
 */
#include <QtTest>

#include "jabber/types/JabberText.h"

class TestJabberText : public QObject
{
    Q_OBJECT
private slots:
    // The expected lines are what two rounds of escaping give, in which a backslash becomes \\, a
    // bar \p and a line feed \n. Each item is escaped, the items are joined with bars, and the
    // result is escaped again. So a|b turns into a\pb and then a\\pb, while the bar between x and
    // y is escaped once, giving x\py.
    void join_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("line");
        QTest::newRow("two") << QStringList { "x", "y" } << "x\\py";
        QTest::newRow("bar inside") << QStringList { "a|b" } << "a\\\\pb";
        QTest::newRow("backslash") << QStringList { "c\\d" } << "c\\\\\\\\d";
        QTest::newRow("line feed") << QStringList { "a\nb" } << "a\\\\nb";
        QTest::newRow("carriage return kept") << QStringList { "a\rb" } << "a\rb";
        QTest::newRow("one empty") << QStringList { "" } << "";
        QTest::newRow("empties") << QStringList { "", "", "" } << "\\p\\p";
        // An empty list gives the same line as one empty item. Splitting can't tell them apart and
        // returns one empty item, which is why the round trip has no row for an empty list.
        QTest::newRow("none") << QStringList {} << "";
    }
    void join()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, line);
        QCOMPARE(joinQueueLines(items), line);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::newRow("mixed") << QStringList { "a|b", "c\\d", "line\nfeed" };
        QTest::newRow("trailing backslash") << QStringList { "end\\", "\\", "|" };
        // Items that already look like escapes must come back letter for letter: the text \p may
        // not turn into a bar.
        QTest::newRow("escape look-alikes") << QStringList { "\\p", "\\n", "\\\\p" };
        QTest::newRow("empty items") << QStringList { "", "x", "" };
        QTest::newRow("unicode") << QStringList { QStringLiteral("Привет|мир"), QStringLiteral("日本") };
        QTest::newRow("single empty") << QStringList { "" };
    }
    void roundTrip()
    {
        QFETCH(QStringList, items);
        const QString line = joinQueueLines(items);
        // The packed line is free of raw bars and line feeds, whatever the items held.
        QVERIFY(!line.contains(QLatin1Char('|')));
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QCOMPARE(splitQueueLines(line), items);
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        // An unknown escape loses both its backslash and the letter after it; a backslash at the
        // very end is dropped alone.
        QTest::newRow("unknown escape dropped") << "\\qr"
                                                << "r";
        QTest::newRow("lone backslash") << "\\"
                                        << "";
        QTest::newRow("trailing backslash") << "ab\\"
                                            << "ab";
        QTest::newRow("all three") << "\\\\\\p\\n"
                                   << "\\|\n";
        QTest::newRow("plain") << "abc"
                               << "abc";
    }
    void unescape()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(unescapeQueueLine(text), plain);
    }

    void split()
    {
        QCOMPARE(splitQueueLines(QString()), QStringList { QString() });
        // A last escaped bar leaves a last empty item.
        QCOMPARE(splitQueueLines(QStringLiteral("a\\p")), (QStringList { "a", "" }));
    }

    // Offline and online both give an empty show, as does a number outside the known range, so the
    // show text alone can't tell them apart.
    void show_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("show");
        QTest::newRow("offline") << 0 << "";
        QTest::newRow("online") << 1 << "";
        QTest::newRow("away") << 2 << "away";
        QTest::newRow("xa") << 3 << "xa";
        QTest::newRow("dnd") << 4 << "dnd";
        QTest::newRow("out of range") << 9 << "";
    }
    void show()
    {
        QFETCH(int, status);
        QFETCH(QString, show);
        QCOMPARE(statusToShow(static_cast<MSTATUS>(status)), show);
    }

    // Whatever isn't exactly away, xa or dnd reads as 1, including the empty string, "chat" and
    // "AWAY". Status 0 therefore doesn't survive a trip through statusToShow and back.
    void status_data()
    {
        QTest::addColumn<QString>("show");
        QTest::addColumn<int>("status");
        QTest::newRow("away") << "away" << 2;
        QTest::newRow("xa") << "xa" << 3;
        QTest::newRow("dnd") << "dnd" << 4;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("chat") << "chat" << 1;
        QTest::newRow("upper case") << "AWAY" << 1;
        QTest::newRow("unknown") << "busy" << 1;
    }
    void status()
    {
        QFETCH(QString, show);
        QFETCH(int, status);
        QCOMPARE(showToStatus(show), static_cast<MSTATUS>(status));
    }

    void networks()
    {
        // The position in this list is the index under test. If NativeNetworkCount grows, the list
        // must grow with it, or names.at(i) runs past its end; the out-of-range check with 4 below
        // would need to move too.
        const QStringList names { "icq", "msn", "aol", "yahoo" };
        for (int i = 0; i < NativeNetworkCount; ++i) {
            QCOMPARE(nativeNetworkName(i), names.at(i));
            QCOMPARE(nativeNetworkIndex(names.at(i)), i);
        }
        QCOMPARE(nativeNetworkIndex(QStringLiteral("ICQ")), -1);
        QCOMPARE(nativeNetworkIndex(QString()), -1);
        QCOMPARE(nativeNetworkName(4), QString());
        QCOMPARE(nativeNetworkName(-1), QString());
    }
};

QTEST_GUILESS_MAIN(TestJabberText)
#include "tst_jabbertext.moc"
