// The client against Prosody and ejabberd as Debian ships them (STARTTLS
// required, SASL with hashed passwords, no legacy login), next to another
// real client (the scripted slixmpp peer): registration where the server
// allows it, sign-on, roster, presence, chat both ways, a message kept while
// offline, sign-off. And the test tree's legacy Prosody, with and without
// TLS, for servers that offer nothing but the old login.
#include <QSignalSpy>
#include <QtTest>

#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "SlixmppPeer.h"
#include "StockServer.h"
#include "jabber/CProtocol.h"
#include "tests/fakes/DelayRelay.h"

namespace
{

constexpr int Timeout = 20000;

struct Client {
    CProtocol protocol;
    QList<JabError> errors;
    QList<CJabMessage> messages;
    QStringList available;

    explicit Client(const JabSecurity &security = JabSecurity())
    {
        protocol.setSecurity(security);
        QObject::connect(&protocol, &CProtocol::error, &protocol, [this](JabError *e) { errors.append(*e); });
        QObject::connect(&protocol, &CProtocol::messageReceived, &protocol,
            [this](const CJabMessage &m) { messages.append(m); });
        QObject::connect(&protocol, &CProtocol::resourceAvailable, &protocol,
            [this](const Jid &jid, const CJabResource &) { available.append(jid.full()); });
    }
    bool login(const QString &domain, quint16 port, const QString &user, const QString &password)
    {
        protocol.setServer(domain, port);
        protocol.setUser(user, password, QStringLiteral("TLM"));
        protocol.login(MSTATUS::Online, QStringLiteral("here"), 1, false);
        return QTest::qWaitFor([this] { return protocol.isLoggedIn() || !errors.isEmpty(); }, Timeout)
            && protocol.isLoggedIn();
    }
    QString why() const { return errors.isEmpty() ? QStringLiteral("no answer") : errors.last().text; }
    bool waitMessage(const QString &body)
    {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(
                    messages.cbegin(), messages.cend(), [&](const CJabMessage &m) { return m.body == body; });
            },
            Timeout);
    }
};

} // namespace

