// Signing off the native sessions: each network's own sign-off on the wire,
// what the server still sends delivered until it ends the connection or the
// time limit passes, the server's own sign-off with its reason told to the
// user, and the manager's sign-off of every session.

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "Common/Options.h"
#include "Common/base/ProxyPublication.h"
#include "tests/fakes/FakeMsnServer.h"
#include "tests/fakes/FakeOscarServer.h"
#include "tests/fakes/FakeYahooServer.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "tests/transports/Listener.h"
#include "transports/CTransportSession.h"
#include "transports/CTransportsMan.h"

namespace
{

// One network's fake servers with the session the manager made for them,
// signed on. The peer writes messages, the gone contact leaves.
class Rig : public QObject
{
public:
    explicit Rig(int network)
        : m_network(network)
    {
    }
    ~Rig() override { Options::global() = Options(); }

    // Signs on through the manager; false when that failed.
    bool signOn()
    {
        if (!start(true))
            return false;
        if (!QTest::qWaitFor([this] { return session->isOnline() && ready(); }, 5000))
            return false;
        journal.clear();
        return true;
    }

    // Starts the sign-on through the manager against a server scripted
    // for the whole of it, or for its first step only, after which the
    // server says nothing more; false when no session was made.
    bool start(bool whole)
    {
        if (!listen())
            return false;
        if (whole)
            scriptSignOn();
        else
            scriptFirstStep();
        Options::global() = Options();
        CTransportSettings &settings = Options::global().transports[m_network];
        settings.strHost = QStringLiteral("127.0.0.1");
        settings.nPort = port();
        settings.strLogin = login();
        settings.strPassword = QStringLiteral("secret");
        settings.bAutoConnect = true;
        connect(&manager, &CTransportsMan::error, this,
            [this](JabError *error) { errors << QStringLiteral("%1 %2").arg(error->kind).arg(error->text); });
        manager.Init();
        session = manager.FindAgent(nativeNetworkName(m_network));
        if (!session)
            return false;
        record();
        return true;
    }

    virtual QString peer() const = 0;
    virtual QString gone() const = 0;
    // The server's next step: the session's sign-off, byte for byte.
    virtual void expectSignOff() = 0;
    virtual void sendMessage(const QByteArray &text) = 0;
    virtual void sendGone() = 0;
    // On the session's main connection.
    virtual void send(const QByteArray &bytes) = 0;
    // Every connection of the session.
    virtual void close() = 0;
    virtual void expectClose() = 0;
    virtual bool done() const = 0;
    virtual QStringList failures() const = 0;
    // What the server sees of a client that leaves a sign-on under way.
    virtual void expectSignOnLeft() = 0;

    CTransportsMan manager;
    CTransportSession *session = nullptr;
    QStringList journal;
    QStringList errors;

protected:
    virtual bool listen() = 0;
    virtual quint16 port() const = 0;
    virtual QString login() const = 0;
    virtual void scriptSignOn() = 0;
    virtual void scriptFirstStep() = 0;
    virtual bool ready() const = 0;

private:
    void record()
    {
        QStringList *log = &journal;
        connect(session, &CTransportSession::Disconnected, this, [log] { *log << "Disconnected"; });
        connect(session, &CTransportSession::SignedOff, this, [log] { *log << "SignedOff"; });
        connect(session, &CTransportSession::Error, this,
            [log](TSERROR code) { *log << QStringLiteral("Error %1").arg(int(code)); });
        connect(session, &CTransportSession::IncomingMessage, this,
            [log](const CMessage &m) { *log << QStringLiteral("Message %1|%2").arg(m.from, m.text); });
        connect(session, &CTransportSession::MessageSent, this,
            [log](const CMessage &m) { *log << QStringLiteral("Sent %1|%2").arg(m.to, m.text); });
        connect(session, &CTransportSession::MessageFailed, this,
            [log](const CMessage &m) { *log << QStringLiteral("Undelivered %1|%2").arg(m.to, m.text); });
        connect(session, &CTransportSession::StatusUpdated, this,
            [log](const QString &id, const QString &status) {
                *log << QStringLiteral("Status %1 %2").arg(id, status);
            });
        connect(session, &CTransportSession::StartConnecting, this, [log] { *log << "StartConnecting"; });
    }

