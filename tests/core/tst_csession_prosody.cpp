// The account session and its manager against the run's real Prosody, with
// a second account as a plain protocol peer: sign-on, the restored offline
// queue, presence changes, logging out, a server that dies and clearing the
// sessions.

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "core/CSession.h"
#include "core/CSessionManager.h"
#include "tests/core/SessionRecorder.h"
#include "tests/fakes/FakeDesktop.h"
#include "tests/jabber/ProtocolRecorder.h"

namespace
{

// Milliseconds, the upper bound of a single wait and not a pause: the QTRY macros go on as soon as
// their condition holds. A test with several waits can therefore take a multiple of it before it
// fails.
constexpr int ServerTimeout = 15000;

// user is declared before password because members are initialised in that order and the password
// is built from the finished user name.
struct Names {
    explicit Names(const QString &prefix)
        : user(ProsodyPeer::uniqueUser(prefix).toLower())
        , password(QStringLiteral("pw-") + user)
    {
    }
    QString bare(const ProsodyPeer &peer) const { return user + QLatin1Char('@') + peer.domain; }
    QString full(const ProsodyPeer &peer) const { return bare(peer) + QStringLiteral("/Home"); }

    QString user;
    QString password;
};

// The profile's account run as a session inside a manager.
struct Running {
    // The recorder is built in the initialiser list, before addSession() runs in the body, so it
    // already stands when the manager takes the session. The account is only filled in here;
    // nothing connects until signOn().
    Running(const ProsodyPeer &server, const Names &names)
        : session(new CSession(&manager))
        , rec(manager, session)
    {
        manager.addSession(session);
        account.username = names.user;
        account.password = names.password;
        account.host = server.domain;
        account.port = server.port;
        account.resource = QStringLiteral("Home");
        account.priority = 1;
    }
    // The account goes in first, since the status is what starts the login. Tests change the
    // account between the constructor and this call, as with a cleared password, an empty host or
    // a stored queue.
    void signOn(const JabStatus &status = {})
    {
        session->setAccount(account);
        session->setStatus(status);
    }

    CAccountInfo account;
    // Declared before the session and the recorder, which are both built from it; the recorder,
    // declared last, is also the first to go.
    CSessionManager manager;
    // The manager is its parent. After clearSessions() this pointer dangles, so a test that clears
    // has to watch the session through a QPointer.
    CSession *session;
    SessionRecorder rec;
};

// The second account: a plain protocol object.
struct Peer {
    explicit Peer(const Names &n)
        : names(n)
    {
    }
    // Server and user have to be set before login(). A second login of an account takes another
    // resource than Home, so that it has a full address of its own.
    void start(const ProsodyPeer &server, const QString &resource = QStringLiteral("Home"))
    {
        protocol.setServer(server.domain, server.port);
        protocol.setUser(names.user, names.password, resource);
        protocol.login(MSTATUS::Online, QString(), 1, false);
    }
    Names names;
    CProtocol protocol;
    ProtocolRecorder rec { protocol };
};

} // namespace

class TestCSessionProsody : public QObject
{
    Q_OBJECT
private:
    ProsodyPeer server;
    // One object serves the whole run, so a test that counts its calls relies on the tests before
    // it having left none behind.
    FakeDesktop desktop;

    // Two fresh accounts that see each other's presence from their first login.
    bool befriend(const Names &a, const Names &b)
    {
        // The chain stops at the first failure. The accounts come first, then one roster entry on
        // each side with the subscription "both", which spares the tests any request and approval
        // of presence.
        return server.registerUser(a.user, a.password) && server.registerUser(b.user, b.password)
            && server.writeRoster(a.user, { { b.bare(server), "B", "Friends" } }, "both")
            && server.writeRoster(b.user, { { a.bare(server), "A", "Friends" } }, "both");
    }

private slots:
    void initTestCase()
    {
        server = ProsodyPeer::fromState();
        QVERIFY2(server.isValid(), "the prosody fixture is not running");
        Endpoints::setOverride(Endpoints::Key::HomeDomain, server.domain);
    }

