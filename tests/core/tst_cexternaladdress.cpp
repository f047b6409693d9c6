// The client's external address from the address service's reply: whole
// IPv4 or IPv6 addresses only, a bounded reply, the known address kept when
// a later reply names none; the look-up of a running profile on the fake
// web service, whose answer becomes the host of file offers.

#include <QtTest>

#include "Common/config/Endpoints.h"
#include "core/CControllerCore.h"
#include "core/CExternalAddress.h"
#include "core/FileServer.h"
#include "tests/fakes/FakeWebService.h"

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

    // The profile asks once; a whole address becomes the file server's
    // host, anything else leaves the host the server had.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        QTest::newRow("address") << QByteArray("203.0.113.7\r\n") << QStringLiteral("203.0.113.7");
        QTest::newRow("page") << QByteArray("<html>busy</html>") << QString();
    }
    void lookup()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        FakeWebService web;
        QVERIFY(web.listen());
        web.setReply("ip.php", FakeWebService::okReply(body));
        Endpoints::setOverride(Endpoints::Key::WebBase, web.baseUrl());
        CControllerCore core;
        core.startFileServer();
        const QString before = core.fileServer()->host();
        core.address().startAddressLookup();
        QTRY_COMPARE(web.requests().size(), 1);
        QTRY_COMPARE(web.openConnections(), 0);
        QTRY_COMPARE(core.address().address(), address);
        QCOMPARE(core.fileServer()->host(), address.isEmpty() ? before : address);
        QCOMPARE(web.requests().size(), 1);
        QCOMPARE(web.requests().first().script, QByteArray("ip.php"));
        QVERIFY2(web.failures().isEmpty(), qPrintable(web.failures().join('\n')));
    }
};

QTEST_MAIN(TestCExternalAddress)
#include "tst_cexternaladdress.moc"
