/*
 * Runs the same three checks against a Prosody and an ejabberd server, each described by a state
 * directory that a data row names. The first check speaks raw XML over a plain socket to see what
 * is offered before encryption. The second signs two SlixmppPeer clients in with the test
 * authority's certificate file and passes a message each way. The third gives the client a
 * different certificate file and expects the sign-in to fail for that reason.
 */
#include <QTcpSocket>
#include <QtTest>

#include "SlixmppPeer.h"
#include "StockServer.h"

// The servers as Debian ships them are up, still configured as shipped
// (STARTTLS required before anything else), present the test authority's
// certificate and carry ordinary traffic between two outside clients; so a
// broken set-up fails here rather than in the client's own tests.
class TestStockServers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes QtTest skip the test functions, so a missing package is
        // reported once and not per server.
        QVERIFY2(SlixmppPeer::available(), "python3-slixmpp is not installed for /usr/bin/python3");
    }

    void requiresStartTls_data() { servers(); }
    void requiresStartTls()
    {
        QFETCH(QString, stateDir);
        const StockServer server = StockServer::fromState(stateDir);
        QVERIFY2(server.isValid(), qPrintable(QStringLiteral("no fixture state in ") + stateDir));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), server.port);
        QVERIFY(s.waitForConnected(5000));
        // The stream element stays open, as XMPP keeps it for the whole session. The domain has to
        // be named in "to", since the connection itself is made to a bare loopback address.
        s.write(
            QStringLiteral("<?xml version='1.0'?><stream:stream to='%1' version='1.0' xmlns='jabber:client' "
                           "xmlns:stream='http://etherx.jabber.org/streams'>")
                .arg(server.domain)
                .toUtf8());
        QByteArray got;
        // The answer may arrive in pieces. The macro evaluates its expression again and again, so
        // each round appends what has come in since the last one to got.
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("</stream:features>"), 10000);
        // Drops the stream header, so that the checks and their failure messages deal with the
        // features alone.
        const QByteArray features = got.mid(got.indexOf("<stream:features"));
        QVERIFY2(features.contains("urn:ietf:params:xml:ns:xmpp-tls"), features.constData());
        QVERIFY2(features.contains("<required"), features.constData());
        // Nothing to log in with before the stream is encrypted.
        QVERIFY2(!features.contains("xmpp-sasl"), features.constData());
        // This is the older login from before SASL, announced as a feature of its own, so the
        // check above does not cover it.
        QVERIFY2(!features.contains("iq-auth"), features.constData());
    }

    void twoClientsExchangeMessages_data() { servers(); }
    void twoClientsExchangeMessages()
    {
        QFETCH(QString, stateDir);
        const StockServer server = StockServer::fromState(stateDir);
        QVERIFY2(server.isValid(), qPrintable(QStringLiteral("no fixture state in ") + stateDir));
        // alice comes from the start script, the other account is made now.
        const QString user = StockServer::uniqueUser(QStringLiteral("st"));
        QVERIFY2(server.registerUser(user, QStringLiteral("pw-") + user), "could not make an account");
        // The second attempt uses another password on purpose: had it replaced the first one, the
        // sign-in below would fail too.
        QVERIFY2(!server.registerUser(user, QStringLiteral("other")), "an existing account was made again");
        const QString alice = server.jid(QStringLiteral("alice"));
        const QString other = server.jid(user);

        SlixmppPeer first;
        SlixmppPeer second;
        first.setCaFile(server.ca);
        second.setCaFile(server.ca);
        QVERIFY2(first.start(alice, QStringLiteral("alicepw"), server.port), qPrintable(first.errors()));
        QVERIFY2(second.start(other, QStringLiteral("pw-") + user, server.port), qPrintable(second.errors()));

        // The fresh user name makes the text unique to this run, so waiting for it cannot pick up
        // a message left for alice earlier. The markup characters test the escaping on the way.
        const QString there = QStringLiteral("to %1 via %2: <&>").arg(user, server.name());
        QVERIFY(first.sendMessage(other, there));
        const auto got = second.waitMessage(there);
        QVERIFY2(got.has_value(), qPrintable(second.errors()));
        QCOMPARE(got->value(QLatin1String("body")).toString(), there);
        QVERIFY(got->value(QLatin1String("from")).toString().startsWith(alice + QLatin1Char('/')));

        const QString back = QStringLiteral("back from %1").arg(user);
        QVERIFY(second.sendMessage(alice, back));
        const auto reply = first.waitMessage(back);
        QVERIFY2(reply.has_value(), qPrintable(first.errors()));
        QVERIFY(reply->value(QLatin1String("from")).toString().startsWith(other + QLatin1Char('/')));
    }

    // The certificate is checked for real: from another authority it is refused.
    void refusesOtherAuthority_data() { servers(); }
    void refusesOtherAuthority()
    {
        QFETCH(QString, stateDir);
        const StockServer server = StockServer::fromState(stateDir);
        QVERIFY2(server.isValid(), qPrintable(QStringLiteral("no fixture state in ") + stateDir));
        SlixmppPeer peer;
        peer.setCaFile(QStringLiteral(TLM_TEST_CERTS "/selfsigned.pem"));
        QVERIFY(!peer.start(server.jid(QStringLiteral("bob")), QStringLiteral("bobpw"), server.port));
        // start() only tells that the sign-in failed. The reason is in the client's "failed"
        // event, which is looked for here for at most a second.
        const auto failed = peer.waitFor(
            [](const QJsonObject &e) { return e.value(QLatin1String("event")) == QLatin1String("failed"); },
            1000);
        QVERIFY(failed.has_value());
        // The reason matters: a wrong password or an unreachable server would also make start()
        // return false.
        QVERIFY2(
            failed->value(QLatin1String("why")).toString().startsWith(QLatin1String("certificate refused")),
            qPrintable(failed->value(QLatin1String("why")).toString()));
    }

private:
    // Fills the data table of whichever test's _data function calls it. The column name has to
    // stay the same as the one in each QFETCH.
    static void servers()
    {
        QTest::addColumn<QString>("stateDir");
        QTest::newRow("prosody") << QStringLiteral(TLM_STOCK_PROSODY_STATE);
        QTest::newRow("ejabberd") << QStringLiteral(TLM_STOCK_EJABBERD_STATE);
    }
};

QTEST_GUILESS_MAIN(TestStockServers)
#include "tst_stockservers.moc"