    void signOnReportsThroughTheManager()
    {
        const Names me("sign");
        QVERIFY(server.registerUser(me.user, me.password));
        Running r(server, me);
        r.signOn();
        QTRY_VERIFY_WITH_TIMEOUT(r.rec.has("available " + me.full(server) + " 1 "), ServerTimeout);
        QVERIFY(r.session->protocol.isLoggedIn());
        QCOMPARE(r.rec.foreignSessions, 0);
        QVERIFY(r.rec.has("connected"));
        // The steps of the login, each followed by its sessionUpdate.
        const QStringList steps = r.rec.withPrefix("status ");
        // The blank after the number belongs to the prefix: without it "status 6" would also match
        // a line such as "status 60".
        for (const char *step : { "status 0 ", "status 3 ", "status 6 " })
            QVERIFY2(r.rec.indexOfPrefix(step) >= 0, step);
        // Each search starts one line after the last hit. value() gives an empty string past the
        // end, so a status on the very last line fails the comparison instead of reading out of
        // range.
        for (int i = r.rec.indexOfPrefix("status "); i >= 0; i = r.rec.indexOfPrefix("status ", i + 1))
            QCOMPARE(r.rec.lines.value(i + 1), QStringLiteral("sessionUpdate"));
        QVERIFY(!r.session->userDisconnected);
        QVERIFY(desktop.takeCalls().isEmpty());
    }