    int m_network;
};

class OscarRig : public Rig
{
public:
    explicit OscarRig(int network)
        : Rig(network)
    {
    }
    QString peer() const override { return QStringLiteral("12345"); }
    QString gone() const override { return QStringLiteral("222"); }
    void expectSignOff() override
    {
        server.bos.expect(QStringLiteral("sign-off"), FakeOscarServer::exactly(FakeOscarServer::flap(4, {})));
    }
    void sendMessage(const QByteArray &text) override
    {
        server.bos.send(FakeOscarServer::channel1Message("12345", text));
    }
    void sendGone() override { server.bos.send(FakeOscarServer::buddyLeft("222")); }
    void send(const QByteArray &bytes) override { server.bos.send(bytes); }
    void close() override { server.bos.close(); }
    void expectClose() override { server.bos.expectClose(); }
    bool done() const override { return server.done(); }
    QStringList failures() const override { return server.failures(); }
    // Its sign-off frame, then the close.
    void expectSignOnLeft() override
    {
        server.login
            .expect(QStringLiteral("sign-off"), FakeOscarServer::exactly(FakeOscarServer::flap(4, {})))
            .expectClose();
    }

protected:
    bool listen() override { return server.listen(); }
    quint16 port() const override { return server.login.port(); }
    QString login() const override { return QStringLiteral("10001"); }
    void scriptSignOn() override { server.scriptSignOn({ "12345", "222" }); }
    // The login server takes the login and sends no redirect.
    void scriptFirstStep() override
    {
        server.login.send(FakeOscarServer::hello());
        server.login.expect(QStringLiteral("login"),
            FakeOscarServer::exactly(FakeOscarServer::loginFrame(login(), QStringLiteral("secret"))));
    }
    bool ready() const override { return server.done(); }

private:
    FakeOscarServer server { QStringLiteral("10001"), QStringLiteral("secret") };
};

// The notification server and one conversation another user started.
class MsnRig : public Rig
{
public:
    MsnRig()
        : Rig(NetworkMsn)
    {
    }
    QString peer() const override { return QStringLiteral("bob%example.com"); }
    QString gone() const override { return QStringLiteral("carol%example.com"); }
    void expectSignOff() override
    {
        msn.notification.expect(FakeMsnServer::line("OUT"), QStringLiteral("OUT"));
        m_switchboard->expect(FakeMsnServer::line("OUT"), QStringLiteral("OUT on the switchboard"));
    }
    void sendMessage(const QByteArray &text) override
    {
        m_switchboard->send(FakeMsnServer::peerMessage("bob@example.com", FakeMsnServer::textPayload(text)));
    }
    void sendGone() override { msn.notification.send(FakeMsnServer::line("FLN carol@example.com")); }
    void send(const QByteArray &bytes) override { msn.notification.send(bytes); }
    void close() override
    {
        msn.notification.close();
        m_switchboard->close();
    }
    void expectClose() override
    {
        msn.notification.expectClose();
        m_switchboard->expectClose();
    }
    // Every server's script, the conversations a test added included.
    bool done() const override
    {
        bool all = msn.notification.scriptDone();
        for (const ScriptedListener *switchboard : msn.switchboards)
            all = all && switchboard->scriptDone();
        return all;
    }
    QStringList failures() const override
    {
        QList<const ScriptedListener *> servers { &msn.notification };
        for (const ScriptedListener *switchboard : msn.switchboards)
            servers << switchboard;
        QStringList all;
        for (const ScriptedListener *server : servers) {
            all += server->failures();
            if (!server->unexpected().isEmpty())
                all << QStringLiteral("sent beyond the script: ") + QString::fromLatin1(server->unexpected());
        }
        return all;
    }

    void expectSignOnLeft() override { msn.notification.expectClose(); }

