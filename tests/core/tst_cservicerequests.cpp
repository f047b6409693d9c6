// The searches and gateway look-ups a window waits on: an answer counts once,
// and only while its request is pending; and the quiet period of a native
// network after it signs on.

#include <QtTest>

#include "core/CServiceRequests.h"

#include <memory>

class TestCServiceRequests : public QObject
{
    Q_OBJECT
private slots:
    // What happened to a request before its answer came decides whether the
    // answer reaches the window.
    void answers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("taken");
        QTest::newRow("pending") << "" << true;
        QTest::newRow("stopped by the user") << "cancel" << false;
        QTest::newRow("answered already") << "take" << false;
        QTest::newRow("dropped with the connection") << "delete" << false;
        QTest::newRow("never sent") << "unsent" << false;
    }
    void answers()
    {
        QFETCH(QString, before);
        QFETCH(bool, taken);
        CServiceRequests requests;
        auto task = std::make_unique<QObject>();
        QObject other;
        requests.add(QStringLiteral("other"), &other);
        if (before != QLatin1String("unsent"))
            requests.add(QStringLiteral("q1"), task.get());
        if (before == QLatin1String("cancel"))
            requests.cancel(QStringLiteral("q1"));
        else if (before == QLatin1String("take"))
            QVERIFY(requests.take(QStringLiteral("q1")));
        else if (before == QLatin1String("delete"))
            task.reset();
        QCOMPARE(requests.isPending(QStringLiteral("q1")), taken);
        QCOMPARE(requests.take(QStringLiteral("q1")), taken);
        QVERIFY(!requests.isPending(QStringLiteral("q1")));
        // Another request is not touched.
        QVERIFY(requests.isPending(QStringLiteral("other")));
        QCOMPARE(requests.pending(), 1);
    }

    // A network's contacts are quiet for its first seconds after it signs on,
    // the last second included; a network that never signed on, or another
    // one, is not; signing on again starts the period again.
    void quietPeriod_data()
    {
        QTest::addColumn<QByteArray>("network");
        QTest::addColumn<int>("reconnectAfter");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("quiet");
        const int quiet = int(CServiceRequests::NetworkQuietSeconds);
        QTest::newRow("at once") << QByteArray("icq") << -1 << 0 << true;
        QTest::newRow("last quiet second") << QByteArray("icq") << -1 << quiet << true;
        QTest::newRow("after the period") << QByteArray("icq") << -1 << quiet + 1 << false;
        QTest::newRow("clock set back") << QByteArray("icq") << -1 << -100 << true;
        QTest::newRow("never signed on") << QByteArray("aim") << -1 << 1 << false;
        QTest::newRow("signed on again") << QByteArray("icq") << 100 << 100 + quiet << true;
        QTest::newRow("after signing on again") << QByteArray("icq") << 100 << 101 + quiet << false;
    }
    void quietPeriod()
    {
        QFETCH(QByteArray, network);
        QFETCH(int, reconnectAfter);
        QFETCH(int, after);
        QFETCH(bool, quiet);
        const quint32 connectedAt = 1780000000;
        CServiceRequests requests;
        requests.networkConnected("icq", connectedAt);
        requests.networkConnected("msn", connectedAt + 1000);
        if (reconnectAfter >= 0)
            requests.networkConnected("icq", connectedAt + reconnectAfter);
        QCOMPARE(requests.inQuietPeriod(network, connectedAt + after), quiet);
        QCOMPARE(requests.connectTimes().value("icq"), connectedAt + quint32(qMax(reconnectAfter, 0)));
        QVERIFY(!requests.connectTimes().contains("aim"));
    }
};

QTEST_GUILESS_MAIN(TestCServiceRequests)
#include "tst_cservicerequests.moc"
