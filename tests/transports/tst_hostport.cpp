/*
 * Checks how a server address is split at its first colon into host and port. Without a colon the
 * port is the default; with one, the rest must be a number from 1 to 65535, or the port becomes 0
 * while the host is still filled in. The table drives splitHostPort, and the last test puts
 * CTAMSN::SplitHostPort through a bad and a missing port.
 */
#include <QtTest>

#include "transports/CTAMSN.h"
#include "transports/HostPort.h"

class TestHostPort : public QObject
{
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // 0: refused
        QTest::addColumn<QString>("host");
        QTest::newRow("host and port") << "bos.example.net:5190" << 5190 << "bos.example.net";
        QTest::newRow("address and port") << "127.0.0.1:1863" << 1863 << "127.0.0.1";
        QTest::newRow("host alone") << "login.example.net" << 4242 << "login.example.net";
        QTest::newRow("lowest port") << "h:1" << 1 << "h";
        QTest::newRow("highest port") << "h:65535" << 65535 << "h";
        QTest::newRow("port 0") << "h:0" << 0 << "h";
        QTest::newRow("one past the highest") << "h:65536" << 0 << "h";
        // Cut to 16 bits this would be a port the server never named.
        QTest::newRow("wraps to a real port") << "h:70000" << 0 << "h";
        QTest::newRow("negative") << "h:-1" << 0 << "h";
        QTest::newRow("not a number") << "h:abc" << 0 << "h";
        QTest::newRow("trailing garbage") << "h:80x" << 0 << "h";
        // A colon with nothing after it is a bad port, not a missing one, so the default is not
        // used.
        QTest::newRow("nothing after the colon") << "h:" << 0 << "h";
        QTest::newRow("cut at the first colon") << "h:80:81" << 0 << "h";
        // An empty host does not turn the port into 0, so a nonzero port does not prove that there
        // is a host.
        QTest::newRow("no host") << ":5190" << 5190 << "";
        QTest::newRow("empty") << "" << 4242 << "";
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QFETCH(QString, host);
        const HostPort address = splitHostPort(text, 4242);
        QCOMPARE(address.host, host);
        QCOMPARE(int(address.port), port);
    }

    // The conversation servers' addresses go through the same rule.
    void msnAddresses()
    {
        QString host;
        // Starts nonzero, so the 0 checked below must come from the call.
        quint16 port = 1;
        CTAMSN::SplitHostPort(QStringLiteral("sb.example.net:70000"), host, port);
        QCOMPARE(host, QStringLiteral("sb.example.net"));
        QCOMPARE(port, quint16(0));
        CTAMSN::SplitHostPort(QStringLiteral("ns.example.net"), host, port);
        QCOMPARE(host, QStringLiteral("ns.example.net"));
        QCOMPARE(port, CTAMSN::DefaultPort);
    }
};

QTEST_GUILESS_MAIN(TestHostPort)
#include "tst_hostport.moc"