    FakeMsnServer msn { "alice@example.com", "secret" };

protected:
    bool listen() override
    {
        if (!msn.listen())
            return false;
        m_switchboard = &msn.addSwitchboard();
        return true;
    }
    quint16 port() const override { return msn.notification.port(); }
    QString login() const override { return QStringLiteral("alice@example.com"); }
    void scriptSignOn() override
    {
        msn.scriptSignOn(1);
        msn.notification.send(FakeMsnServer::line(
            "RNG 1175 " + FakeMsnServer::address(*m_switchboard) + " CKI 8491.5204 bob@example.com Bob"));
        m_switchboard->expect(FakeMsnServer::line("ANS 1 alice@example.com 8491.5204 1175"), "ANS");
    }
    // The version line goes unanswered.
    void scriptFirstStep() override { msn.notification.expect(FakeMsnServer::line("VER 1 MSNP2"), "VER"); }
    bool ready() const override { return done(); }

private:
    ScriptedListener *m_switchboard = nullptr;
};

class YahooRig : public Rig
{
public:
    YahooRig()
        : Rig(NetworkYahoo)
    {
    }
    QString peer() const override { return QStringLiteral("bob"); }
    QString gone() const override { return QStringLiteral("carol"); }
    void expectSignOff() override { server.expectPacket(2, 0, {}, QStringLiteral("LOGOFF")); }
    void sendMessage(const QByteArray &text) override
    {
        server.send(FakeYahooServer::packet(6, 1, { { 5, "alice" }, { 4, "bob" }, { 14, text } }));
    }
    void sendGone() override { server.send(FakeYahooServer::packet(2, 0, { { 7, "carol" }, { 13, "0" } })); }
    void send(const QByteArray &bytes) override { server.send(bytes); }
    void close() override { server.close(); }
    void expectClose() override { server.expectClose(); }
    bool done() const override { return server.scriptDone(); }
    QStringList failures() const override
    {
        QStringList all = server.failures();
        if (!server.unexpected().isEmpty())
            all << QStringLiteral("sent beyond the script: ")
                    + FakeYahooServer::describePackets(server.unexpected());
        return all;
    }
    void expectSignOnLeft() override { server.expectClose(); }

protected:
    bool listen() override { return server.listen(); }
    quint16 port() const override { return server.port(); }
    QString login() const override { return QStringLiteral("alice"); }
    void scriptSignOn() override
    {
        server.signOn("alice", "secret").send(FakeYahooServer::list("Friends:bob,carol\n"));
    }
    // The login is answered, the list never comes.
    void scriptFirstStep() override { server.signOn("alice", "secret"); }
    bool ready() const override { return done(); }

private:
    FakeYahooServer server;
};

std::unique_ptr<Rig> makeRig(const QString &network)
{
    if (network == QLatin1String("icq"))
        return std::make_unique<OscarRig>(NetworkIcq);
    if (network == QLatin1String("aim"))
        return std::make_unique<OscarRig>(NetworkAim);
    if (network == QLatin1String("msn"))
        return std::make_unique<MsnRig>();
    return std::make_unique<YahooRig>();
}

void addNetworkRows()
{
    QTest::addColumn<QString>("network");
    for (const char *network : { "icq", "aim", "msn", "yahoo" })
        QTest::newRow(network) << QString::fromLatin1(network);
}

QStringList linesStartingWith(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(start))
            found << line;
    }
    return found;
}

#define RIG_DONE(rig)                                                                                        \
    do {                                                                                                     \
        QTRY_VERIFY_WITH_TIMEOUT((rig).done() || !(rig).failures().isEmpty(), 5000);                         \
        QVERIFY2((rig).failures().isEmpty(), qPrintable((rig).failures().join('\n')));                       \
        QVERIFY((rig).done());                                                                               \
    } while (false)

} // namespace

