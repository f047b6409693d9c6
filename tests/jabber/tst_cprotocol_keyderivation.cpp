// SCRAM at the largest iteration count the client accepts, against a
// scripted server that checks the proof and proves itself: the key is
// derived while the event loop goes on, and a connection that ends while
// the key is being derived sends nothing more, on that stream or the next.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include "jabber/CProtocol.h"
#include "jabber/ScramClient.h"
#include "tests/fakes/FakeJabberServer.h"
#include "tests/fakes/StartTlsScript.h"

namespace
{

const QString Password = QStringLiteral("s3cret-pw");
const QByteArray Salt = "salt-of-the-test";
const QByteArray Sasl = "urn:ietf:params:xml:ns:xmpp-sasl";

QByteArray saslElement(const QByteArray &name, const QByteArray &payload)
{
    return "<" + name + " xmlns='" + Sasl + "'>" + payload.toBase64() + "</" + name + ">";
}

// The largest gap between the turns of a 10 ms timer on this thread: how
// long the event loop, and with it every window, stood still.
class LoopProbe
{
public:
    LoopProbe()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
            [this] { m_longestGap = qMax(m_longestGap, m_sinceLast.restart()); });
        m_sinceLast.start();
        m_timer.start();
    }
    qint64 longestGapMs() const { return qMax(m_longestGap, m_sinceLast.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longestGap = 0;
};

// The server's side of one SCRAM-SHA-256 exchange, worked out apart from
// the client's code.
struct ScramServer {
    int iterations = 0;
    QByteArray salted; // the password's derived key, made once per test
    QByteArray clientFirstBare;
    QByteArray serverFirst;

    explicit ScramServer(int iterations)
        : iterations(iterations)
        , salted(QPasswordDigestor::deriveKeyPbkdf2(
              QCryptographicHash::Sha256, Password.toUtf8(), Salt, iterations, 32))
    {
    }
    // The challenge to the client's auth payload ("n,,n=...,r=...").
    QByteArray challenge(const QByteArray &clientFirst)
    {
        clientFirstBare = clientFirst.mid(3);
        const QByteArray nonce = clientFirstBare.mid(clientFirstBare.indexOf("r=") + 2);
        serverFirst
            = "r=" + nonce + "server-part,s=" + Salt.toBase64() + ",i=" + QByteArray::number(iterations);
        return serverFirst;
    }
    QByteArray hmac(const QByteArray &key, const QByteArray &text) const
    {
        return QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256);
    }
    // The server-final ("v=...") for a client-final whose proof is right;
    // empty when it is not.
    QByteArray verify(const QByteArray &clientFinal) const
    {
        const qsizetype proofAt = clientFinal.indexOf(",p=");
        if (proofAt < 0)
            return {};
        const QByteArray withoutProof = clientFinal.left(proofAt);
        const QByteArray authMessage = clientFirstBare + ',' + serverFirst + ',' + withoutProof;
        const QByteArray clientKey = hmac(salted, "Client Key");
        const QByteArray signature
            = hmac(QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256), authMessage);
        QByteArray proof = clientKey;
        for (qsizetype i = 0; i < proof.size(); ++i)
            proof[i] = char(proof[i] ^ signature[i]);
        if (QByteArray::fromBase64(clientFinal.mid(proofAt + 3)) != proof)
            return {};
        return "v=" + hmac(hmac(salted, "Server Key"), authMessage).toBase64();
    }
};

struct Client {
    std::unique_ptr<CProtocol> protocol = std::make_unique<CProtocol>();
    QList<JabError> errors;

    Client()
    {
        protocol->setTimeLimits(10000, 30000);
        QObject::connect(
            protocol.get(), &CProtocol::error, protocol.get(), [this](JabError *e) { errors.append(*e); });
    }
    void login(quint16 port)
    {
        protocol->setServer(FakeJabberServer::host(), port);
        protocol->setUser(QStringLiteral("alice"), Password, QStringLiteral("TLM"));
        protocol->login(MSTATUS::Online, QString(), 1, false);
    }
};

const QByteArray Mechanisms = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                              "<mechanism>SCRAM-SHA-256</mechanism></mechanisms>";

