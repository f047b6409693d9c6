// The account session and its manager where no server is needed: applying
// an account, the contact-list owner, the relays of the transports and of
// several sessions, and the refusal to sign on with an incomplete profile.

#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>

#include "Common/Options.h"
#include "Common/TextUtils.h"
#include "core/CSession.h"
#include "core/CSessionManager.h"
#include "tests/core/SessionRecorder.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/fakes/ScriptedTransportSession.h"

namespace
{

// Stands in for the contact-list model: only the slot the session calls by name.
class Owner : public QObject
{
    Q_OBJECT
public:
    int emptied = 0;
public slots:
    void removeAllEntries() { ++emptied; }
};

// A manager holding one session, and what the manager re-emits.
struct Running {
    Running()
        : session(new CSession(&manager))
        , rec(manager, session)
    {
        manager.addSession(session);
    }
    CSessionManager manager;
    CSession *session;
    SessionRecorder rec;
};

std::unique_ptr<CJabRosterEntry> entry(const QString &jid, const QString &name)
{
    auto e = std::make_unique<CJabRosterEntry>();
    e->jid = jid;
    e->name = name;
    e->subscription = QStringLiteral("both");
    return e;
}

// The offline queue as the protocol saves it, holding one roster edit.
QString queuedEdit(const QString &jid)
{
    CProtocol offline;
    offline.updateContact(jid, QStringLiteral("Queued"), QStringLiteral("Friends"));
    return offline.queueString();
}

} // namespace