class TestTransportSignOff : public QObject
{
    Q_OBJECT
private slots:
    // The server answers the sign-off with messages and a contact leaving,
    // then closes: all of it reaches the user before the session ends, and
    // nothing more goes out after the sign-off.
    void deliversWhatTheServerStillSends_data() { addNetworkRows(); }
    void deliversWhatTheServerStillSends()
    {
        QFETCH(QString, network);
        const std::unique_ptr<Rig> rig = makeRig(network);
        QVERIFY(rig->signOn());
        rig->expectSignOff();
        rig->sendMessage("first");
        rig->sendGone();
        rig->sendMessage("second");
        rig->close();

        rig->session->SignOff();
        QCOMPARE(rig->journal, QStringList());
        rig->session->SignOff();
        CMessage late;
        late.to = rig->peer();
        late.text = QStringLiteral("too late");
        rig->session->SendMessage(late);
        rig->session->RequestAuth(rig->gone());
        RIG_DONE(*rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig->journal.count("SignedOff"), 1, 5000);

        const QString peer = rig->peer();
        QCOMPARE(linesStartingWith(rig->journal, "Message "),
            QStringList({ "Message " + peer + "|first", "Message " + peer + "|second" }));
        QCOMPARE(
            linesStartingWith(rig->journal, "Status "), QStringList { "Status " + rig->gone() + " OFFLINE" });
        // A conversation and the notification server may end in either
        // order; the session ends after both.
        QCOMPARE(rig->journal.first(), "Undelivered " + peer + "|too late");
        QCOMPARE(rig->journal.size(), 6);
        QCOMPARE(rig->journal.mid(4), QStringList({ "Disconnected", "SignedOff" }));
        QVERIFY(!rig->session->isOnline());
        QVERIFY(!rig->session->isSigningOff());
        QVERIFY(rig->errors.isEmpty());
    }

    // A server that reads the sign-off and never ends the connection is
    // left once the limit has passed: the session closes the socket.
    void aSilentServerIsLeftAfterTheLimit_data() { addNetworkRows(); }
    void aSilentServerIsLeftAfterTheLimit()
    {
        QFETCH(QString, network);
        const std::unique_ptr<Rig> rig = makeRig(network);
        QVERIFY(rig->signOn());
        rig->expectSignOff();
        rig->expectClose();
        rig->session->setSignOffLimit(200);
        rig->session->SignOff();
        QVERIFY(rig->session->isSigningOff());
        // Well below the limit a session has by default.
        QTRY_COMPARE_WITH_TIMEOUT(rig->journal, QStringList({ "Disconnected", "SignedOff" }), 2500);
        RIG_DONE(*rig);
        QVERIFY(!rig->session->isOnline());
        QVERIFY(rig->errors.isEmpty());
    }

