// The event queue: newest first, every contact's events read oldest first,
// and the chats moved out with the positions their row alerts had.

#include <QtTest>

#include "core/CEventList.h"

namespace
{

// Builds small events, feeds them to a CEventList through prepend(), and checks what each look-up,
// take and bulk removal returns and leaves behind. Items are prepended in arrival order, so the
// first one queued is the one that last(), findLastFor() and takeLastFor() reach first. Every test
// makes its own queue and shares no state with the others. The entry is filed under the bare
// address, while the message inside carries a resource, and the tests look entries up by the bare
// address.
std::unique_ptr<CEventEntry> entry(const QString &jid, int type, const QString &text)
{
    CMessage message;
    message.from = jid + QStringLiteral("/Home");
    message.type = CMessage::Type(type);
    message.text = text;
    return std::make_unique<CEventEntry>(CEventEntry { jid, message });
}

QStringList texts(const QList<CMessage> &messages)
{
    QStringList out;
    for (const CMessage &m : messages)
        out << m.text;
    return out;
}

} // namespace

class TestCEventList : public QObject
{
    Q_OBJECT
private slots:
    // Each row queues "jid:type:text" items in arrival order and moves the
    // chats of a@x: what moves (newest first), the positions, what is left.
    void moveChatsFor_data()
    {
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QStringList>("moved");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("left");
        QTest::newRow("two chats") << QStringList { "a:1:A", "a:1:B" } << QStringList { "B", "A" }
                                   << QList<int> { 0, 1 } << 0;
        // The two result lists run in opposite directions. R, C1 and C2 hold places 0, 1 and 2
        // counted from the oldest, so the positions rise as 1, 2, while the messages come newest
        // first as C2, C1.
        QTest::newRow("request first") << QStringList { "a:3:R", "a:1:C1", "a:1:C2" }
                                       << QStringList { "C2", "C1" } << QList<int> { 1, 2 } << 1;
        // Type 6 moves along with type 1, but N of type 2 stays and still takes up place 1. That
        // is why the positions are 0 and 2 and not 0 and 1.
        QTest::newRow("group chat moves too") << QStringList { "a:6:G", "a:2:N", "a:1:C" }
                                              << QStringList { "C", "G" } << QList<int> { 0, 2 } << 1;
        // Positions count the entries of a@x alone: R is 0 and C is 1, although three entries of
        // b@x lie around them.
        QTest::newRow("other contacts do not count")
            << QStringList { "b:1:X", "a:3:R", "b:1:Y", "a:1:C", "b:3:Z" } << QStringList { "C" }
            << QList<int> { 1 } << 1;
        QTest::newRow("nothing of the contact")
            << QStringList { "b:1:X" } << QStringList {} << QList<int> {} << 0;
    }
    void moveChatsFor()
    {
        QFETCH(QStringList, queued);
        QFETCH(QStringList, moved);
        QFETCH(QList<int>, positions);
        QFETCH(int, left);
        CEventList events;
        for (const QString &item : queued) {
            const QStringList parts = item.split(QLatin1Char(':'));
            events.prepend(entry(parts[0] + QStringLiteral("@x"), parts[1].toInt(), parts[2]));
        }
        // Taken before the move, because afterwards the entries of a@x can no longer be told from
        // the total. In the row with other contacts this is 5 - 2 = 3, and after the move 4 - 1 =
        // 3 again.
        const int others = events.count() - events.countFor(QStringLiteral("a@x"));
        QList<CMessage> messages;
        QList<int> at;
        events.moveChatsFor(QStringLiteral("a@x"), messages, at);
        QCOMPARE(texts(messages), moved);
        QCOMPARE(at, positions);
        QCOMPARE(events.countFor(QStringLiteral("a@x")), left);
        // Other contacts' entries stay, in their order.
        QCOMPARE(events.count() - left, others);
    }

