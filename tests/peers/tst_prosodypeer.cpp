/*
 * Speaks raw XMPP to Prosody servers over sockets and checks what they announce. Two tests use the
 * run's shared server, whose address comes from ProsodyPeer::fromState; the legacy test starts and
 * stops a server of its own for each data row. In all of them the client sends its stream header
 * first and then gathers the reply until an expected text has arrived. Accounts get a fresh name
 * each time, since the shared server keeps those made earlier in the run.
 */
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "ProsodyPeer.h"

// Proves the run's server is up, offers both logins and an encrypted stream
// with the test authority's certificate, and that accounts can be made while
// it runs.
class TestProsodyPeer : public QObject
{
    Q_OBJECT
private slots:
    // Goes through the upgrade in three stages: read the features on the plain stream, switch to
    // TLS and check the certificate, then open a new stream and read the features again.
    void startTlsWithTheTestCertificate()
    {
        const ProsodyPeer peer = ProsodyPeer::fromState();
        QVERIFY2(peer.isValid(), "prosody fixture state missing");
        QVERIFY(peer.tls);
        const QList<QSslCertificate> authority
            = QSslCertificate::fromPath(peer.certs + QStringLiteral("/ca.pem"));
        // A missing or unreadable file gives an empty list, which fails here and not later at
        // authority.first().
        QCOMPARE(authority.size(), 1);
        QSslSocket s;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities, so a certificate from any other issuer fails the
        // handshake.
        config.setCaCertificates(authority);
        s.setSslConfiguration(config);
        s.setPeerVerifyName(QStringLiteral("localhost")); // the name the certificate is for
        s.connectToHost(QStringLiteral("127.0.0.1"), peer.port);
        QVERIFY(s.waitForConnected(5000));
        const QByteArray header = QStringLiteral("<stream:stream to='%1' version='1.0' xmlns='jabber:client' "
                                                 "xmlns:stream='http://etherx.jabber.org/streams'>")
                                      .arg(peer.domain)
                                      .toUtf8();
        s.write(header);
        QByteArray got;
        // The reply may arrive in several pieces, so each retry appends what has come in; waiting
        // for the closing tag ensures that the whole feature list is there before it is searched.
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("</stream:features>"), 5000);
        // The self-closing form is matched on purpose: a server that required TLS would put a
        // child element inside starttls, and the text would differ.
        QVERIFY2(got.contains("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"),
            got.constData()); // not required
        QVERIFY2(got.contains("SCRAM-SHA-1"), got.constData());
        QVERIFY2(got.contains("http://jabber.org/features/iq-auth"), got.constData());

        s.write("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        got.clear();
        // The handshake may begin only after the server agrees, as it still reads plain XML until
        // then.
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("<proceed"), 5000);
        s.startClientEncryption();
        QVERIFY2(s.waitForEncrypted(10000), qPrintable(s.errorString()));
        QCOMPARE(s.peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0),
            QStringLiteral("localhost"));
        QCOMPARE(s.peerCertificate().issuerInfo(QSslCertificate::CommonName),
            authority.first().subjectInfo(QSslCertificate::CommonName));

        // XMPP starts a new stream after TLS, so the header is sent again. The buffer is cleared
        // too, or the old closing tag would end the wait at once.
        s.write(header);
        got.clear();
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("</stream:features>"), 5000);
        // An encrypted stream must not offer STARTTLS again.
        QVERIFY2(!got.contains("xmpp-tls"), got.constData());
        QVERIFY2(got.contains("<mechanism>PLAIN</mechanism>"), got.constData());
    }

    // The legacy set-ups a test can start for itself: the legacy login alone,
    // with or without STARTTLS on offer, and accounts made as on the default.
    void legacySetups_data()
    {
        // The set-up travels as an int, which needs no metatype registration, and is cast back in
        // the test.
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("tls");
        QTest::newRow("with TLS") << int(ProsodyPeer::Setup::Legacy) << true;
        QTest::newRow("without TLS") << int(ProsodyPeer::Setup::LegacyNoTls) << false;
    }
    void legacySetups()
    {
        QFETCH(int, setup);
        QFETCH(bool, tls);
        QTemporaryDir state;
        QVERIFY(state.isValid());
        // The cast also selects the startOwn overload that takes a Setup, not the one with the
        // bool flag.
        const ProsodyPeer peer = ProsodyPeer::startOwn(state.path(), ProsodyPeer::Setup(setup));
        // Placed before the first check that can fail, because QVERIFY returns from the function.
        // Being declared after the temporary folder, the guard runs before that folder is deleted,
        // while the script can still read the state in it.
        const auto stop = qScopeGuard([&state] { ProsodyPeer::stopOwn(state.path()); });
        QVERIFY2(peer.isValid(), "the legacy server did not start");
        QCOMPARE(peer.tls, tls);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), peer.port);
        QVERIFY(s.waitForConnected(5000));
        s.write(QStringLiteral("<stream:stream to='%1' version='1.0' xmlns='jabber:client' "
                               "xmlns:stream='http://etherx.jabber.org/streams'>")
                    .arg(peer.domain)
                    .toUtf8());
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("</stream:features>"), 5000);
        // Compares the announced features with the row: STARTTLS must be present for "with TLS"
        // and absent for "without TLS".
        QCOMPARE(got.contains("urn:ietf:params:xml:ns:xmpp-tls"), tls);
        QVERIFY2(!got.contains("xmpp-sasl"), got.constData());
        QVERIFY2(got.contains("http://jabber.org/features/iq-auth"), got.constData());
        QVERIFY(peer.registerUser(ProsodyPeer::uniqueUser(QStringLiteral("legacy")), QStringLiteral("pw")));
    }

    // This header has no version attribute, which marks a client older than XMPP 1.0. Such a
    // client is not promised a feature list, so the test waits only for the server's own stream
    // tag.
    void answersStreamHeaderAndRegisters()
    {
        const ProsodyPeer peer = ProsodyPeer::fromState();
        QVERIFY2(peer.isValid(), "prosody fixture state missing");
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), peer.port);
        QVERIFY(s.waitForConnected(5000));
        s.write(QStringLiteral("<stream:stream to=\"%1\" xmlns=\"jabber:client\" "
                               "xmlns:stream=\"http://etherx.jabber.org/streams\">")
                    .arg(peer.domain)
                    .toUtf8());
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += s.readAll()).contains("stream:stream"), 5000);
        // The legacy digest login hashes the stream id together with the password, so the server
        // has to send one.
        QVERIFY(got.contains(" id="));
        QVERIFY(peer.registerUser(ProsodyPeer::uniqueUser(QStringLiteral("peer")), QStringLiteral("pw")));
    }
};

// Sockets and child processes need only a core application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestProsodyPeer)
#include "tst_prosodypeer.moc"
