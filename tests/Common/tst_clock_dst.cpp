/*
 * Checks that Clock turns noon UTC into the local time of that day's own offset, one hour in
 * winter and two in summer, and that converting back gives the same stamp.
 */
#include <QtTest>

#include "Common/base/Clock.h"

// Runs with TZ=Europe/Berlin: wire stamps on both sides of summer time.
class TestClockSummerTime : public QObject
{
    Q_OBJECT
private slots:
    void convertsWithTheOffsetOfThatDay_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("local");
        QTest::newRow("winter") << QDate(2024, 1, 15) << QTime(13, 0);
        QTest::newRow("summer") << QDate(2024, 7, 15) << QTime(14, 0);
        // The clocks change at 01:00 UTC that morning, so noon is already two hours ahead.
        QTest::newRow("night of the change") << QDate(2024, 3, 31) << QTime(14, 0);
    }
    void convertsWithTheOffsetOfThatDay()
    {
        QFETCH(QDate, date);
        const QDateTime stamp(date, QTime(12, 0), QTimeZone::utc());
        const QDateTime local = Clock::localFromUtc(stamp);
        QTEST(local.time(), "local");
        QCOMPARE(local.date(), date);
        QCOMPARE(Clock::utcFromLocal(local), stamp);
    }
};

QTEST_GUILESS_MAIN(TestClockSummerTime)
#include "tst_clock_dst.moc"