    // Clearing one alert per moved chat at (position - k) leaves the alerts
    // of the entries that stayed: R, C1, C2 clear index 1 twice.
    void alertIndexesOfMovedChats()
    {
        CEventList events;
        events.prepend(entry(QStringLiteral("a@x"), 3, QStringLiteral("R")));
        events.prepend(entry(QStringLiteral("a@x"), 1, QStringLiteral("C1")));
        events.prepend(entry(QStringLiteral("a@x"), 1, QStringLiteral("C2")));
        QList<CMessage> messages;
        QList<int> positions;
        events.moveChatsFor(QStringLiteral("a@x"), messages, positions);
        QStringList alerts { "R", "C1", "C2" };
        QList<int> cleared;
        for (int k = 0; k < positions.size(); ++k) {
            // The subtraction relies on rising positions. Once the alert at 1 is gone, the one
            // that stood at 2 has slid down to 1, so k = 1 must clear 2 - 1.
            cleared << positions[k] - k;
            alerts.removeAt(positions[k] - k);
        }
        QCOMPARE(cleared, (QList<int> { 1, 1 }));
        QCOMPARE(alerts, QStringList { "R" });
    }

    void readsOldestFirstAndMatchesExactly()
    {
        CEventList events;
        // An empty queue answers both calls with null, so callers have to test the result before
        // using it.
        QVERIFY(!events.takeLastFor(QStringLiteral("a@x")));
        QVERIFY(!events.findLastFor(QStringLiteral("a@x")));
        events.prepend(entry(QStringLiteral("a@x"), 6, QStringLiteral("G")));
        // A queued event of type 6 does not count as a chat here, although moveChatsFor() does
        // move that type.
        QVERIFY(!events.hasChatFor(QStringLiteral("a@x")));
        events.prepend(entry(QStringLiteral("b@x"), 1, QStringLiteral("X")));
        events.prepend(entry(QStringLiteral("a@x"), 1, QStringLiteral("A")));
        QVERIFY(events.hasChatFor(QStringLiteral("a@x")));
        // The address as the contact record holds it, case and all.
        QCOMPARE(events.countFor(QStringLiteral("A@x")), 0);
        QCOMPARE(events.last()->msg.text, QStringLiteral("G"));
        // Finding leaves the entry in place, which is why the take on the next line returns G
        // again, and only the take after that reaches A.
        QCOMPARE(events.findLastFor(QStringLiteral("a@x"))->msg.text, QStringLiteral("G"));
        QCOMPARE(events.takeLastFor(QStringLiteral("a@x"))->msg.text, QStringLiteral("G"));
        QCOMPARE(events.takeLastFor(QStringLiteral("a@x"))->msg.text, QStringLiteral("A"));
        QCOMPARE(events.count(), 1);
        events.prepend(entry(QStringLiteral("a@x"), 3, QStringLiteral("R")));
        events.removeAllFor(QStringLiteral("a@x"));
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.last()->jid, QStringLiteral("b@x"));
    }

    // The counts kept beside the queue agree with the entries after every
    // kind of removal, and the oldest of all comes out first.
    void countsFollowEveryRemoval()
    {
        CEventList events;
        const QString a = QStringLiteral("a@x");
        const QString b = QStringLiteral("b@x");
        events.prepend(entry(a, CMessage::SubscriptionRequest, QStringLiteral("R")));
        events.prepend(entry(b, CMessage::Chat, QStringLiteral("bb")));
        events.prepend(entry(a, CMessage::Chat, QStringLiteral("ccc")));
        events.prepend(entry(b, CMessage::Chat, QStringLiteral("dddd")));
        QCOMPARE(events.countFor(a), 2);
        // The text lengths 1 + 2 + 3 + 4. Moving "ccc" out leaves 7, taking "R" and then "bb"
        // leaves 4, and removing the rest of b leaves 0.
        QCOMPARE(events.textSize(), 10);

        QList<CMessage> moved;
        QList<int> positions;
        events.moveChatsFor(a, moved, positions);
        QCOMPARE(events.countFor(a), 1);
        QCOMPARE(events.textSize(), 7);
        QCOMPARE(events.takeLast()->msg.text, QStringLiteral("R"));
        QCOMPARE(events.countFor(a), 0);
        // Once its last entry has left through takeLast(), which names no contact, a look-up for
        // that contact must give null.
        QVERIFY(!events.findLastFor(a));
        QCOMPARE(events.takeLastFor(b)->msg.text, QStringLiteral("bb"));
        QCOMPARE(events.textSize(), 4);
        events.removeAllFor(b);
        QCOMPARE(events.countFor(b), 0);
        QCOMPARE(events.textSize(), 0);
        QVERIFY(events.isEmpty());
        QVERIFY(!events.takeLast());
    }
};

QTEST_GUILESS_MAIN(TestCEventList)
#include "tst_ceventlist.moc"
