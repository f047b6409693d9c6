// The flood limits alone: which strangers make way for a new one, and which
// events leave a queue that has grown past its bounds.

#include <QtTest>

#include "core/CFloodLimits.h"

#include <memory>

using Stranger = CFloodLimits::Stranger;

namespace
{

// Fills the limits with numbered strangers, or a queue with numbered events, up to and past the
// bounds, then checks who or what had to go. admit() asks one callback about the state of a record
// and tells another which record it drops, while trimEvents() hands each event it removes to its
// caller. The rows take their sizes from the constants of CFloodLimits, so most expectations move
// with the bounds. Numbers stand for age throughout: 0 is the oldest stranger or event.
QString strangerJid(int number)
{
    return QStringLiteral("s%1@strangers.test").arg(number);
}

QStringList strangerJids(const QList<int> &numbers)
{
    QStringList jids;
    for (int number : numbers)
        jids << strangerJid(number);
    return jids;
}

// Queues count events of jid, the oldest first; each sender's resource holds
// its place in arrival order.
void queueEvents(CEventList &events, const QString &jid, int count, int textLength)
{
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<CEventEntry>();
        entry->jid = jid;
        // The number in the resource lets trim() tell which events survived, since the texts are
        // all alike.
        entry->msg.from = jid + QStringLiteral("/%1").arg(i);
        entry->msg.text = QString(textLength, QLatin1Char('x'));
        events.prepend(std::move(entry));
    }
}

} // namespace

class TestCFloodLimits : public QObject
{
    Q_OBJECT
private slots:
    void admit_data()
    {
        QTest::addColumn<int>("strangers");
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QList<int>>("idle");
        QTest::addColumn<QList<int>>("forgotten");
        QTest::addColumn<bool>("admitted");
        QTest::addColumn<int>("inspected");
        QTest::addColumn<QList<int>>("dropped");
        QTest::addColumn<int>("left");

        const int full = CFloodLimits::MaxStrangers;
        // A sender with a record is let in without a single inspection, even with the list full.
        QTest::newRow("known sender, every record busy")
            << full << true << QList<int> { 0 } << QList<int>() << true << 0 << QList<int>() << full;
        // The count stays at full - 1 after admission: admit() only makes room, and adding the
        // newcomer is a separate call to addStranger().
        QTest::newRow("room for one more")
            << full - 1 << false << QList<int> { 0 } << QList<int>() << true << 0 << QList<int>() << full - 1;
        // Refusal comes only after each record has been inspected, and nothing is removed on the
        // way.
        QTest::newRow("every record busy")
            << full << false << QList<int>() << QList<int>() << false << full << QList<int>() << full;
        QTest::newRow("oldest idle makes way, no more")
            << full << false << QList<int> { 0, 1 } << QList<int>() << true << 1 << QList<int> { 0 }
            << full - 1;
        // Records 0 to 4 are inspected and kept, and 5 is the sixth one asked about and the first
        // that can go.
        QTest::newRow("busy oldest kept, a newer idle goes")
            << full << false << QList<int> { 5 } << QList<int>() << true << 6 << QList<int> { 5 } << full - 1;
        QTest::newRow("a record no longer a stranger's goes without a drop")
            << full << false << QList<int> { 4 } << QList<int> { 3 } << true << 4 << QList<int>() << full - 1;
        // From full + 2 down to full - 1 three records must go: 0 is forgotten, 1 and 2 are
        // dropped. Number 7 is idle too, but there is room before its turn comes.
        QTest::newRow("over the bound: forgotten and idle go until there is room")
            << full + 2 << false << QList<int> { 1, 2, 7 } << QList<int> { 0 } << true << 3
            << QList<int> { 1, 2 } << full - 1;
    }