    // The server signs the session off and says why: the user reads the
    // reason as a sentence, the session ends and stays disconnected. A
    // server that just closes says nothing the user reads.
    void serverSignsOffWithAReason_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sentence");
        const QString elsewhere = QStringLiteral("The %1 account signed on again from elsewhere, and the "
                                                 "server signed this session off.");
        const QString other = QStringLiteral("The %1 server signed this session off.");
        QTest::newRow("MSN: signed on elsewhere") << "msn" << FakeMsnServer::line("OUT OTH")
                                                  << int(TsErrorSignedOnElsewhere) << elsewhere.arg("MSN");
        QTest::newRow("MSN: server shutting down")
            << "msn" << FakeMsnServer::line("OUT SSD") << int(TsErrorServerShutdown)
            << QStringLiteral("The MSN server is shutting down for maintenance and signed this session off.");
        QTest::newRow("MSN: a reason of its own")
            << "msn" << FakeMsnServer::line("OUT XYZ") << int(TsErrorSignedOffByServer) << other.arg("MSN");
        QTest::newRow("MSN: no reason")
            << "msn" << FakeMsnServer::line("OUT") << int(TsErrorSignedOffByServer) << other.arg("MSN");
        QTest::newRow("MSN: just a close") << "msn" << QByteArray() << -1 << QString();
        const QByteArray url = FakeOscarServer::tlv(0x0B, "http://www.example.com/");
        QTest::newRow("ICQ: signed on elsewhere")
            << "icq" << FakeOscarServer::flap(4, FakeOscarServer::tlv(9, FakeOscarServer::word(1)) + url)
            << int(TsErrorSignedOnElsewhere) << elsewhere.arg("ICQ");
        QTest::newRow("AIM: signed on elsewhere")
            << "aim" << FakeOscarServer::flap(4, url + FakeOscarServer::tlv(9, FakeOscarServer::word(1)))
            << int(TsErrorSignedOnElsewhere) << elsewhere.arg("AIM");
        QTest::newRow("ICQ: another reason code")
            << "icq" << FakeOscarServer::flap(4, FakeOscarServer::tlv(9, FakeOscarServer::word(2)))
            << int(TsErrorSignedOffByServer) << other.arg("ICQ");
        QTest::newRow("ICQ: a sign-off frame without a reason")
            << "icq" << FakeOscarServer::flap(4, {}) << -1 << QString();
        QTest::newRow("Yahoo: signed on elsewhere")
            << "yahoo" << FakeYahooServer::packet(2, 0xFFFFFFFF, {}) << int(TsErrorSignedOnElsewhere)
            << elsewhere.arg("Yahoo!");
        QTest::newRow("Yahoo: a buddy signing off")
            << "yahoo" << FakeYahooServer::packet(2, 0, { { 7, "carol" }, { 13, "0" } }) << -2 << QString();
    }
    void serverSignsOffWithAReason()
    {
        QFETCH(QString, network);
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        QFETCH(QString, sentence);
        const std::unique_ptr<Rig> rig = makeRig(network);
        QVERIFY(rig->signOn());
        QStringList states;
        connect(&rig->manager, &CTransportsMan::AgentStateChanged, this,
            [&states](const QString &, int state) { states << QString::number(state); });
        if (!bytes.isEmpty())
            rig->send(bytes);
        if (code == -2) {
            // Not the session's end: the buddy goes offline, nothing more.
            QTRY_COMPARE(rig->journal, QStringList { "Status carol OFFLINE" });
            QVERIFY(rig->session->isOnline());
            QVERIFY(rig->errors.isEmpty());
            return;
        }
        if (bytes.isEmpty())
            rig->close();
        else
            rig->expectClose();
        RIG_DONE(*rig);
        QStringList journal { "Disconnected" };
        if (code >= 0)
            journal.prepend(QStringLiteral("Error %1").arg(code));
        QTRY_COMPARE_WITH_TIMEOUT(rig->journal, journal, 5000);
        QCOMPARE(rig->errors,
            sentence.isEmpty()
                ? QStringList()
                : QStringList { QStringLiteral("%1 %2").arg(JabError::ConnectFailed).arg(sentence) });
        QCOMPARE(states, QStringList { QString::number(CTransportsMan::AgentDisconnected) });
        QVERIFY(!rig->session->isOnline());
    }

    // The server answers the user's own sign-off with its end-of-session
    // frame, reason and all: that is the end the user asked for, not news.
    // Nothing reaches the user, and the session ends with the frame, long
    // before its limit.
    void answerToTheOwnSignOffTellsNothing_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray url = FakeOscarServer::tlv(0x0B, "http://www.example.com/");
        const auto reason = [](quint16 code) { return FakeOscarServer::tlv(9, FakeOscarServer::word(code)); };
        QTest::newRow("ICQ: signed on elsewhere") << "icq" << FakeOscarServer::flap(4, reason(1) + url);
        QTest::newRow("ICQ: another reason") << "icq" << FakeOscarServer::flap(4, reason(2));
        QTest::newRow("AIM: signed on elsewhere") << "aim" << FakeOscarServer::flap(4, url + reason(1));
        QTest::newRow("Yahoo: signed on elsewhere") << "yahoo" << FakeYahooServer::packet(2, 0xFFFFFFFF, {});
        QTest::newRow("MSN: signed on elsewhere") << "msn" << FakeMsnServer::line("OUT OTH");
    }
    void answerToTheOwnSignOffTellsNothing()
    {
        QFETCH(QString, network);
        QFETCH(QByteArray, bytes);
        const std::unique_ptr<Rig> rig = makeRig(network);
        QVERIFY(rig->signOn());
        rig->session->setSignOffLimit(60000);
        rig->expectSignOff();
        rig->send(bytes);
        if (network == QLatin1String("msn"))
            rig->close();
        else
            rig->expectClose();
        rig->session->SignOff();
        RIG_DONE(*rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig->journal, QStringList({ "Disconnected", "SignedOff" }), 5000);
        QCOMPARE(rig->errors, QStringList());
        QVERIFY(!rig->session->isOnline());
    }

    // Exit while a network is still signing on: there is no session to
    // say goodbye to, so the connection closes at once however long the
    // sign-off may wait, and the end follows.
    void exitWhileSigningOnClosesAtOnce_data() { addNetworkRows(); }
    void exitWhileSigningOnClosesAtOnce()
    {
        QFETCH(QString, network);
        const std::unique_ptr<Rig> rig = makeRig(network);
        QVERIFY(rig->start(false));
        RIG_DONE(*rig);
        QVERIFY(!rig->session->isOnline());
        rig->session->setSignOffLimit(60000);
        rig->expectSignOnLeft();
        QSignalSpy signedOff(&rig->manager, &CTransportsMan::signedOff);
        rig->manager.SignOff();
        QTRY_COMPARE_WITH_TIMEOUT(signedOff.size(), 1, 5000);
        RIG_DONE(*rig);
        QCOMPARE(rig->journal, QStringList({ "Disconnected", "SignedOff" }));
        QCOMPARE(rig->errors, QStringList());
    }

    // A conversation another user opens just before the sign-off is still
    // connecting (here through a proxy that never answers): there is
    // nobody to say goodbye to on it, and it does not hold the sign-off.
    void msnConversationStillConnectingHoldsNothing()
    {
        MsnRig rig;
        QVERIFY(rig.signOn());
        ScriptedListener proxy;
        QVERIFY(proxy.listen());
        proxy.expect(QByteArray("\x05\x01\x00", 3), QStringLiteral("SOCKS5 greeting"));
        CProxySettings viaProxy;
        viaProxy.strProxyHost = ScriptedListener::host();
        viaProxy.nProxyPort = proxy.port();
        viaProxy.nProxyType = 2;
        ProxyPublication::publish(&viaProxy);
        const auto unpublish = qScopeGuard([] { ProxyPublication::publish(nullptr); });
        ScriptedListener &later = rig.msn.addSwitchboard();
        rig.send(FakeMsnServer::line(
            "RNG 1176 " + FakeMsnServer::address(later) + " CKI 1.2 carol@example.com Carol"));
        QVERIFY2(proxy.waitForScript(), qPrintable(proxy.failures().join('\n')));

        proxy.expectClose();
        rig.expectSignOff();
        rig.close();
        rig.session->setSignOffLimit(60000);
        rig.session->SignOff();
        QTRY_COMPARE_WITH_TIMEOUT(rig.journal.count("SignedOff"), 1, 5000);
        RIG_DONE(rig);
        QVERIFY2(proxy.waitForScript(), qPrintable(proxy.failures().join('\n')));
        QCOMPARE(rig.journal, QStringList({ "Disconnected", "SignedOff" }));
        QCOMPARE(later.connectionCount(), 0);
        QVERIFY(rig.errors.isEmpty());
    }

    // A conversation outlives the notification server's end: the session
    // waits for it and delivers what the peer still writes.
    void msnWaitsForItsConversations()
    {
        MsnRig rig;
        QVERIFY(rig.signOn());
        ScriptedListener &switchboard = *rig.msn.switchboards.first();
        rig.expectSignOff();
        rig.msn.notification.close();
        connect(&rig.msn.notification, &ScriptedListener::clientDisconnected, this, [&rig, &switchboard] {
            rig.sendMessage("after the server");
            switchboard.close();
        });
        rig.session->SignOff();
        RIG_DONE(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.journal,
            QStringList({ "Message bob%example.com|after the server", "Disconnected", "SignedOff" }), 5000);
    }

    // Before the sign-off ends, nothing new starts: neither a conversation
    // another user opens nor a move to another server.
    void msnFollowsNothingNewWhileSigningOff()
    {
        MsnRig rig;
        QVERIFY(rig.signOn());
        ScriptedListener &stray = rig.msn.addSwitchboard();
        rig.expectSignOff();
        rig.send(FakeMsnServer::line(
                     "RNG 1176 " + FakeMsnServer::address(stray) + " CKI 1.2 carol@example.com Carol")
            + FakeMsnServer::line("XFR 0 NS " + FakeMsnServer::address(stray) + " 0")
            + FakeMsnServer::line("FLN carol@example.com"));
        rig.close();
        rig.session->SignOff();
        RIG_DONE(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.journal.count("SignedOff"), 1, 5000);
        QCOMPARE(
            rig.journal, QStringList({ "Status carol%example.com OFFLINE", "Disconnected", "SignedOff" }));
        QCOMPARE(stray.connectionCount(), 0);
    }

    // A line still waiting for its conversation when the user signs off is
    // reported undelivered, once, before the sign-off ends: whether the
    // server was only asked for a switchboard or the peer was already
    // called. Nothing goes out after a goodbye, the line least of all, and
    // a switchboard named after it is not followed.
    void msnLineWaitingForItsConversation_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("asked for, the server closes at once") << "asked";
        QTest::newRow("asked for, the switchboard named after the goodbye") << "named";
        QTest::newRow("called, the peer joins after the goodbye") << "joins";
        QTest::newRow("called, the peer never joins") << "never";
    }
    void msnLineWaitingForItsConversation()
    {
        QFETCH(QString, stage);
        MsnRig rig;
        QVERIFY(rig.signOn());
        const bool called = stage == QLatin1String("joins") || stage == QLatin1String("never");
        ScriptedListener &call = rig.msn.addSwitchboard();
        const QByteArray transfer
            = FakeMsnServer::line("XFR 7 SB " + FakeMsnServer::address(call) + " CKI 17.26");
        rig.msn.notification.expect(FakeMsnServer::line("XFR 7 SB"), QStringLiteral("XFR SB"));
        if (called) {
            rig.msn.notification.send(transfer);
            call.expect(FakeMsnServer::line("USR 1 alice@example.com 17.26"), QStringLiteral("USR"))
                .send(FakeMsnServer::line("USR 1 OK alice@example.com Alice"))
                .expect(FakeMsnServer::line("CAL 2 bob@example.com"), QStringLiteral("CAL"))
                .send(FakeMsnServer::line("CAL 2 RINGING 1175"));
        }
        CMessage line;
        line.to = rig.peer();
        line.text = QStringLiteral("are you there?");
        rig.session->SendMessage(line);
        RIG_DONE(rig);

        rig.expectSignOff();
        if (stage == QLatin1String("named"))
            rig.msn.notification.send(transfer);
        rig.close();
        if (called)
            call.expect(FakeMsnServer::line("OUT"), QStringLiteral("OUT on the call"));
        if (stage == QLatin1String("joins")) {
            // The server keeps the call open after the join, so a line
            // written then would reach it before the close, which the
            // client makes once the limit has passed.
            call.send(FakeMsnServer::line("JOI bob@example.com Bob")).expectClose();
            rig.session->setSignOffLimit(1000);
        } else if (called) {
            call.close();
        }
        // What the sender reads.
        QStringList notices;
        connect(&rig.manager, &CTransportsMan::messageReceived, this,
            [&notices](const CMessage &m) { notices << m.from + QLatin1Char('|') + m.text; });
        rig.session->SignOff();
        RIG_DONE(rig);
        QTRY_COMPARE_WITH_TIMEOUT(rig.journal.count("SignedOff"), 1, 5000);
        QCOMPARE(rig.journal,
            QStringList({ "Undelivered bob%example.com|are you there?", "Disconnected", "SignedOff" }));
        QCOMPARE(notices,
            QStringList { "bob%example.com@msn|The message could not be delivered:\nare you there?" });
        QCOMPARE(call.connectionCount(), called ? 1 : 0);
        QVERIFY(rig.errors.isEmpty());
    }

    // A session that is not signed on ends at once, as Disconnect does; the
    // end of the sign-off still comes from the event loop, once.
    void aSessionNotSignedOnJustEnds()
    {
        ScriptedTransportSession session;
        QStringList events;
        connect(&session, &CTransportSession::Disconnected, this, [&events] { events << "Disconnected"; });
        connect(&session, &CTransportSession::SignedOff, this, [&events] { events << "SignedOff"; });
        session.Connect(); // no host: it never signs on
        session.SignOff();
        session.SignOff();
        QCOMPARE(events, QStringList { "Disconnected" });
        QCOMPARE(session.calls, QStringList({ "Connect", "Disconnect" }));
        QTRY_COMPARE(events, QStringList({ "Disconnected", "SignedOff" }));
        QCoreApplication::processEvents();
        QCOMPARE(events.count("SignedOff"), 1);
    }

    // A new connection drops the sign-off under way: it ends, and the new
    // connection can be signed off in its turn.
    void connectDropsTheSignOff()
    {
        Listener peer;
        ScriptedTransportSession session;
        session.account.strHost = QStringLiteral("127.0.0.1");
        session.account.nPort = peer.port();
        // Only the new connection may end this sign-off.
        session.setSignOffLimit(60000);
        QSignalSpy signedOff(&session, &CTransportSession::SignedOff);
        session.Connect();
        QTRY_VERIFY(session.isOnline());
        session.SignOff();
        QTRY_COMPARE(peer.received, ScriptedTransportSession::frame("bye"));
        session.Connect();
        QVERIFY(!session.isSigningOff());
        QTRY_COMPARE(signedOff.count(), 1);
        QTRY_COMPARE(peer.connections(), 2);
        QTRY_VERIFY(session.isOnline());
        session.SignOff();
        QTRY_COMPARE(peer.received, ScriptedTransportSession::frame("bye").repeated(2));
        peer.last()->close();
        QTRY_COMPARE(signedOff.count(), 2);
        QVERIFY(!session.isOnline());
    }

    // A manager that made no session yet still ends its sign-off, from the
    // event loop.
    void managerWithoutSessionsSignsOff()
    {
        CTransportsMan manager([](int) { return std::unique_ptr<CTransportSession>(); });
        QSignalSpy signedOff(&manager, &CTransportsMan::signedOff);
        manager.SignOff();
        QCOMPARE(signedOff.count(), 0);
        QTRY_COMPARE(signedOff.count(), 1);
    }

    // The manager's sign-off ends once every session is done, signed on or
    // not, and only then.
    void managerSignsOffEverySession_data()
    {
        QTest::addColumn<QList<int>>("signedOn");
        QTest::newRow("none signed on") << QList<int>();
        QTest::newRow("one signed on") << QList<int> { NetworkYahoo };
        QTest::newRow("three signed on") << QList<int> { NetworkIcq, NetworkMsn, NetworkYahoo };
    }
    void managerSignsOffEverySession()
    {
        QFETCH(QList<int>, signedOn);
        std::array<std::unique_ptr<Listener>, NativeNetworkCount> peers;
        Options::global() = Options();
        for (int network = 0; network < NativeNetworkCount; ++network) {
            CTransportSettings &settings = Options::global().transports[network];
            settings.strLogin = QStringLiteral("joe");
            settings.strPassword = QStringLiteral("pw");
            // AIM connects to nothing and never signs on.
            settings.bAutoConnect = network == NetworkAim || signedOn.contains(network);
            if (!signedOn.contains(network))
                continue;
            peers[network] = std::make_unique<Listener>();
            settings.strHost = QStringLiteral("127.0.0.1");
            settings.nPort = peers[network]->port();
        }
        QStringList journal;
        std::array<ScriptedTransportSession *, NativeNetworkCount> made {};
        CTransportsMan manager([&](int network) {
            auto session = std::make_unique<ScriptedTransportSession>(&journal);
            made[network] = session.get();
            return session;
        });
        QSignalSpy signedOff(&manager, &CTransportsMan::signedOff);
        manager.Init();
        for (const int network : signedOn)
            QTRY_VERIFY(made[network]->isOnline());

        manager.SignOff();
        manager.SignOff();
        QCOMPARE(signedOff.count(), 0);
        for (const int network : signedOn) {
            QTRY_COMPARE(peers[network]->received, ScriptedTransportSession::frame("bye"));
            QCOMPARE(signedOff.count(), 0);
            peers[network]->last()->close();
            QTRY_VERIFY(!made[network]->isOnline());
        }
        QTRY_COMPARE(signedOff.count(), 1);
        QCOMPARE(journal.count("SignOff"), signedOn.size());
        // The sessions not signed on ended at once.
        QCOMPARE(journal.count("Disconnect"), NativeNetworkCount - signedOn.size());
        QCoreApplication::processEvents();
        QCOMPARE(signedOff.count(), 1);

        // The next sign-off is a new one.
        manager.SignOff();
        QTRY_COMPARE(signedOff.count(), 2);
        Options::global() = Options();
    }
};

QTEST_GUILESS_MAIN(TestTransportSignOff)
#include "tst_transport_signoff.moc"
