// The client's external address from the address service's reply: whole
// IPv4 or IPv6 addresses only, a bounded reply, the known address kept when
// a later reply names none.

#include <QtTest>

#include "core/CExternalAddress.h"

class TestCExternalAddress : public QObject
{
    Q_OBJECT
private slots:
    void reply_data()
    {
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<QString>("address");
        QTest::newRow("ipv4") << QList<QByteArray> { "203.0.113.9\n" } << QStringLiteral("203.0.113.9");
        QTest::newRow("in parts") << QList<QByteArray> { "203.0.", "113.9" } << QStringLiteral("203.0.113.9");
        QTest::newRow("ipv6") << QList<QByteArray> { " 2001:db8::1 " } << QStringLiteral("2001:db8::1");
        QTest::newRow("short ipv4") << QList<QByteArray> { "10.1" } << QString();
        QTest::newRow("page") << QList<QByteArray> { "<html>203.0.113.9</html>" } << QString();
        QTest::newRow("empty") << QList<QByteArray> {} << QString();
        QTest::newRow("address after padding")
            << QList<QByteArray> { QByteArray(CExternalAddress::MaxReply, ' '), "203.0.113.9" } << QString();
    }
    void reply()
    {
        QFETCH(QList<QByteArray>, parts);
        QFETCH(QString, address);
        CExternalAddress external;
        for (const QByteArray &part : parts)
            external.append(part);
        QCOMPARE(external.finish(), !address.isEmpty());
        QCOMPARE(external.address(), address);
    }

    // A reply without an address keeps the one known; each reply starts anew.
    void laterReplies()
    {
        CExternalAddress external;
        external.append("203.0.113.9");
        QVERIFY(external.finish());
        external.append("nothing");
        QVERIFY(!external.finish());
        QCOMPARE(external.address(), QStringLiteral("203.0.113.9"));
        external.append("198.51.100.7");
        QVERIFY(external.finish());
        QCOMPARE(external.address(), QStringLiteral("198.51.100.7"));
    }
};

QTEST_MAIN(TestCExternalAddress)
#include "tst_cexternaladdress.moc"
