// How the client protects an account's stream against scripted servers that
// speak 1.0 streams with STARTTLS, direct TLS and SASL: what it accepts, what
// it refuses and with which words, and that no secret ever crosses in the
// clear.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QtTest>

#include "Common/CAppConfig.h"
#include "Common/base/ProxyPublication.h"
#include "jabber/CProtocol.h"
#include "jabber/ScramClient.h"
#include "platform/SocketHandoff.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/FakeSocksProxy.h"
#include "tests/fakes/ScramServer.h"
#include "tests/jabber/LogCapture.h"

namespace
{

const QString Password = QStringLiteral("s3cret-pw");

QString cert(const char *name)
{
    return QStringLiteral(TLM_TEST_CERTS "/") + QLatin1String(name);
}

QString fingerprint(const char *name)
{
    const QList<QSslCertificate> certificates
        = QSslCertificate::fromPath(cert(name) + QStringLiteral(".pem"));
    return certificates.isEmpty()
        ? QString()
        : QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

const QByteArray StartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";

QByteArray mechanisms(const QByteArrayList &names)
{
    QByteArray xml = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
    for (const QByteArray &name : names)
        xml += "<mechanism>" + name + "</mechanism>";
    return xml + "</mechanisms>";
}

// The server a test talks to, with the certificate it presents.
struct Server {
    FakeJabberServer fake;
    explicit Server(const char *certificate = "localhost")
    {
        fake.setStreamVersion();
        fake.setCertificate(
            cert(certificate) + QStringLiteral(".pem"), cert(certificate) + QStringLiteral(".key"));
    }
    // STARTTLS offered and taken, then these features inside.
    void startTls(const QByteArray &inner)
    {
        fake.sendFeatures(StartTls);
        fake.expect(QStringLiteral("starttls")).proceedTls().sendFeatures(inner);
    }
};

struct Client {
    CProtocol protocol;
    QList<JabError> errors;
    bool loggedIn = false;

    explicit Client(const JabSecurity &security = JabSecurity())
    {
        protocol.setTimeLimits(5000, 5000);
        protocol.setSecurity(security);
        QObject::connect(&protocol, &CProtocol::error, &protocol, [this](JabError *e) { errors.append(*e); });
    }
    void login(quint16 port)
    {
        protocol.setServer(FakeJabberServer::host(), port);
        protocol.setUser(QStringLiteral("alice"), Password, QStringLiteral("TLM"));
        protocol.login(MSTATUS::Online, QString(), 1, false);
    }
    bool waitForError()
    {
        return QTest::qWaitFor([this] { return !errors.isEmpty(); }, 10000);
    }
    bool waitForLogin()
    {
        return QTest::qWaitFor([this] { return protocol.isLoggedIn(); }, 10000);
    }
};

// For a login that did not come: the client's first error, else what the
// server's script found.
QString whyNotLoggedIn(const Client &client, const FakeJabberServer &server)
{
    return client.errors.isEmpty() ? server.failures().join('\n') : client.errors.first().text;
}

// The bytes the client sent in the clear hold no form of the password.
QString secretInTheClear(const FakeJabberServer &server)
{
    const QByteArray plain = server.allReceivedPlainBytes();
    for (const QByteArray &form :
        { Password.toUtf8(), Password.toUtf8().toBase64(), QByteArray("\0alice\0", 7).toBase64(),
            QByteArray("<auth"), QByteArray("<digest"), QByteArray("<password") }) {
        if (plain.contains(form))
            return QStringLiteral("sent in the clear: %1").arg(QString::fromLatin1(form));
    }
    return QString();
}

// Empty when the client's one failure is the encryption that could not be
// set up and the connection is over; else what it was instead.
QString notAFailedEncryption(const Client &client)
{
    if (client.errors.size() != 1)
        return QStringLiteral("%1 errors").arg(client.errors.size());
    const JabError &error = client.errors.first();
    if (error.kind != JabError::ConnectFailed
        || error.text != QLatin1String("The encrypted connection to the server could not be set up"))
        return QStringLiteral("error %1: %2").arg(error.kind).arg(error.text);
    return client.protocol.isActive() ? QStringLiteral("the connection goes on") : QString();
}

// What the client sent after the element that starts with this text, but
// the end of its stream.
QByteArray sentAfter(const FakeJabberServer &server, const QByteArray &start)
{
    const QByteArray received = server.receivedBytes();
    const qsizetype at = received.indexOf(start);
    if (at < 0)
        return "nothing starts with " + start;
    QByteArray after = received.mid(received.indexOf('>', at) + 1);
    after.replace("</stream:stream>", "");
    return after.trimmed();
}

// After a SASL success: the new stream, its bind and session, the roster
// and the presence, as a server that follows the rules answers them, the
// roster holding those items. A slow server pauses before each answer; one
// that stalls gives no answer from that request ("bind" or "session") on.
void scriptAfterSuccess(FakeJabberServer &server, const QByteArray &rosterItems = QByteArray(),
    int pauseMs = 0, const QString &stall = QString())
{
    const auto slowly = [&]() -> FakeJabberServer & { return pauseMs > 0 ? server.pause(pauseMs) : server; };
    server.expectStreamRestart();
    slowly().sendFeatures("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                          "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>");
    server.expectXml(QStringLiteral("<iq type='set' id='*'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                                    "<resource>TLM</resource></bind></iq>"));
    if (stall == QLatin1String("bind"))
        return;
    slowly().send("<iq type='result' id='{id}'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                  "<jid>alice@127.0.0.1/TLM-42</jid></bind></iq>");
    server.expectXml(
        QStringLiteral("<iq type='set' id='*'><session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></iq>"));
    if (stall == QLatin1String("session"))
        return;
    slowly().send("<iq type='result' id='{id}'/>");
    server.expect(QStringLiteral("iq"));
    slowly().send(
        "<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'>" + rosterItems + "</query></iq>");
    server.expect(QStringLiteral("presence"));
}

// A PLAIN login with the account's password, then the rest as above.
void scriptPlainLogin(FakeJabberServer &server, const QByteArray &rosterItems = QByteArray(), int pauseMs = 0,
    const QString &stall = QString())
{
    server.expect(QStringLiteral("auth"), [](const QDomElement &auth) {
        if (auth.attribute(QStringLiteral("mechanism")) != QLatin1String("PLAIN"))
            return QStringLiteral("mechanism %1").arg(auth.attribute(QStringLiteral("mechanism")));
        const QByteArray expected = QByteArray("\0alice\0", 7) + Password.toUtf8();
        return QByteArray::fromBase64(auth.text().toLatin1()) == expected
            ? QString()
            : QStringLiteral("payload %1").arg(auth.text());
    });
    (pauseMs > 0 ? server.pause(pauseMs) : server)
        .send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    scriptAfterSuccess(server, rosterItems, pauseMs, stall);
}

QByteArray saslElement(const char *name, const QByteArray &payload)
{
    return "<" + QByteArray(name) + " xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + payload.toBase64() + "</"
        + name + ">";
}

// STARTTLS, then a SCRAM-SHA-1 login as servers people run do it, then the
// rest of a login with these roster items.
struct ScramLogin {
    ScramServer scram { QCryptographicHash::Sha1, Password.toUtf8(), 4096 };
    QByteArray clientFirst;
    QByteArray clientFinal;

    void script(Server &server, const QByteArray &rosterItems)
    {
        const auto payload
            = [](const QDomElement &element) { return QByteArray::fromBase64(element.text().toLatin1()); };
        server.startTls(mechanisms({ "SCRAM-SHA-1" }));
        server.fake.expect(QStringLiteral("auth"), [this, payload](const QDomElement &auth) {
            clientFirst = payload(auth);
            return QString();
        });
        server.fake.sendComputed([this] { return saslElement("challenge", scram.serverFirst(clientFirst)); });
        server.fake.expect(QStringLiteral("response"), [this, payload](const QDomElement &response) {
            clientFinal = payload(response);
            return scram.proofIsRight(clientFinal) ? QString() : QStringLiteral("the proof is wrong");
        });
        server.fake.sendComputed([this] { return saslElement("success", scram.serverFinal(clientFinal)); });
        scriptAfterSuccess(server.fake, rosterItems);
    }
    // The login, then the sign-off: the client's unavailable presence and
    // the end of its stream, answered by the end of the server's.
    void scriptSignOnAndOff(Server &server)
    {
        script(server, QByteArray());
        server.fake.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        server.fake.send("</stream:stream>");
    }
};

} // namespace

class TestCProtocolSecurity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ProxyPublication::publish(nullptr);
        Platform::setSocketDuplicator({});
    }

    // Each way a connection must not go on ends with its own words, before
    // any secret leaves the client.
    void refusedConnections_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("trusted"); // the account's trusted fingerprint
        QTest::addColumn<bool>("offerTls");
        QTest::addColumn<bool>("tlsSeen");
        QTest::addColumn<bool>("allowUnencrypted");
        QTest::addColumn<QByteArray>("inside"); // features over the encrypted stream
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("asksAboutCertificate");

        const QByteArray scram = mechanisms({ "SCRAM-SHA-1" });
        QTest::newRow("expired") << "expired" << QString() << true << false << false << scram << 0
                                 << "It expired on" << true;
        QTest::newRow("self-signed") << "selfsigned" << QString() << true << false << false << scram << 0
                                     << "not issued by an authority this computer trusts" << true;
        QTest::newRow("wrong host") << "wronghost" << QString() << true << false << false << scram << 0
                                    << "issued for another server, not for 127.0.0.1" << true;
        QTest::newRow("pinned certificate changed")
            << "selfsigned2" << fingerprint("selfsigned") << true << false << false << scram << 0
            << "not issued by an authority" << true;
        QTest::newRow("no encryption, no consent") << "localhost" << QString() << false << false << false
                                                   << scram << 0 << "offers no encrypted connection" << false;
        QTest::newRow("STARTTLS stripped") << "localhost" << QString() << false << true << true << scram << 0
                                           << "no longer offers an encrypted connection" << false;
        QTest::newRow("no mechanism the client has")
            << "localhost" << QString() << true << false << false << mechanisms({ "X-OAUTH2", "EXTERNAL" })
            << 0 << "offers no login method this client can use" << false;
        // With consent to go unencrypted and STARTTLS stripped on the way,
        // the user learns that the encryption is what was missing.
        QTest::newRow("PLAIN only, unencrypted with consent")
            << "localhost" << QString() << false << false << true << mechanisms({ "PLAIN" }) << 0
            << "offered no encryption, and none of its login methods can be used without it" << false;
        QTest::newRow("nothing usable, unencrypted with consent")
            << "localhost" << QString() << false << false << true << mechanisms({ "X-OAUTH2" }) << 0
            << "offered no encryption" << false;
    }
    void refusedConnections()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, trusted);
        QFETCH(bool, offerTls);
        QFETCH(bool, tlsSeen);
        QFETCH(bool, allowUnencrypted);
        QFETCH(QByteArray, inside);
        QFETCH(int, kind);
        QFETCH(QString, words);
        QFETCH(bool, asksAboutCertificate);

        Server server(certificate.toLatin1().constData());
        QVERIFY(server.fake.listen());
        if (offerTls)
            server.startTls(inside);
        else
            server.fake.sendFeatures(inside);
        JabSecurity security;
        security.trustedCertificate = trusted;
        security.tlsSeen = tlsSeen;
        security.allowUnencrypted = allowUnencrypted;
        Client client(security);
        client.login(server.fake.port());
        QVERIFY(client.waitForError());
        const JabError error = client.errors.first();
        QCOMPARE(error.kind, kind);
        QVERIFY2(error.text.contains(words), qPrintable(error.text));
        QCOMPARE(!error.certificate.isNull(), asksAboutCertificate);
        if (asksAboutCertificate) {
            QCOMPARE(error.certificate.sha256, fingerprint(certificate.toLatin1().constData()));
            QVERIFY(!error.certificate.issuer.isEmpty());
            QVERIFY(error.certificate.validTo.isValid());
        }
        QVERIFY(!client.protocol.isActive());
        const QString leak = secretInTheClear(server.fake);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
        for (const QDomElement &stanza : server.fake.stanzas())
            QVERIFY2(stanza.tagName() != QLatin1String("auth") && stanza.tagName() != QLatin1String("iq"),
                qPrintable(stanza.tagName()));
    }

