/*
 * Checks CMessage as a plain value: what a new one holds, the fixed numbers of its types, what
 * clear() resets, and copying, comparing and passing it in a QVariant. Most cases start from
 * sample(), a message with its fields filled in, and compare whole messages with ==.
 */
#include <QtTest>

#include "Common/CMessage.h"

namespace
{
// The values are set and not empty, so a field that a copy or a comparison forgets has something
// to lose.
CMessage sample()
{
    CMessage m;
    m.to = QStringLiteral("alice@example.org");
    m.from = QStringLiteral("bob@example.org/home");
    m.text = QStringLiteral("hello <b>there</b>");
    m.subject = QStringLiteral("search");
    m.url = QStringLiteral("http://example.org/f.zip");
    m.urlDesc = QStringLiteral("a file");
    m.type = CMessage::Event;
    m.time = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
    m.outgoing = true;
    m.delayed = true;
    m.nickColor = 0x123456;
    m.marked = true;
    return m;
}
}

class TestCMessage : public QObject
{
    Q_OBJECT
private slots:
    void defaultsAreEmpty()
    {
        const CMessage m;
        // isNull is stricter than isEmpty: a string set to "" would fail here.
        QVERIFY(m.to.isNull() && m.from.isNull() && m.text.isNull());
        QVERIFY(m.subject.isNull() && m.url.isNull() && m.urlDesc.isNull());
        QVERIFY(m.time.isNull());
        QCOMPARE(m.nickColor, 0);
        QVERIFY(!m.marked);
    }

    void typesKeepTheirNumbers()
    {
        // The history file and the event icons store these numbers.
        QCOMPARE(int(CMessage::Chat), 1);
        QCOMPARE(int(CMessage::AuthNotice), 2);
        QCOMPARE(int(CMessage::SubscriptionRequest), 3);
        QCOMPARE(int(CMessage::Error), 4);
        QCOMPARE(int(CMessage::Headline), 5);
        QCOMPARE(int(CMessage::GroupChat), 6);
        QCOMPARE(int(CMessage::Invitation), 7);
        QCOMPARE(int(CMessage::DetailsChanged), 8);
        QCOMPARE(int(CMessage::Event), 9);
    }

    void clearEmptiesOnlyTextColourAndMark()
    {
        CMessage m = sample();
        m.clear();
        QVERIFY(m.text.isEmpty());
        QCOMPARE(m.nickColor, 0);
        QVERIFY(!m.marked);
        // A second sample with just the three cleared fields emptied. Equality with it shows that
        // clear() left the other compared fields alone.
        CMessage expected = sample();
        expected.text = QString();
        expected.nickColor = 0;
        expected.marked = false;
        QCOMPARE(m.subject, expected.subject);
        QCOMPARE(m.url, expected.url);
        QVERIFY(m == expected);
    }

    void copiesCompareEqualFieldByField()
    {
        const CMessage original = sample();
        CMessage copy(original);
        QVERIFY(copy == original);
        CMessage assigned;
        assigned = original;
        QVERIFY(assigned == original);
        // Each copy is changed in one field, here a string and below a flag, so the comparison
        // must notice a single difference.
        assigned.urlDesc += QLatin1Char('x');
        QVERIFY(assigned != original);
        copy.marked = false;
        QVERIFY(copy != original);
    }

    void travelsThroughQueuedSignals()
    {
        // Queued connections and signal spies carry the message in a QVariant.
        const CMessage original = sample();
        const QVariant v = QVariant::fromValue(original);
        QVERIFY(v.value<CMessage>() == original);
    }
};

QTEST_GUILESS_MAIN(TestCMessage)
#include "tst_cmessage.moc"