class TestCProtocolStock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(SlixmppPeer::available(), "python3-slixmpp is missing for /usr/bin/python3");
    }

    void talksToAnotherClient_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("registers"); // the shipped configuration lets a client register
        QTest::newRow("Prosody") << "prosody" << false;
        QTest::newRow("ejabberd") << "ejabberd" << true;
    }
    void talksToAnotherClient()
    {
        QFETCH(QString, kind);
        QFETCH(bool, registers);
        const StockServer server
            = kind == QLatin1String("prosody") ? StockServer::prosody() : StockServer::ejabberd();
        QVERIFY2(server.isValid(), "the stock server fixture is not running");
        Endpoints::setOverride(Endpoints::Key::HomeDomain, server.domain);

        const QString me = StockServer::uniqueUser(QStringLiteral("tlm"));
        const QString password = QStringLiteral("pw-") + me;
        {
            CProtocol registration;
            registration.setSecurity(JabSecurity());
            QSignalSpy finished(&registration, &CProtocol::accRegisterFinished);
            registration.setServer(server.domain, server.port);
            registration.setUser(me, password, QString());
            registration.registerAccount();
            QVERIFY(finished.wait(Timeout));
            QCOMPARE(finished.first().at(0).toBool(), registers);
            if (!registers)
                QVERIFY2(!finished.first().at(1).toString().isEmpty(), "a refusal without a reason");
            registration.close(false);
        }
        if (!registers)
            QVERIFY(server.registerUser(me, password));

        const QString peerUser = StockServer::uniqueUser(QStringLiteral("slix"));
        QVERIFY(server.registerUser(peerUser, QStringLiteral("peerpw")));
        const QString peerJid = server.jid(peerUser);
        SlixmppPeer peer;
        QVERIFY2(peer.start(peerJid, QStringLiteral("peerpw"), server.port), qPrintable(peer.errors()));

        Client client;
        QVERIFY2(client.login(server.domain, server.port, me, password), qPrintable(client.why()));
        QVERIFY(client.protocol.isEncrypted());
        QVERIFY(!client.protocol.certificate().sha256.isEmpty());

        // Roster and presence: the contact is added, accepts, and is seen.
        QSignalSpy added(&client.protocol, &CProtocol::contactNew);
        client.protocol.updateContact(peerJid, QStringLiteral("Slix"), QStringLiteral("Friends"));
        client.protocol.subscribe(Jid(peerJid));
        QVERIFY(added.wait(Timeout) || !added.isEmpty());
        QVERIFY2(QTest::qWaitFor([&] { return !client.available.filter(peerJid).isEmpty(); }, Timeout),
            qPrintable(client.available.join(',')));
        QVERIFY(client.protocol.findContact(peerJid));

        // Chat both ways, as typed.
        CJabMessage line;
        line.to = Jid(peerJid);
        line.type = CJabMessage::Chat;
        line.body = QStringLiteral("hello <slix> & co");
        client.protocol.sendMessage(line);
        QVERIFY(peer.waitMessage(QStringLiteral("hello <slix> & co"), Timeout));
        QVERIFY(peer.sendMessage(server.jid(me), QStringLiteral("hi back")));
        QVERIFY(client.waitMessage(QStringLiteral("hi back")));

        // A line sent once the client has gone waits on the server.
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        client.protocol.close(false);
        QVERIFY(signedOff.wait(Timeout));
        QVERIFY(peer.sendMessage(server.jid(me), QStringLiteral("while you were out")));
        // The server answers the peer's next request once it has dealt with
        // the line: a sign-on before that could miss it in the offline store.
        QVERIFY(peer.sendRaw(
            QStringLiteral("<iq type='get' id='after-line' to='%1'><ping xmlns='urn:xmpp:ping'/></iq>")
                .arg(server.domain)));
        QVERIFY(peer.waitFor(
            [](const QJsonObject &e) {
                return e.value(QLatin1String("event")) == QLatin1String("iq")
                    && e.value(QLatin1String("id")) == QLatin1String("after-line");
            },
            Timeout));
        Client again;
        QVERIFY2(again.login(server.domain, server.port, me, password), qPrintable(again.why()));
        QVERIFY(again.waitMessage(QStringLiteral("while you were out")));
        again.protocol.close(false);
        QVERIFY(!again.protocol.isActive());
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QString());
    }

    // Messages in flight while the client signs off, on a path with an
    // ordinary delay each way: each reaches the client before its stream
    // ends, or waits on the server for the next sign-on. None is lost.
    void signOffLosesNoMessageInFlight_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("Prosody") << "prosody";
        QTest::newRow("ejabberd") << "ejabberd";
    }
    void signOffLosesNoMessageInFlight()
    {
        QFETCH(QString, kind);
        const StockServer server
            = kind == QLatin1String("prosody") ? StockServer::prosody() : StockServer::ejabberd();
        QVERIFY2(server.isValid(), "the stock server fixture is not running");
        Endpoints::setOverride(Endpoints::Key::HomeDomain, server.domain);
        const QString me = StockServer::uniqueUser(QStringLiteral("tlm"));
        const QString password = QStringLiteral("pw-") + me;
        QVERIFY(server.registerUser(me, password));
        const QString peerUser = StockServer::uniqueUser(QStringLiteral("slix"));
        QVERIFY(server.registerUser(peerUser, QStringLiteral("peerpw")));
        SlixmppPeer peer;
        QVERIFY2(peer.start(server.jid(peerUser), QStringLiteral("peerpw"), server.port),
            qPrintable(peer.errors()));

        DelayRelay path(server.port, 40);
        QVERIFY(path.listen());
        Client client;
        QVERIFY2(client.login(server.domain, path.port(), me, password), qPrintable(client.why()));
        QVERIFY(client.protocol.isEncrypted());

        constexpr int Count = 100;
        const QString prefix = QStringLiteral("in flight");
        QVERIFY(peer.startBurst(server.jid(me), prefix, Count, 10));
        // Signed off in the middle of the burst.
        QVERIFY(QTest::qWaitFor([&] { return client.messages.size() >= 20; }, Timeout));
        QSignalSpy signedOff(&client.protocol, &CProtocol::signedOff);
        client.protocol.close(false);
        const qsizetype shownBefore = client.messages.size();
        QVERIFY(signedOff.wait(Timeout));
        const qsizetype duringSignOff = client.messages.size() - shownBefore;
        QVERIFY(peer.waitCommandsDone(Timeout));

        QSet<QString> delivered;
        for (const CJabMessage &m : std::as_const(client.messages))
            delivered.insert(m.body);
        Client again;
        QObject::connect(&again.protocol, &CProtocol::messageReceived, &again.protocol,
            [&](const CJabMessage &m) { delivered.insert(m.body); });
        QVERIFY2(again.login(server.domain, server.port, me, password), qPrintable(again.why()));
        (void)QTest::qWaitFor([&] { return delivered.size() >= Count; }, 10000);
        QStringList lost;
        for (int i = 0; i < Count; ++i) {
            if (!delivered.contains(QStringLiteral("%1 %2").arg(prefix).arg(i)))
                lost << QString::number(i);
        }
        qInfo("%s: %lld lines before the sign-off, %lld during it, %lld from the offline store",
            qPrintable(kind), qlonglong(shownBefore), qlonglong(duringSignOff),
            qlonglong(again.messages.size()));
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lost.join(QLatin1Char(' '))));
        again.protocol.close(false);
        Endpoints::setOverride(Endpoints::Key::HomeDomain, QString());
    }

    // Servers with nothing but the old login still sign on: inside TLS with
    // the password, in the clear (with the user's consent) with the digest.
    void legacyServerStillWorks_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("with TLS") << true;
        QTest::newRow("without TLS") << false;
    }
    void legacyServerStillWorks()
    {
        QFETCH(bool, tls);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const ProsodyPeer peer = ProsodyPeer::startOwn(
            dir.path(), tls ? ProsodyPeer::Setup::Legacy : ProsodyPeer::Setup::LegacyNoTls);
        // Stopped by its PID however the test ends.
        const auto stop = qScopeGuard([&dir] {
            ProsodyPeer::stopOwn(dir.path());
            Endpoints::setOverride(Endpoints::Key::HomeDomain, QString());
        });
        QVERIFY2(peer.isValid(), "the legacy Prosody did not start");
        Endpoints::setOverride(Endpoints::Key::HomeDomain, peer.domain);
        const QString me = ProsodyPeer::uniqueUser(QStringLiteral("legacy"));
        QVERIFY(peer.registerUser(me, QStringLiteral("legacypw")));
        {
            // Without consent a server that offers no encryption gets nothing.
            Client refused;
            QVERIFY(!refused.login(peer.domain, peer.port, me, QStringLiteral("legacypw")) || tls);
            if (!tls)
                QVERIFY2(refused.why().contains(QStringLiteral("offers no encrypted connection")),
                    qPrintable(refused.why()));
            refused.protocol.close(false);
        }
        JabSecurity consent;
        consent.allowUnencrypted = true;
        Client client(consent);
        QVERIFY2(
            client.login(peer.domain, peer.port, me, QStringLiteral("legacypw")), qPrintable(client.why()));
        QCOMPARE(client.protocol.isEncrypted(), tls);
        client.protocol.close(false);
    }
};

QTEST_MAIN(TestCProtocolStock)
#include "tst_cprotocol_stock.moc"