// A server that requires STARTTLS and offers SCRAM-SHA-256 inside, its
// script waiting for the client's auth.
bool offerScram(FakeJabberServer &server)
{
    if (!server.listen())
        return false;
    requireStartTls(server, Mechanisms);
    server.expect(QStringLiteral("auth"));
    return true;
}

// The client's first SASL payload, once the server has it.
QByteArray awaitAuth(FakeJabberServer &server)
{
    if (!QTest::qWaitFor([&] { return server.scriptDone(); }, 10000) || server.stanzas().isEmpty())
        return {};
    const QDomElement auth = server.stanzas().last();
    if (auth.tagName() != QLatin1String("auth")
        || auth.attribute(QStringLiteral("mechanism")) != QLatin1String("SCRAM-SHA-256"))
        return {};
    return QByteArray::fromBase64(auth.text().toLatin1());
}

bool sentResponse(const FakeJabberServer &server)
{
    for (const QDomElement &stanza : server.stanzas()) {
        if (stanza.tagName() == QLatin1String("response"))
            return true;
    }
    return false;
}

} // namespace

class TestCProtocolKeyDerivation : public QObject
{
    Q_OBJECT
private slots:

    // A full sign-on at a million rounds: the proof is right, the server's
    // signature is checked, and the event loop never stops for long
    // (deriving the key where the loop runs stops it for seconds).
    void millionRoundSignOnKeepsTheLoopRunning()
    {
        ScramServer scram(ScramClient::MaxIterations);
        FakeJabberServer server;
        QVERIFY(offerScram(server));
        Client client;
        client.login(server.port());
        const QByteArray clientFirst = awaitAuth(server);
        QVERIFY2(clientFirst.startsWith("n,,n=alice,r="), clientFirst.constData());

        const LoopProbe probe;
        server.send(saslElement("challenge", scram.challenge(clientFirst)));
        server.expect(QStringLiteral("response"));
        QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 30000);
        const QByteArray serverFinal
            = scram.verify(QByteArray::fromBase64(server.stanzas().last().text().toLatin1()));
        QVERIFY2(!serverFinal.isEmpty(), "the client's proof is wrong");
        server.send(saslElement("success", serverFinal));
        server.expectStreamRestart().sendFeatures("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>");
        server.expect(QStringLiteral("iq")).send("<iq type='result' id='{id}'/>");
        server.expect(QStringLiteral("iq"))
            .send("<iq type='result' id='{id}'><query xmlns='jabber:iq:roster'/></iq>");
        server.expect(QStringLiteral("presence"));
        QTRY_VERIFY_WITH_TIMEOUT(client.protocol->isLoggedIn() || !client.errors.isEmpty(), 10000);
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.errors.value(0).text));
        QTRY_VERIFY(server.scriptDone());
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
        // Seconds of derivation on the loop's thread would show here whole;
        // a loaded machine's scheduling does not come near.
        qInfo("longest event-loop gap during the sign-on: %lld ms", probe.longestGapMs());
        QVERIFY2(probe.longestGapMs() < 100, qPrintable(QString::number(probe.longestGapMs())));
    }

    // However the connection ends while the key is being derived, nothing
    // breaks and the key is never used: no response goes to the server,
    // and the next connection's login starts afresh.
    void connectionEndingWhileDeriving_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("signed off") << QStringLiteral("close");
        QTest::newRow("step time limit") << QStringLiteral("time limit");
        QTest::newRow("protocol object deleted") << QStringLiteral("delete");
    }
    void connectionEndingWhileDeriving()
    {
        QFETCH(QString, end);
        QThreadPool *pool = QThreadPool::globalInstance();
        QVERIFY(pool->waitForDone(30000));
        ScramServer scram(ScramClient::MaxIterations);
        FakeJabberServer first;
        QVERIFY(offerScram(first));
        Client client;
        // Long enough for the challenge to come, far shorter than the key.
        if (end == QLatin1String("time limit"))
            client.protocol->setTimeLimits(10000, 500);
        client.login(first.port());
        const QByteArray clientFirst = awaitAuth(first);
        QVERIFY(!clientFirst.isEmpty());
        first.send(saslElement("challenge", scram.challenge(clientFirst)));
        QTRY_VERIFY_WITH_TIMEOUT(pool->activeThreadCount() > 0, 10000);

        if (end == QLatin1String("close")) {
            client.protocol->close(false);
        } else if (end == QLatin1String("time limit")) {
            QTRY_VERIFY_WITH_TIMEOUT(!client.errors.isEmpty(), 10000);
            QCOMPARE(client.errors.first().text, QStringLiteral("Connection timeout"));
            // The limit ran out while the key was still being derived.
            QVERIFY(pool->activeThreadCount() > 0);
        } else {
            client.protocol.reset();
        }
        QVERIFY(!client.protocol || !client.protocol->isActive());

        // A second server, reached at once: a key that arrived late would
        // go out on its stream.
        FakeJabberServer second;
        QVERIFY(offerScram(second));
        if (!client.protocol)
            client.protocol = std::make_unique<CProtocol>();
        client.protocol->setTimeLimits(10000, 30000);
        client.login(second.port());
        QVERIFY(!awaitAuth(second).isEmpty());

        QVERIFY(pool->waitForDone(30000));
        // What the finished derivation posted is delivered, or dropped.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(!sentResponse(first));
        QVERIFY(!sentResponse(second));
        QVERIFY2(first.failures().isEmpty(), qPrintable(first.failures().join('\n')));
        QVERIFY2(second.failures().isEmpty(), qPrintable(second.failures().join('\n')));
        QVERIFY(client.protocol->isActive());
        client.protocol->close(false);
    }

    // While the key for the challenge is still being derived, the server
    // may only wait. A second challenge is out of order; a success comes
    // before the client's proof, so the server has shown nothing that only
    // one who knows the password could, whatever the success carries. The
    // login ends with that reason, no new stream is opened, and the key,
    // once derived, goes nowhere.
    void answerWhileDerivingIsRefused_data()
    {
        QTest::addColumn<QString>("answer"); // right behind the challenge
        QTest::addColumn<QByteArray>("payload"); // of a success, before base64
        QTest::addColumn<QString>("reason");
        const QString notProven = QStringLiteral(
            "The server could not prove that it knows your password, so it may not be the real server.");
        QTest::newRow("a second challenge")
            << "challenge" << QByteArray() << "The server's login messages came out of order";
        QTest::newRow("an empty success") << "success" << QByteArray() << notProven;
        QTest::newRow("a success with a made-up signature")
            << "success"
            << "v=" + QByteArray(32, 'x').toBase64() << notProven;
    }
    void answerWhileDerivingIsRefused()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, payload);
        QFETCH(QString, reason);
        QThreadPool *pool = QThreadPool::globalInstance();
        QVERIFY(pool->waitForDone(30000));
        ScramServer scram(ScramClient::MaxIterations);
        FakeJabberServer server;
        QVERIFY(offerScram(server));
        Client client;
        client.login(server.port());
        const QByteArray clientFirst = awaitAuth(server);
        QVERIFY(!clientFirst.isEmpty());
        const QByteArray challenge = saslElement("challenge", scram.challenge(clientFirst));
        server.send(
            challenge + (answer == QLatin1String("challenge") ? challenge : saslElement("success", payload)));
        // The refusal, or the new stream of a login taken as done.
        QTRY_VERIFY_WITH_TIMEOUT(!client.errors.isEmpty() || server.clientHeaders().size() > 2, 10000);
        // The header of the first stream and the one inside TLS; none after.
        QCOMPARE(server.clientHeaders().size(), 2);
        // The refusal came while the key was still being derived.
        QVERIFY(pool->activeThreadCount() > 0);
        QCOMPARE(client.errors.size(), 1);
        QCOMPARE(client.errors.first().kind, int(JabError::ConnectFailed));
        QCOMPARE(client.errors.first().text, reason);
        QVERIFY(!client.protocol->isLoggedIn());
        QVERIFY(!client.protocol->isActive());

        QVERIFY(pool->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!sentResponse(server));
        QCOMPARE(client.errors.size(), 1);
        QTRY_VERIFY(!server.isClientConnected());
        QCOMPARE(server.clientHeaders().size(), 2);
        QVERIFY2(server.failures().isEmpty(), qPrintable(server.failures().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestCProtocolKeyDerivation)
#include "tst_cprotocol_keyderivation.moc"