class TestCSession : public QObject
{
    Q_OBJECT
private slots:
    void setAccountAppliesIt_data()
    {
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<QStringList>("roster");
        QTest::addColumn<int>("noop");
        QTest::newRow("keep-alive, two contacts") << true << QStringList { "a@x.org", "b@x.org" } << 180000;
        QTest::newRow("no keep-alive, empty roster") << false << QStringList() << 0;
    }
    void setAccountAppliesIt()
    {
        QFETCH(bool, keepAlive);
        QFETCH(QStringList, roster);
        QFETCH(int, noop);
        CAccountInfo info;
        info.username = QStringLiteral("me");
        info.keepAlive = keepAlive;
        for (const QString &jid : roster)
            info.roster.append(entry(jid, jid.left(1)));
        info.OLR = queuedEdit(QStringLiteral("q@x.org"));
        QVERIFY(!info.OLR.isEmpty());

        Running r;
        r.session->setAccount(info);

        // Every entry is announced, the restored queue reported, and the
        // settings applied last.
        QStringList announced;
        for (const QString &jid : roster)
            announced << "new " + jid;
        const QStringList &lines = r.rec.lines;
        QCOMPARE(lines.mid(0, announced.size()), announced);
        QVERIFY(lines.contains("status -1 Requests pending."));
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({ "accountSettingsChanged", "sessionUpdate" }));
        QCOMPARE(lines.filter("new ").size(), announced.size());
        QCOMPARE(r.session->protocol.noopTime(), noop);
        QCOMPARE(r.session->protocol.getUpdate().pending, 1);
        QVERIFY(r.session->account.OLR.isEmpty());
        QCOMPARE(r.session->protocol.roster().count(), roster.size());
        QVERIFY(!r.session->protocol.isActive());
        QCOMPARE(r.rec.foreignSessions, 0);
    }

    void setAccountKeepsTypedPasswordMark()
    {
        CAccountInfo info;
        info.username = QStringLiteral("me");
        info.setSessionPassword(QStringLiteral("typed at logon"));
        Running r;
        r.session->setAccount(info);
        QCOMPARE(r.session->account.password, QStringLiteral("typed at logon"));
        // A copy written back into the profile must not store it.
        QVERIFY(r.session->account.hasSessionPassword());
    }

    void reloadEmptiesRosterAndOwner()
    {
        CAccountInfo info;
        info.roster.append(entry(QStringLiteral("a@x.org"), QStringLiteral("A")));
        Running r;
        r.session->setAccount(info);
        auto owner = std::make_unique<Owner>();
        r.session->setOwner(owner.get());
        r.rec.lines.clear();

        r.session->update(true);
        QCOMPARE(owner->emptied, 1);
        QCOMPARE(r.rec.lines, QStringList({ "remove a@x.org", "accountSettingsChanged", "sessionUpdate" }));
        QVERIFY(r.session->protocol.roster().isEmpty());

        // The model may go first.
        owner.reset();
        r.session->update(true);
        QVERIFY(!r.session->owner());
    }

    void incompleteProfileNeverConnects_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("host") << "host";
        QTest::newRow("user name") << "username";
        QTest::newRow("resource") << "resource";
    }
    void incompleteProfileNeverConnects()
    {
        QFETCH(QString, missing);
        FakeDesktop desktop;
        Running r;
        CAccountInfo info;
        info.username = missing == "username" ? QString() : QStringLiteral("me");
        info.host = missing == "host" ? QString() : QStringLiteral("127.0.0.1");
        info.port = closedLocalPort();
        info.resource = missing == "resource" ? QString() : QStringLiteral("Home");
        info.password = QStringLiteral("pw");
        r.session->setAccount(info);
        r.rec.lines.clear();

        for (int attempt = 0; attempt < 2; ++attempt)
            r.session->setStatus({ MSTATUS::Away, QStringLiteral("later") });
        QVERIFY(!r.session->protocol.isActive());
        QVERIFY(r.rec.lines.isEmpty());
        QCOMPARE(desktop.calls.size(), 2); // each time a presence is chosen
        const FakeDesktop::Call box = desktop.lastCall();
        QCOMPARE(box.icon, Dialogs::Icon::Information);
        QVERIFY(!box.parent);
        QCOMPARE(box.caption, makeCaption(QStringLiteral("Error")));
        QCOMPARE(
            box.text, QStringLiteral("Unable to login.  Ensure your profile information is filled out."));
        QCOMPARE(r.session->requestedStatus.status, MSTATUS::Away);
        QCOMPARE(r.session->requestedStatus.text, QStringLiteral("later"));
    }

    void logoutWhileDisconnectedChangesNothing()
    {
        Running r;
        r.session->logout(false);
        QVERIFY(!r.session->userDisconnected);
        QVERIFY(r.rec.lines.isEmpty());
    }

    void transportEventsRelayed()
    {
        configureTransports();
        std::array<ScriptedTransportSession *, NativeNetworkCount> made {};
        setTransportSessionFactory([&made](int network) {
            auto session = std::make_unique<ScriptedTransportSession>();
            made[network] = session.get();
            return session;
        });
        Running r;
        setTransportSessionFactory({});
        QSignalSpy states(r.session, &CSession::AgentStateChanged);
        // The network sessions come once the event loop has run.
        QVERIFY(!r.session->transports->FindAgent("msn"));
        QTRY_VERIFY_WITH_TIMEOUT(r.session->transports->FindAgent("msn"), 5000);
        QCOMPARE(states.count(), NativeNetworkCount);
        QCOMPARE(states.at(1), QVariantList({ "msn", 3 }));

        CMessage message;
        message.from = QStringLiteral("pal@hotmail.com");
        message.text = QStringLiteral("hello");
        emit made[NetworkMsn]->IncomingMessage(message);
        emit made[NetworkYahoo]->StatusUpdated("pal", "DND", "busy");
        emit made[NetworkIcq]->AuthRequested(CTransportContact(QStringLiteral("42")));
        QCOMPARE(r.rec.lines,
            QStringList({ "message pal\\40hotmail.com@msn hello", "available pal@yahoo 4 busy",
                "authRequest 42@icq", "changed 42@icq" }));
        QCOMPARE(r.rec.foreignSessions, 0);
    }

    // The end of the profile waits for every network signed on, not only
    // the Jabber account: the sign-off is over once the network's server has
    // closed after reading the session's sign-off.
    void signOffWaitsForTheNetworks()
    {
        configureTransports();
        ScriptedTransportSession *msn = nullptr;
        setTransportSessionFactory([&msn](int network) {
            auto session = std::make_unique<ScriptedTransportSession>();
            if (network == NetworkMsn)
                msn = session.get();
            return session;
        });
        Running r;
        setTransportSessionFactory({});
        QTRY_VERIFY_WITH_TIMEOUT(msn, 5000);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        msn->account.strHost = QStringLiteral("127.0.0.1");
        msn->account.nPort = server.serverPort();
        msn->setSignOffLimit(60000);
        msn->Connect();
        QTRY_VERIFY(msn->isOnline());
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);

        QSignalSpy signedOff(r.session, &CSession::signedOff);
        r.session->signOff();
        QVERIFY(r.session->isSigningOff());
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += peer->readAll();
                return received == ScriptedTransportSession::frame("bye");
            },
            5000));
        QCoreApplication::processEvents();
        QVERIFY(signedOff.isEmpty());
        peer->close();
        QVERIFY(signedOff.wait(5000));
        QCOMPARE(signedOff.size(), 1);
        QVERIFY(!r.session->isSigningOff());
        QVERIFY(!msn->isOnline());
    }

    void eachSessionCarriesItself()
    {
        CSessionManager manager;
        auto *first = new CSession(&manager);
        auto *second = new CSession(&manager);
        manager.addSession(first);
        manager.addSession(second);
        SessionRecorder ofSecond(manager, second);

        emit second->authGrant(Jid(QStringLiteral("x@y.org")));
        JabUpdate update;
        update.text = QStringLiteral("Connecting...");
        emit second->protocol.statusUpdate(&update);
        QCOMPARE(
            ofSecond.lines, QStringList({ "authGrant x@y.org", "status -1 Connecting...", "sessionUpdate" }));
        QCOMPARE(ofSecond.foreignSessions, 0);

        SessionRecorder ofFirst(manager, first);
        emit first->authRemove(Jid(QStringLiteral("x@y.org")));
        QCOMPARE(ofFirst.lines, QStringList({ "authRemove x@y.org" }));
        QCOMPARE(ofFirst.foreignSessions, 0);

        QPointer<CSession> gone = first;
        manager.clearSessions();
        QVERIFY(!gone);
        QVERIFY(manager.sessions().empty());
    }

private:
    void configureTransports()
    {
        Options::global() = Options();
        for (CTransportSettings &settings : Options::global().transports) {
            settings.strLogin = QStringLiteral("login");
            settings.strPassword = QStringLiteral("pw");
            settings.bAutoConnect = false;
        }
    }
};

QTEST_MAIN(TestCSession)
#include "tst_csession.moc"