    void admit()
    {
        QFETCH(int, strangers);
        QFETCH(bool, hasRecord);
        QFETCH(QList<int>, idle);
        QFETCH(QList<int>, forgotten);

        CFloodLimits limits;
        for (int i = 0; i < strangers; ++i)
            limits.addStranger(strangerJid(i));
        const QStringList idleJids = strangerJids(idle);
        const QStringList forgottenJids = strangerJids(forgotten);
        QStringList inspected;
        QStringList droppedJids;
        const auto inspect = [&](const QString &jid) {
            inspected << jid;
            if (forgottenJids.contains(jid))
                return Stranger::Forgotten;
            return idleJids.contains(jid) ? Stranger::Idle : Stranger::Busy;
        };
        const auto drop = [&](const QString &jid) { droppedJids << jid; };

        QTEST(limits.admit(hasRecord, inspect, drop), "admitted");
        // The cast is needed because QTEST compares against a column of type int.
        QTEST(int(inspected.size()), "inspected");
        QFETCH(QList<int>, dropped);
        QCOMPARE(droppedJids, strangerJids(dropped));
        QTEST(limits.strangers(), "left");
    }

    void trim_data()
    {
        QTest::addColumn<int>("otherEvents");
        QTest::addColumn<int>("ownEvents");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<int>("otherLeft");
        QTest::addColumn<int>("ownLeft");

        const int perContact = CFloodLimits::MaxEventsPerContact;
        const int all = CFloodLimits::MaxEvents;
        const int megabyte = 1024 * 1024;
        QTest::newRow("under every bound") << 5 << 5 << 10 << 5 << 5;
        QTest::newRow("contact at its bound") << 0 << perContact << 1 << 0 << perContact;
        QTest::newRow("contact past its bound") << 3 << perContact + 50 << 1 << 3 << perContact;
        // all - 50 and 60 make ten too many. The ten oldest belong to the other sender, whose
        // events were queued first, so all - 60 of them remain.
        QTest::newRow("queue past its bound: the oldest of all go") << all - 50 << 60 << 1 << all - 60 << 60;
        // Five texts of 1024 * 1024 characters are over the bound and four are not, so just the
        // oldest goes.
        QTest::newRow("texts past their bound") << 2 << 3 << megabyte << 1 << 3;
        QTest::newRow("texts at their bound stay") << 0 << 4 << int(CFloodLimits::MaxEventText / 4) << 0 << 4;
        // Trimming stops at one event, so an oversized text does not empty the queue.
        QTest::newRow("the last event stays whatever its size")
            << 0 << 1 << int(CFloodLimits::MaxEventText) + 1 << 0 << 1;
        // The contact's bound alone would remove one event. The texts are then still too long
        // together, so events go until only as many remain as fit whole into MaxEventText.
        QTest::newRow("contact and texts past their bounds")
            << 0 << perContact + 1 << 64 * 1024 << 0 << int(CFloodLimits::MaxEventText / (64 * 1024));
    }

    void trim()
    {
        QFETCH(int, otherEvents);
        QFETCH(int, ownEvents);
        QFETCH(int, textLength);
        QFETCH(int, otherLeft);
        QFETCH(int, ownLeft);
        const QString own = QStringLiteral("own@x.test");
        const QString other = QStringLiteral("other@x.test");

        CEventList events;
        // The other sender goes in first and is therefore the older one whenever the queue as a
        // whole is trimmed.
        queueEvents(events, other, otherEvents, textLength);
        queueEvents(events, own, ownEvents, textLength);
        int dropped = 0;
        // Each removed entry is handed over with its ownership and is destroyed when the callback
        // returns.
        CFloodLimits::trimEvents(events, own, [&](std::unique_ptr<CEventEntry> entry) {
            QVERIFY(entry);
            ++dropped;
        });

        QCOMPARE(events.countFor(other), otherLeft);
        QCOMPARE(events.countFor(own), ownLeft);
        QCOMPARE(dropped, otherEvents + ownEvents - otherLeft - ownLeft);
        // What stayed is each sender's newest.
        if (ownLeft > 0)
            QCOMPARE(events.findLastFor(own)->msg.from, own + QStringLiteral("/%1").arg(ownEvents - ownLeft));
        // With n events gone, the oldest one left carries number n: ten lost means "/10". Without
        // the check for zero, findLastFor() would give null here.
        if (otherLeft > 0) {
            QCOMPARE(events.findLastFor(other)->msg.from,
                other + QStringLiteral("/%1").arg(otherEvents - otherLeft));
        }
    }
};

QTEST_GUILESS_MAIN(TestCFloodLimits)
#include "tst_cfloodlimits.moc"