    void emptyPasswordStillTries()
    {
        const Names me("nopw");
        QVERIFY(server.registerUser(me.user, me.password));
        Running r(server, me);
        r.account.password.clear();
        r.signOn();
        // Checked before the event loop runs again: the attempt has to be under way when signOn()
        // returns.
        QVERIFY(r.session->protocol.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(r.rec.indexOfPrefix("error ") >= 0, ServerTimeout);
        // The refusal comes from the server, so the connection was up first. Exactly one error
        // line may follow.
        QVERIFY(r.rec.has("connected"));
        QCOMPARE(r.rec.withPrefix("error "), QStringList { "error 1" });
        QVERIFY(desktop.takeCalls().isEmpty());
    }

    void emptyHostNeverConnects()
    {
        // No account is registered, as the server is never reached. The single desktop call is the
        // only sign of the refusal, and the first login step, status 0, must be absent.
        const Names me("nohost");
        Running r(server, me);
        r.account.host.clear();
        r.signOn();
        QCOMPARE(desktop.takeCalls().size(), 1);
        QVERIFY(!r.session->protocol.isActive());
        QVERIFY(r.rec.indexOfPrefix("status 0") < 0);
    }

    void offlineQueueReplayedAfterLogin()
    {
        const Names me("queue");
        QVERIFY(server.registerUser(me.user, me.password));
        const QString contact = QStringLiteral("queued-contact@") + server.domain;
        {
            // This protocol never logs in, so the contact change stays in its queue. queueString()
            // turns the queue into the text that the account carries into the next sign-on.
            CProtocol offline;
            offline.updateContact(contact, QStringLiteral("Queued"), QStringLiteral("Friends"));
            Running r(server, me);
            r.account.OLR = offline.queueString();
            r.signOn();
            // Read before the event loop turns: the stored change is restored as pending at
            // sign-on, and it falls to 0 only once the login has let it be sent.
            QCOMPARE(r.session->protocol.getUpdate().pending, 1);
            QTRY_VERIFY_WITH_TIMEOUT(r.session->protocol.isLoggedIn(), ServerTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(r.session->protocol.getUpdate().pending, 0, ServerTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(r.session->protocol.findContact(contact), ServerTimeout);
        }
        // A second login of the account finds the contact in the server's roster.
        Peer again(me);
        again.start(server, QStringLiteral("Other"));
        QTRY_VERIFY_WITH_TIMEOUT(again.protocol.isLoggedIn(), ServerTimeout);
        // Looked up without a wait, so the roster has to be in place by the time isLoggedIn()
        // holds.
        CJabRosterEntry *stored = again.protocol.findContact(contact);
        QVERIFY(stored);
        QCOMPARE(stored->name, QStringLiteral("Queued"));
        QCOMPARE(stored->groups, QStringList { "Friends" });
    }

    void presenceReachesPeerAndLogoutIsQuiet()
    {
        const Names me("pres"), other("pal");
        QVERIFY(befriend(me, other));
        Running r(server, me);
        Peer pal(other);
        r.signOn();
        pal.start(server);
        QTRY_VERIFY_WITH_TIMEOUT(pal.rec.has("available " + me.full(server) + " 1"), ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(r.rec.has("available " + other.full(server) + " 1 "), ServerTimeout);

        r.session->setStatus({ MSTATUS::Away, QStringLiteral("lunch") });
        QCOMPARE(r.session->requestedStatus.status, MSTATUS::Away);
        // The number follows the status, 1 for online and 2 for away; the account's priority stays
        // 1 throughout.
        QTRY_VERIFY_WITH_TIMEOUT(pal.rec.has("available " + me.full(server) + " 2"), ServerTimeout);
        const CJabRosterEntry *seen = pal.protocol.findContact(me.bare(server));
        QVERIFY(seen && seen->firstResource());
        QCOMPARE(seen->firstResource()->statusText, QStringLiteral("lunch"));

        // logout() writes its lines before it returns, so those from this index on are its own.
        const int before = int(r.rec.lines.size());
        r.session->logout(false);
        QVERIFY(r.session->userDisconnected);
        const QStringList after = r.rec.lines.mid(before);
        const QStringList gone = after.filter(QRegularExpression("^unavailable "));
        QVERIFY(gone.contains("unavailable " + other.full(server) + " quiet"));
        // Filtering the unavailable lines once more by " quiet" must lose none: with two lines
        // gone, both have to carry the word.
        QCOMPARE(gone.filter(" quiet").size(), gone.size());
        QVERIFY(!r.rec.has("disconnected"));
        QTRY_VERIFY_WITH_TIMEOUT(pal.rec.has("unavailable " + me.full(server)), ServerTimeout);
        // Asked again after the wait, during which the event loop ran, so a late report would show
        // as well.
        QVERIFY(!r.rec.has("disconnected"));
    }

    void lostServerDisconnectsBeforeCleanUp()
    {
        QTemporaryDir state;
        QVERIFY(state.isValid());
        // A server of its own, since killing the shared one would take it from the other tests.
        const ProsodyPeer own = ProsodyPeer::startOwn(state.path());
        // Stopped by its PID however the test ends.
        const auto stop = qScopeGuard([&state] { ProsodyPeer::stopOwn(state.path()); });
        QVERIFY2(own.isValid(), "could not start a server of the test's own");
        const Names me("killed");
        const bool made = own.registerUser(me.user, me.password);
        Running r(own, me);
        r.signOn();
        bool online = made;
        if (online) {
            QTRY_VERIFY_WITH_TIMEOUT(r.session->protocol.isLoggedIn(), ServerTimeout);
            online = r.session->protocol.isLoggedIn();
        }
        // SIGKILL leaves the server no chance to end its streams, so the session sees a lost
        // connection and not an orderly goodbye.
        if (online)
            ::kill(pid_t(own.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(r.rec.has("disconnected"), ServerTimeout);
        QVERIFY(online);

        const int lost = r.rec.indexOf("disconnected");
        const int firstGone = r.rec.indexOfPrefix("unavailable ");
        // This also fails when no contact went unavailable, as the index is then -1 and lost is at
        // least 0.
        QVERIFY(firstGone > lost);
        QCOMPARE(r.rec.lines.at(r.rec.indexOfPrefix("unavailable " + me.full(own))),
            "unavailable " + me.full(own) + " quiet");
        // The flag is set after a lost server too, not only after logout().
        QVERIFY(r.session->userDisconnected);
        QVERIFY(!r.session->protocol.isActive());
    }

    void clearedSessionsReportNothing()
    {
        const Names me("clear"), other("watch");
        QVERIFY(befriend(me, other));
        Running r(server, me);
        Peer pal(other);
        pal.start(server);
        QTRY_VERIFY_WITH_TIMEOUT(pal.protocol.isLoggedIn(), ServerTimeout);
        r.signOn();
        QTRY_VERIFY_WITH_TIMEOUT(r.rec.has("available " + other.full(server) + " 1 "), ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(pal.rec.has("available " + me.full(server) + " 1"), ServerTimeout);

        const QStringList before = r.rec.lines;
        // A QPointer turns null when its object is destroyed, so the check after clearSessions()
        // proves the session is deleted at once and not on a later turn of the loop.
        QPointer<CSession> session = r.session;
        r.manager.clearSessions();
        QVERIFY(!session);
        // The server tells the peer once the session's stream is gone.
        QTRY_VERIFY_WITH_TIMEOUT(pal.rec.has("unavailable " + me.full(server)), ServerTimeout);
        // Compared only after the wait for the peer, which gives a late report from the deleted
        // session time to show up.
        QCOMPARE(r.rec.lines, before);
    }
};

QTEST_MAIN(TestCSessionProsody)
#include "tst_csession_prosody.moc"