    void brokenHandshakeIsReported_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("text instead of a handshake") << QByteArray("<iq type='result'/>");
        QTest::newRow("nothing, then closed") << QByteArray();
    }
    void brokenHandshakeIsReported()
    {
        QFETCH(QByteArray, garbage);
        Server server;
        QVERIFY(server.fake.listen());
        server.fake.sendFeatures(StartTls);
        server.fake.expect(QStringLiteral("starttls")).proceedThenBreak(garbage);
        Client client;
        client.login(server.fake.port());
        QVERIFY(client.waitForError());
        QCOMPARE(client.errors.first().kind, int(JabError::ConnectFailed));
        QCOMPARE(client.errors.first().text,
            QStringLiteral("The encrypted connection to the server could not be set up"));
        QVERIFY(secretInTheClear(server.fake).isEmpty());
    }

    // A server that refuses STARTTLS ends the connection, whatever the
    // account allows: going on would send the login in the clear to a
    // server that had offered encryption. The server here leaves its end
    // open, as someone in between may, and offers a login the client could
    // use unencrypted.
    void refusedStartTlsEndsTheConnection_data()
    {
        QTest::addColumn<bool>("allowUnencrypted");
        QTest::addColumn<bool>("tlsSeen");
        QTest::newRow("no consent to go unencrypted") << false << false;
        QTest::newRow("consent, encryption never seen") << true << false;
        QTest::newRow("consent, encryption seen before") << true << true;
    }
    void refusedStartTlsEndsTheConnection()
    {
        QFETCH(bool, allowUnencrypted);
        QFETCH(bool, tlsSeen);
        Server server;
        QVERIFY(server.fake.listen());
        server.fake.sendFeatures(StartTls + mechanisms({ "SCRAM-SHA-1" }));
        server.fake.expect(QStringLiteral("starttls"))
            .send("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        JabSecurity security;
        security.allowUnencrypted = allowUnencrypted;
        security.tlsSeen = tlsSeen;
        Client client(security);
        client.login(server.fake.port());
        QVERIFY(client.waitForError());
        const QString wrong = notAFailedEncryption(client);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QTRY_VERIFY(!server.fake.isClientConnected());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        QCOMPARE(server.fake.stanzas().size(), 1);
        QCOMPARE(sentAfter(server.fake, "<starttls"), QByteArray());
        QVERIFY(secretInTheClear(server.fake).isEmpty());
    }

    // A connection that cannot be handed to the TLS socket (the system
    // refuses a second descriptor for it) ends as a failed encryption, at
    // STARTTLS and with TLS from the first byte, and nothing more is sent.
    void refusedTlsHandOverEndsTheConnection_data()
    {
        QTest::addColumn<bool>("directTls");
        QTest::newRow("STARTTLS") << false;
        QTest::newRow("direct TLS") << true;
    }
    void refusedTlsHandOverEndsTheConnection()
    {
        QFETCH(bool, directTls);
        int asked = 0;
        Platform::setSocketDuplicator([&asked](qintptr) {
            ++asked;
            return qintptr(-1);
        });
        Server server;
        QVERIFY(server.fake.listen());
        server.fake.setDirectTls(directTls);
        if (directTls)
            server.fake.sendFeatures(mechanisms({ "PLAIN" }));
        else
            server.startTls(mechanisms({ "PLAIN" }));
        scriptPlainLogin(server.fake);
        JabSecurity security;
        security.directTls = directTls;
        Client client(security);
        client.login(server.fake.port());
        QVERIFY(client.waitForError());
        QCOMPARE(asked, 1);
        const QString wrong = notAFailedEncryption(client);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QTRY_VERIFY(!server.fake.isClientConnected());
        QCOMPARE(server.fake.connectionCount(), 1);
        if (directTls)
            QCOMPARE(server.fake.receivedBytes(), QByteArray());
        else
            QCOMPARE(sentAfter(server.fake, "<starttls"), QByteArray());
    }

    // A SCRAM server that cannot show the signature only the real server
    // can make is not logged in to, whatever it says after.
    void scramServerSignatureMustMatch()
    {
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms({ "SCRAM-SHA-1", "PLAIN" }));
        server.fake.expect(QStringLiteral("auth"));
        Client client;
        client.login(server.fake.port());
        QTRY_VERIFY_WITH_TIMEOUT(server.fake.scriptDone(), 10000);
        const QDomElement auth = server.fake.stanzas().last();
        QCOMPARE(auth.attribute(QStringLiteral("mechanism")), QStringLiteral("SCRAM-SHA-1"));
        const QByteArray first = QByteArray::fromBase64(auth.text().toLatin1());
        QVERIFY2(first.startsWith("n,,n=alice,r="), first.constData());
        const QByteArray nonce = first.mid(first.indexOf("r=") + 2);
        const QByteArray serverFirst
            = "r=" + nonce + "srv,s=" + QByteArray("salt-salt").toBase64() + ",i=4096";
        server.fake.send(
            "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + serverFirst.toBase64() + "</challenge>");
        server.fake.expect(QStringLiteral("response"));
        server.fake.send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
            + ("v=" + QByteArray(20, 'x').toBase64()).toBase64() + "</success>");
        QVERIFY(client.waitForError());
        QCOMPARE(client.errors.first().kind, int(JabError::ConnectFailed));
        QVERIFY2(client.errors.first().text.contains(QStringLiteral("may not be the real server")),
            qPrintable(client.errors.first().text));
        QVERIFY(!client.protocol.isLoggedIn());
        QCOMPARE(server.fake.clientHeaders().size(), 2); // no stream after the "success"
    }

    // A real SCRAM exchange with a server that knows the password, in each
    // order a server may take it, and the ways it must be refused: a success
    // before any challenge, a signature that is not the server's (in the
    // success or as the last challenge), more key iterations than the
    // client allows. The strongest mechanism offered is the one used.
    void scramExchange_data()
    {
        QTest::addColumn<QByteArrayList>("offered");
        QTest::addColumn<QString>("used");
        QTest::addColumn<int>("iterations");
        // "success at once", "signature in success", "signature as challenge"
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("wrongSignature");
        QTest::addColumn<QString>("refusal"); // empty: signs on

        const QString notProven = QStringLiteral("may not be the real server");
        const QString sha1 = QStringLiteral("SCRAM-SHA-1");
        const QString sha256 = QStringLiteral("SCRAM-SHA-256");
        const QByteArrayList both { "SCRAM-SHA-1", "SCRAM-SHA-256", "PLAIN" };
        const QByteArrayList sha1Only { "SCRAM-SHA-1", "PLAIN" };
        QTest::newRow("success before any challenge")
            << sha1Only << sha1 << 4096 << "success at once" << false << notProven;
        QTest::newRow("signature in the success")
            << sha1Only << sha1 << 4096 << "signature in success" << false << QString();
        QTest::newRow("wrong signature in the success")
            << sha1Only << sha1 << 4096 << "signature in success" << true << notProven;
        QTest::newRow("signature as the last challenge")
            << sha1Only << sha1 << 4096 << "signature as challenge" << false << QString();
        QTest::newRow("wrong signature as the last challenge")
            << sha1Only << sha1 << 4096 << "signature as challenge" << true << notProven;
        QTest::newRow("the most iterations allowed")
            << sha1Only << sha1 << ScramClient::MaxIterations << "signature in success" << false << QString();
        QTest::newRow("one iteration more than allowed")
            << sha1Only << sha1 << ScramClient::MaxIterations + 1 << "signature in success" << false
            << QString::number(ScramClient::MaxIterations);
        QTest::newRow("SHA-256 offered after SHA-1")
            << both << sha256 << 4096 << "signature in success" << false << QString();
        QTest::newRow("SHA-256 offered before SHA-1")
            << QByteArrayList { "PLAIN", "SCRAM-SHA-256", "SCRAM-SHA-1" } << sha256 << 4096
            << "signature as challenge" << false << QString();
    }
    void scramExchange()
    {
        QFETCH(QByteArrayList, offered);
        QFETCH(QString, used);
        QFETCH(int, iterations);
        QFETCH(QString, flow);
        QFETCH(bool, wrongSignature);
        QFETCH(QString, refusal);

        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms(offered));
        // For a count the client must refuse, the server derives no key of
        // its own: its first message is made with one iteration and then
        // given the count.
        const bool countAllowed = iterations <= ScramClient::MaxIterations;
        ScramServer scram(
            used == QLatin1String("SCRAM-SHA-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1,
            countAllowed ? Password.toUtf8() : QByteArray(), countAllowed ? iterations : 1);
        QByteArray clientFirst;
        QByteArray clientFinal;
        const auto payload
            = [](const QDomElement &element) { return QByteArray::fromBase64(element.text().toLatin1()); };
        server.fake.expect(QStringLiteral("auth"), [&](const QDomElement &auth) {
            clientFirst = payload(auth);
            return auth.attribute(QStringLiteral("mechanism")) == used
                ? QString()
                : QStringLiteral("mechanism %1").arg(auth.attribute(QStringLiteral("mechanism")));
        });
        const QByteArray success = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
        if (flow == QLatin1String("success at once")) {
            server.fake.send(success);
        } else {
            server.fake.sendComputed([&] {
                QByteArray first = scram.serverFirst(clientFirst);
                if (!countAllowed)
                    first.replace(",i=1", ",i=" + QByteArray::number(iterations));
                return saslElement("challenge", first);
            });
            server.fake.expect(QStringLiteral("response"), [&](const QDomElement &response) {
                clientFinal = payload(response);
                return scram.proofIsRight(clientFinal) ? QString() : QStringLiteral("the proof is wrong");
            });
            const auto signature = [&] {
                QByteArray final = scram.serverFinal(clientFinal);
                if (wrongSignature)
                    final[3] = final[3] == 'A' ? 'B' : 'A';
                return final;
            };
            if (flow == QLatin1String("signature in success")) {
                server.fake.sendComputed([signature] { return saslElement("success", signature()); });
            } else {
                server.fake.sendComputed([signature] { return saslElement("challenge", signature()); });
                server.fake.expectXml(
                    QStringLiteral("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>=</response>"));
                server.fake.send(success);
            }
        }
        if (refusal.isEmpty())
            scriptAfterSuccess(server.fake);

        Client client;
        // Deriving the most iterations allowed takes a while on a slow machine.
        client.protocol.setTimeLimits(30000, 30000);
        client.login(server.fake.port());
        if (refusal.isEmpty()) {
            QVERIFY2(client.waitForLogin(), qPrintable(whyNotLoggedIn(client, server.fake)));
            QTRY_VERIFY(server.fake.scriptDone());
            QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
            QVERIFY(client.errors.isEmpty());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !client.errors.isEmpty(); }, 30000));
        QCOMPARE(client.errors.first().kind, int(JabError::ConnectFailed));
        QVERIFY2(client.errors.first().text.contains(refusal), qPrintable(client.errors.first().text));
        QVERIFY(!client.protocol.isLoggedIn());
        QTRY_VERIFY(!client.protocol.isActive());
        // No stream after the refused login, and nothing said after the
        // verdict: a refused signature gets no empty response.
        QCOMPARE(server.fake.clientHeaders().size(), 2);
        const QList<QDomElement> stanzas = server.fake.stanzas();
        const auto responses = std::count_if(stanzas.cbegin(), stanzas.cend(),
            [](const QDomElement &stanza) { return stanza.tagName() == QLatin1String("response"); });
        QCOMPARE(responses, flow == QLatin1String("success at once") || !countAllowed ? 0 : 1);
        QVERIFY(secretInTheClear(server.fake).isEmpty());
    }

    void refusedPasswordIsALoginRefusal()
    {
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms({ "PLAIN" }));
        server.fake.expect(QStringLiteral("auth"))
            .send("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>");
        Client client;
        client.login(server.fake.port());
        QVERIFY(client.waitForError());
        QCOMPARE(client.errors.first().kind, int(JabError::LoginRefused));
        QCOMPARE(client.errors.first().text, QStringLiteral("The user name or password is not right"));
    }

    // A refused login step reads as a sentence, never as a bare condition:
    // a SASL failure without words, one with words in several languages
    // (English before others, the user's language being neither), and a
    // bind refused for a resource already in use.
    void loginRefusalsReadAsSentences_data()
    {
        QTest::addColumn<QByteArray>("failure"); // the answer to the auth; empty: a success
        QTest::addColumn<QByteArray>("bindError");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QByteArray sasl = "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'";
        QTest::newRow("malformed request")
            << "<failure " + sasl + "><malformed-request/></failure>" << QByteArray()
            << int(JabError::LoginRefused) << "The server could not understand the login request.";
        QTest::newRow("words in several languages")
            << "<failure " + sasl
                + "><not-authorized/><text xml:lang='de'>Falsches Passwort</text>"
                  "<text xml:lang='en'>Wrong password</text></failure>"
            << QByteArray() << int(JabError::LoginRefused) << "Wrong password";
        QTest::newRow("resource in use")
            << QByteArray()
            << QByteArray("<iq type='error' id='{id}'><error type='cancel'>"
                          "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
            << int(JabError::ConnectFailed) << "The name or item asked for is already in use.";
    }
    void loginRefusalsReadAsSentences()
    {
        QFETCH(QByteArray, failure);
        QFETCH(QByteArray, bindError);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms({ "PLAIN" }));
        if (!failure.isEmpty()) {
            server.fake.expect(QStringLiteral("auth")).send(failure);
        } else {
            server.fake.expect(QStringLiteral("auth"))
                .send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
            server.fake.expectStreamRestart().sendFeatures(
                "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>");
            server.fake.expect(QStringLiteral("iq")).send(bindError);
        }
        Client client;
        client.login(server.fake.port());
        const bool failed = client.waitForError();
        QLocale::setDefault(before);
        QVERIFY(failed);
        QCOMPARE(client.errors.first().kind, kind);
        QCOMPARE(client.errors.first().text, text);
    }

    // The ways in that must work: STARTTLS directly and through a SOCKS5
    // tunnel, TLS from the first byte, a pinned certificate, a certificate
    // accepted once; then SASL, a new stream, bind and session, and the
    // roster and presence as over any stream.
    void signsOn_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("directTls");
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<QString>("trusted");
        QTest::addColumn<QString>("once");
        QTest::newRow("STARTTLS") << "localhost" << false << false << QString() << QString();
        QTest::newRow("STARTTLS through SOCKS5") << "localhost" << false << true << QString() << QString();
        QTest::newRow("direct TLS") << "localhost" << true << false << QString() << QString();
        QTest::newRow("pinned self-signed")
            << "selfsigned" << false << false << fingerprint("selfsigned") << QString();
        QTest::newRow("accepted once") << "expired" << false << false << QString() << fingerprint("expired");
    }
    void signsOn()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, directTls);
        QFETCH(bool, throughProxy);
        QFETCH(QString, trusted);
        QFETCH(QString, once);
        Server server(certificate.toLatin1().constData());
        QVERIFY(server.fake.listen());
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        if (throughProxy) {
            QVERIFY(proxy.listen());
            CAppConfig::instance().defaultproxy.strProxyHost = QStringLiteral("127.0.0.1");
            CAppConfig::instance().defaultproxy.nProxyPort = proxy.port();
            CAppConfig::instance().defaultproxy.nProxyType = 2;
            CAppConfig::publishProxy();
        }
        if (directTls) {
            server.fake.setDirectTls(true);
            server.fake.sendFeatures(mechanisms({ "PLAIN" }));
        } else {
            server.startTls(mechanisms({ "PLAIN" }));
        }
        scriptPlainLogin(server.fake);
        LogCapture log;
        JabSecurity security;
        security.directTls = directTls;
        security.trustedCertificate = trusted;
        security.acceptOnce = once;
        Client client(security);
        client.login(server.fake.port());
        QVERIFY2(client.waitForLogin(), qPrintable(whyNotLoggedIn(client, server.fake)));
        QTRY_VERIFY(server.fake.scriptDone());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        QVERIFY(client.protocol.isEncrypted());
        QCOMPARE(client.protocol.certificate().sha256, fingerprint(certificate.toLatin1().constData()));
        QCOMPARE(client.protocol.resource(), QStringLiteral("TLM-42"));
        QVERIFY(secretInTheClear(server.fake).isEmpty());
        // The debug log shows the login, never its payload.
        const QString logged = log.text(DebugProtocol);
        QVERIFY2(
            // The element's attributes come in no fixed order.
            logged.contains(QRegularExpression(QStringLiteral(
                "<auth (?=[^>]*xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\")[^>]*>\\*{8}</auth>"))),
            qPrintable(logged));
        QVERIFY(!logged.contains(
            QString::fromLatin1((QByteArray("\0alice\0", 7) + Password.toUtf8()).toBase64())));
        if (throughProxy)
            QCOMPARE(proxy.connectionCount(), 1);
        CAppConfig::instance().defaultproxy = CProxySettings();
        CAppConfig::publishProxy();
    }

    // A server with nothing but the legacy login is still signed on to; over
    // TLS it is given the password, which a server that keeps passwords
    // hashed needs.
    // Every login step of a slow server takes a good part of the step limit,
    // the whole login several times it: the limit starts again at each step,
    // so the login completes, roster included. A step that stalls still
    // ends the connection.
    void eachLoginStepHasItsOwnTimeLimit_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::newRow("every step slow") << QString();
        QTest::newRow("slow steps, then the bind stalls") << QStringLiteral("bind");
        QTest::newRow("slow steps, then the session stalls") << QStringLiteral("session");
    }
    void eachLoginStepHasItsOwnTimeLimit()
    {
        QFETCH(QString, stall);
        constexpr int StepLimitMs = 1500;
        constexpr int PauseMs = 500;
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms({ "PLAIN" }));
        scriptPlainLogin(server.fake, "<item jid='bob@127.0.0.1' subscription='both'/>", PauseMs, stall);
        Client client;
        client.protocol.setTimeLimits(10000, StepLimitMs);
        client.login(server.fake.port());
        if (stall.isEmpty()) {
            QVERIFY2(client.waitForLogin(), qPrintable(whyNotLoggedIn(client, server.fake)));
            QVERIFY(client.protocol.findContact(QStringLiteral("bob@127.0.0.1")));
            QTRY_VERIFY(server.fake.scriptDone());
            QVERIFY(client.errors.isEmpty());
        } else {
            QVERIFY(client.waitForError());
            QCOMPARE(client.errors.first().text, QStringLiteral("Connection timeout"));
            QVERIFY(!client.protocol.isLoggedIn());
            // It waited in the stalled step, the slow ones before it done.
            QVERIFY(server.fake.scriptDone());
        }
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
    }

    // Signing off: the unavailable presence, then the stream's end; what the
    // server routed to the session meanwhile is reported as online, however
    // the server then stops, and the stream's end is the last thing sent.
    // Presences and requests after the end change nothing and are not
    // answered.
    void signOffDeliversWhatTheServerStillSends_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<bool>("drop");
        QTest::newRow("the server's end") << QByteArray("</stream:stream>") << false;
        QTest::newRow("a drop") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArray("<message><body>half</iq>") << false;
        QTest::newRow("silence") << QByteArray() << false;
    }
    void signOffDeliversWhatTheServerStillSends()
    {
        QFETCH(QByteArray, ending);
        QFETCH(bool, drop);
        Server server;
        QVERIFY(server.fake.listen());
        ScramLogin login;
        login.script(server, "<item jid='bob@127.0.0.1' subscription='both'/>");
        server.fake.send("<presence from='bob@127.0.0.1/Home'/>");
        server.fake.expectXml(QStringLiteral("<presence type='unavailable'/>")).expectStreamEnd();
        QByteArray late;
        for (int i = 0; i < 3; ++i)
            late += QStringLiteral(
                "<message from='bob@127.0.0.1/Home' type='chat'><body>late %1</body></message>")
                        .arg(i)
                        .toUtf8();
        late += "<presence from='carol@127.0.0.1/Work'/><presence from='bob@127.0.0.1/Phone'/>"
                "<iq type='get' id='v1' from='bob@127.0.0.1/Home'><query xmlns='jabber:iq:version'/></iq>";
        server.fake.send(late + ending);
        if (drop)
            server.fake.closeAbruptly();

        Client client;
        client.protocol.setEndLimit(ending.isEmpty() && !drop ? 300 : 20000);
        QStringList messages;
        QObject::connect(&client.protocol, &CProtocol::messageReceived, &client.protocol,
            [&](const CJabMessage &m) { messages << m.body; });
        QStringList available;
        QObject::connect(&client.protocol, &CProtocol::resourceAvailable, &client.protocol,
            [&](const Jid &jid, const CJabResource &) { available << jid.full(); });
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        client.login(server.fake.port());
        QVERIFY2(client.waitForLogin(), qPrintable(server.fake.failures().join('\n')));
        QTRY_VERIFY2(
            available.contains(QStringLiteral("bob@127.0.0.1/Home")), qPrintable(available.join(' ')));
        const QStringList availableBefore = available;

        client.protocol.close(false);
        QVERIFY(!client.protocol.isActive());
        QVERIFY(!client.protocol.isConnected());
        QVERIFY(client.protocol.isSigningOff());
        QVERIFY(signedOff.wait(10000));
        QCOMPARE(signedOff.size(), 1);
        QVERIFY(!client.protocol.isSigningOff());
        QCOMPARE(messages, QStringList({ "late 0", "late 1", "late 2" }));
        QCOMPARE(available, availableBefore);
        QVERIFY(client.errors.isEmpty());

        QTRY_VERIFY(!server.fake.isClientConnected());
        QVERIFY(server.fake.scriptDone());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        QVERIFY2(server.fake.receivedBytes().endsWith("<presence type=\"unavailable\"/></stream:stream>\n"),
            server.fake.receivedBytes().right(80).constData());
        QCOMPARE(server.fake.clientClosedTls(), !drop);
    }

    // Signing on again while the last connection still signs off: the new
    // connection waits for the old one's end, so what the server still routes
    // to the old session is not lost, a line nor an invitation to one of its
    // rooms.
    void signOnAgainWaitsForTheSignOff()
    {
        Server server;
        QVERIFY(server.fake.listen());
        ScramLogin login;
        login.script(server, QByteArray());
        server.fake.expect(QStringLiteral("presence")).expectStreamEnd().pause(200);
        server.fake.send("<message from='bob@127.0.0.1/Home'><body>last word</body></message>"
                         "<group from='127.0.0.1' id='lobby'><invite from='bob@127.0.0.1'/></group>"
                         "</stream:stream>");
        server.fake.expectNewConnection();
        ScramLogin again;
        again.script(server, QByteArray());
        // The sign-off's listener has gone with it: the next session's
        // message comes once, by the session's own way.
        server.fake.send("<message from='bob@127.0.0.1/Home'><body>next session</body></message>");

        Client client;
        QStringList messages;
        QObject::connect(&client.protocol, &CProtocol::messageReceived, &client.protocol,
            [&](const CJabMessage &m) { messages << m.body; });
        QStringList invitations;
        QObject::connect(&client.protocol, &CProtocol::aGCInvite, &client.protocol,
            [&](const GROUP_PROP &room) { invitations << room.name + QLatin1Char(' ') + room.inviter; });
        client.login(server.fake.port());
        QVERIFY(client.waitForLogin());
        client.protocol.close(false);
        client.login(server.fake.port());
        QVERIFY(client.protocol.isActive());
        QVERIFY2(QTest::qWaitFor([&] { return server.fake.scriptDone(); }, 10000),
            qPrintable(server.fake.failures().join('\n')));
        QVERIFY(client.waitForLogin());
        QTRY_COMPARE(messages, QStringList({ "last word", "next session" }));
        QCOMPARE(invitations, QStringList { "lobby bob@127.0.0.1" });
        QCOMPARE(server.fake.connectionCount(), 2);
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
    }

    // Offline, then Online at once, against a server that answers the
    // sign-off with its own end in time: the new connection is not ended by
    // the old one's wait for that end. It is still up, and still delivers,
    // well after that wait would have run out; whether it was made after the
    // sign-off or waited for it.
    void signOnRightAfterASignOffStaysUp_data()
    {
        QTest::addColumn<bool>("waitForSignOff");
        QTest::newRow("online once signed off") << true;
        QTest::newRow("online while signing off") << false;
    }
    void signOnRightAfterASignOffStaysUp()
    {
        QFETCH(bool, waitForSignOff);
        constexpr int EndLimitMs = 300;
        Server server;
        QVERIFY(server.fake.listen());
        ScramLogin login;
        login.scriptSignOnAndOff(server);
        server.fake.expectNewConnection();
        ScramLogin again;
        again.script(server, QByteArray());
        // Well past the old connection's limit, counted from the new login.
        server.fake.pause(3 * EndLimitMs);
        server.fake.send("<message from='bob@127.0.0.1/Home' type='chat'><body>still here</body></message>");

        Client client;
        client.protocol.setEndLimit(EndLimitMs);
        QStringList messages;
        QObject::connect(&client.protocol, &CProtocol::messageReceived, &client.protocol,
            [&](const CJabMessage &m) { messages << m.body; });
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        QSignalSpy disconnected(&client.protocol, &CProtocol::disconnected);
        client.login(server.fake.port());
        QVERIFY2(client.waitForLogin(), qPrintable(server.fake.failures().join('\n')));

        client.protocol.close(false);
        if (waitForSignOff)
            QVERIFY(signedOff.wait(10000));
        QElapsedTimer sinceSignOff;
        sinceSignOff.start();
        client.login(server.fake.port());
        // The message, or whatever ends the connection before it.
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty() || !client.errors.isEmpty(), 10000);
        QVERIFY2(client.errors.isEmpty(),
            qPrintable(QStringLiteral("an error of kind %1").arg(client.errors.value(0).kind)));
        QCOMPARE(disconnected.size(), 0);
        QCOMPARE(messages, QStringList { "still here" });
        // The old limit has run out meanwhile.
        QVERIFY(sinceSignOff.elapsed() > 2 * EndLimitMs);
        QCOMPARE(signedOff.size(), 1);
        QVERIFY(client.protocol.isLoggedIn());
        QVERIFY(server.fake.isClientConnected());
        QCOMPARE(server.fake.connectionCount(), 2);
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
    }

    // What the negotiation takes is the server's in the standard
    // namespaces only, and encryption is asked for once: a STARTTLS offer
    // inside TLS, or one of another namespace, is no offer; a SASL answer
    // of another namespace is not the login's answer, and the real one that
    // follows decides.
    void negotiationTakesOnlyWhatIsMeant_data()
    {
        QTest::addColumn<QByteArray>("outside"); // features of the plain stream
        QTest::addColumn<QByteArray>("inside"); // features inside TLS; none: no TLS
        QTest::addColumn<QByteArray>("foreign"); // sent before the server's answer to the login
        QTest::addColumn<bool>("refused"); // the answer is a refusal
        QTest::addColumn<QString>("error"); // the words of the one error; none: signed on
        const QByteArray plain = mechanisms({ "PLAIN" });
        const QString refusal = QStringLiteral("The user name or password is not right");
        QTest::newRow("STARTTLS offered again inside TLS")
            << StartTls << StartTls + plain << QByteArray() << false << QString();
        QTest::newRow("STARTTLS of another namespace")
            << QByteArray("<starttls xmlns='urn:example:not-tls'/>") + mechanisms({ "SCRAM-SHA-1" })
            << QByteArray() << QByteArray() << false << QStringLiteral("offers no encrypted connection");
        QTest::newRow("a success of another namespace, then the refusal")
            << StartTls << plain << QByteArray("<success xmlns='urn:example:other'/>") << true << refusal;
        QTest::newRow("a failure of another namespace, then the success")
            << StartTls << plain
            << QByteArray("<failure xmlns='urn:example:other'><not-authorized/></failure>") << false
            << QString();
        QTest::newRow("a challenge of another namespace, then the success")
            << StartTls << plain << QByteArray("<challenge xmlns='urn:example:other'>AAAA</challenge>")
            << false << QString();
    }
    void negotiationTakesOnlyWhatIsMeant()
    {
        QFETCH(QByteArray, outside);
        QFETCH(QByteArray, inside);
        QFETCH(QByteArray, foreign);
        QFETCH(bool, refused);
        QFETCH(QString, error);
        Server server;
        QVERIFY(server.fake.listen());
        server.fake.sendFeatures(outside);
        if (!inside.isEmpty()) {
            server.fake.expect(QStringLiteral("starttls")).proceedTls().sendFeatures(inside);
            server.fake.expect(QStringLiteral("auth"));
            if (!foreign.isEmpty())
                server.fake.send(foreign);
            if (refused) {
                server.fake.send(
                    "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>");
            } else {
                server.fake.send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
                scriptAfterSuccess(server.fake);
            }
        }
        Client client;
        client.login(server.fake.port());
        if (error.isEmpty()) {
            QVERIFY2(client.waitForLogin(), qPrintable(whyNotLoggedIn(client, server.fake)));
            QVERIFY(client.protocol.isEncrypted());
        } else {
            QVERIFY(client.waitForError());
            QCOMPARE(client.errors.size(), 1);
            QVERIFY2(client.errors.first().text.contains(error), qPrintable(client.errors.first().text));
            QCOMPARE(client.errors.first().kind, refused ? JabError::LoginRefused : JabError::ConnectFailed);
            QVERIFY(!client.protocol.isLoggedIn());
        }
        QTRY_VERIFY(server.fake.scriptDone());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        // STARTTLS was asked for once, where it was offered.
        QCOMPARE(server.fake.receivedBytes().count("<starttls"), inside.isEmpty() ? 0 : 1);
        if (inside.isEmpty())
            QCOMPARE(server.fake.stanzas().size(), 0);
    }

    // Offline or Exit just as the encrypted stream is ready, before any
    // login: the client signs on no further and ends the stream; no step
    // of the login goes out, and nothing is reported as a failure.
    void leavingAsTheStreamIsReadySignsNotOn_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("Offline") << false;
        QTest::newRow("Exit") << true;
    }
    void leavingAsTheStreamIsReadySignsNotOn()
    {
        QFETCH(bool, keep);
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms({ "PLAIN" }));
        server.fake.expectStreamEnd().endStream();
        Client client;
        QObject::connect(&client.protocol, &CProtocol::connected, &client.protocol,
            [&client, keep] { client.protocol.close(keep); });
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        client.login(server.fake.port());
        QVERIFY(signedOff.wait(10000));
        QTRY_VERIFY(server.fake.scriptDone());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        QCOMPARE(server.fake.stanzas().size(), 1);
        QCOMPARE(server.fake.stanzas().first().tagName(), QStringLiteral("starttls"));
        QVERIFY(!server.fake.receivedBytes().contains("<auth"));
        QVERIFY(!client.protocol.isLoggedIn());
        QVERIFY(!client.protocol.isActive());
        QVERIFY(client.errors.isEmpty());
    }

    // Offline while the login is still under way: the session does not
    // exist yet, so no unavailable presence announces its end; the stream
    // just ends.
    void offlineDuringTheLoginSendsNoPresence_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::addColumn<QByteArray>("lastSent");
        QTest::newRow("waiting for the bind") << "bind" << QByteArray("urn:ietf:params:xml:ns:xmpp-bind");
        QTest::newRow("waiting for the session")
            << "session" << QByteArray("urn:ietf:params:xml:ns:xmpp-session");
    }
    void offlineDuringTheLoginSendsNoPresence()
    {
        QFETCH(QString, stall);
        QFETCH(QByteArray, lastSent);
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls(mechanisms({ "PLAIN" }));
        scriptPlainLogin(server.fake, QByteArray(), 0, stall);
        server.fake.expectStreamEnd().endStream();
        Client client;
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        client.login(server.fake.port());
        QTRY_VERIFY_WITH_TIMEOUT(server.fake.receivedBytes().contains(lastSent), 10000);
        QVERIFY(!client.protocol.isLoggedIn());
        client.protocol.close(false);
        QVERIFY(signedOff.wait(10000));
        QTRY_VERIFY(server.fake.scriptDone());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        const QByteArray received = server.fake.receivedBytes();
        QVERIFY2(received.trimmed().endsWith("</iq></stream:stream>"), received.right(120).constData());
        QVERIFY(!received.contains("<presence"));
        QVERIFY(client.errors.isEmpty());
    }

    // Online while the last connection still signs off, then Offline again
    // before that sign-off ended: the connection that waited for it is not
    // wanted any more, and none is made once the old one has ended.
    void offlineAgainBeforeTheSignOffEndedConnectsNot()
    {
        Server server;
        QVERIFY(server.fake.listen());
        ScramLogin login;
        login.scriptSignOnAndOff(server);
        Client client;
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        QSignalSpy connections(&server.fake, &FakeJabberServer::clientConnected);
        client.login(server.fake.port());
        QVERIFY2(client.waitForLogin(), qPrintable(server.fake.failures().join('\n')));
        QCOMPARE(connections.size(), 1);

        client.protocol.close(false);
        client.login(server.fake.port());
        client.protocol.close(false);
        QVERIFY(signedOff.wait(10000));
        QVERIFY(!client.protocol.isActive());
        QVERIFY(!connections.wait(500));
        QCOMPARE(server.fake.connectionCount(), 1);
        QVERIFY(client.errors.isEmpty());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
    }

    void legacyLoginInsideTls()
    {
        Server server;
        QVERIFY(server.fake.listen());
        server.startTls("<auth xmlns='http://jabber.org/features/iq-auth'/>");
        server.fake.expectXml(QStringLiteral("<iq type='set' id='*'><query xmlns='jabber:iq:auth'>"
                                             "<username>alice</username><password>s3cret-pw</password>"
                                             "<resource>TLM</resource></query></iq>"));
        server.fake.send("<iq type='result' id='{id}'/>");
        server.fake.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.fake.expect(QStringLiteral("presence"));
        Client client;
        client.login(server.fake.port());
        QVERIFY(client.waitForLogin());
        QTRY_VERIFY(server.fake.scriptDone());
        QVERIFY2(server.fake.failures().isEmpty(), qPrintable(server.fake.failures().join('\n')));
        QVERIFY(secretInTheClear(server.fake).isEmpty());
    }
};

QTEST_MAIN(TestCProtocolSecurity)
#include "tst_cprotocol_security.moc"
