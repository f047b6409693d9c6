// The protocol object against the run's real Prosody, with two accounts
// talking to each other: registration, both login forms, refusals, roster
// edits, subscriptions, presences, every message kind, offline delivery,
// version and time replies, a proxy, a server that dies and a closed port.

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "Common/CAppConfig.h"
#include "Common/base/SystemFacts.h"
#include "Common/config/Endpoints.h"
#include "ProsodyPeer.h"
#include "jabber/CProtocol.h"
#include "jabber/ErrorSentences.h"
#include "jabber/StanzaHelpers.h"
#include "jabber/tasks/CJTaskSendFile.h"
#include "jabber/tasks/CJTaskVCard.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeSocksProxy.h"
#include "tests/jabber/ProtocolRecorder.h"

namespace
{

// Drives the protocol object against a live Prosody server and judges it by what its recorder has
// collected. Most tests register one or two accounts through the fixture, start their logins and
// wait in loggedIn(), which also asks the server a question so that the initial presence has been
// handled before the test goes on. The peer is filled once in initTestCase() and shared by the
// tests, as is the home domain override set there. Waits for protocol events end after
// ServerTimeout milliseconds, so a missing answer fails a test instead of hanging it.
constexpr int ServerTimeout = 15000;

// One account of the test: its protocol object and what it reported.
struct Account {
    // The name is lowercased because the tests compare addresses as plain strings, while Jabber
    // servers fold the case of the part before the @. The password is derived from the finished
    // name, so a user "login7" gets "pw-login7".
    explicit Account(const QString &prefix)
        : user(ProsodyPeer::uniqueUser(prefix).toLower())
        , password(QStringLiteral("pw-") + user)
    {
    }

    QString bare(const ProsodyPeer &peer) const { return user + QLatin1Char('@') + peer.domain; }
    // The resource must stay the same as the one start() logs in with, since recorder entries and
    // replies are compared with this full address.
    QString full(const ProsodyPeer &peer) const { return bare(peer) + QStringLiteral("/Home"); }

    // Begins a login and returns at once; callers wait with loggedIn() or on the recorder. An
    // empty pw stands for the account's own password, so an empty password cannot be tried through
    // this helper.
    void start(const ProsodyPeer &peer, bool plain = false, const QString &pw = QString())
    {
        protocol.setServer(peer.domain, peer.port);
        protocol.setUser(user, pw.isEmpty() ? password : pw, QStringLiteral("Home"));
        // The 1 is the priority of the initial presence. It is not the number at the end of the
        // recorder's "available" lines, which is the status.
        protocol.login(MSTATUS::Online, QString(), 1, plain);
    }

    // The order of the members matters. The password is built from the user, and the recorder is
    // built on the protocol object; being declared last, the recorder is also destroyed first.
    QString user;
    QString password;
    CProtocol protocol;
    ProtocolRecorder rec { protocol };
};

// Asks an entity one iq question and keeps the answer.
class QueryTask : public CJTask
{
    Q_OBJECT
public:
    // The address is kept beyond go() because take() needs it to tell the reply from other
    // stanzas. The element name can be set because not all questions use "query": a ping asks with
    // a "ping" element.
    QueryTask(CJTask *parent, const QString &to, const QString &xmlns,
        const QString &element = QStringLiteral("query"))
        : CJTask(parent)
        , m_to(to)
        , m_xmlns(xmlns)
        , m_element(element)
    {
    }
    void go() override
    {
        // The task's own id goes into the stanza, so that the answer, which repeats the id, can be
        // matched to this question.
        QDomElement iq = newIqElement(doc(), QStringLiteral("get"), m_to, id());
        QDomElement query = doc().createElement(m_element);
        query.setAttribute(QStringLiteral("xmlns"), m_xmlns);
        iq.appendChild(query);
        send(iq);
    }
    bool take(const QDomElement &stanza) override
    {
        // Returning false leaves the stanza unclaimed, and the task goes on waiting for its own
        // reply.
        if (!isReply(stanza, m_to))
            return false;
        // The answer is stored before finish(), because finish() announces the end and whoever
        // waits for that reads the answer next. The deep clone keeps it independent of the
        // received element.
        answer = stanza.cloneNode(true).toElement();
        // An error reply ends the task as well, as a failure. Its stanza has been kept, so a test
        // can still read the error's condition from it.
        finish(stanza.attribute(QStringLiteral("type")) == QLatin1String("result"));
        return true;
    }
    // Looks for a direct child of the reply's query element, such as "name" in a version reply or
    // "utc" in a time reply.
    QString field(const QString &name) const
    {
        return elementContent(firstChildNamed(iqQueryElement(answer), name));
    }

    // Public because some tests need more than field() gives: the sender of the reply, or its
    // error child.
    QDomElement answer;

private:
    QString m_to;
    QString m_xmlns;
    QString m_element;
};

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its "_data" slot for the rows. The
// helpers stand in the plain private section so that they are not run as tests themselves.
class TestProtocolProsody : public QObject
{
    Q_OBJECT
private:
    // Assigned in initTestCase(), which Qt Test calls before the first test, and only read
    // afterwards.
    ProsodyPeer peer;

    // Waits until the login has either succeeded or reported an error, so a refused login fails
    // quickly instead of using up the whole timeout. An error already in the recorder ends the
    // wait at once, so an account that is used again needs an empty error list first.
    bool loggedIn(Account &a)
    {
        const bool settled = QTest::qWaitFor(
            [&] { return a.protocol.isLoggedIn() || !a.rec.errors.isEmpty(); }, ServerTimeout);
        if (!settled)
            qWarning() << "login timed out";
        else if (!a.rec.errors.isEmpty())
            qWarning() << "login failed:" << a.rec.errors.last().kind << a.rec.errors.last().text;
        // The round trip is tried only on a session that is logged in. Without it a test could go
        // on before the server has seen the initial presence, and a message sent to that account
        // might then be treated as one for an absent user.
        return a.protocol.isLoggedIn() && roundTrip(a);
    }
    // The server handles one session's stanzas in order: once it has
    // answered a question, everything sent before it has been handled (the
    // initial presence, a message to be stored).
    bool roundTrip(Account &a)
    {
        // The success of the question is not looked at. An error reply would prove the same thing,
        // that the server has worked through what was sent earlier.
        auto *ping = new QueryTask(a.protocol.containerTask(), peer.domain, "jabber:iq:version");
        // The spy has to be in place before go(), or a finish reported early would be missed and
        // the wait would run into its timeout.
        QSignalSpy answered(ping, &CJTask::finished);
        ping->go();
        return answered.wait(ServerTimeout);
    }
    bool registered(Account &a) { return peer.registerUser(a.user, a.password); }
    // Both accounts exist before either one starts. As start() does not wait, the two logins run
    // side by side, and the two loggedIn() calls then confirm them one after the other.
    bool bothOnline(Account &a, Account &b)
    {
        if (!registered(a) || !registered(b))
            return false;
        a.start(peer);
        b.start(peer);
        return loggedIn(a) && loggedIn(b);
    }

private slots:
    void initTestCase()
    {
        peer = ProsodyPeer::fromState();
        // A failure here makes Qt Test skip the test functions, so a missing server gives this one
        // message and not a timeout per test.
        QVERIFY2(peer.isValid(), "the prosody fixture is not running");
        // Own addresses are at the home domain, which is the server's here.
        Endpoints::setOverride(Endpoints::Key::HomeDomain, peer.domain);
    }
    // The override is static state of Endpoints and not part of this object, so it has to be taken
    // back explicitly.
    void cleanupTestCase() { Endpoints::clearOverrides(); }

    void registerAccount()
    {
        Account a("reg");
        // The signal carries two arguments that are checked below: whether the registration
        // succeeded, and the reason if it did not.
        QSignalSpy finished(&a.protocol, &CProtocol::accRegisterFinished);
        a.protocol.setServer(peer.domain, peer.port);
        a.protocol.setUser(a.user, a.password, QString());
        a.protocol.registerAccount();
        QVERIFY(finished.wait(ServerTimeout));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // The registration's connection is ended first, because the same protocol object makes the
        // login connection next.
        a.protocol.close(false);

        // The new account logs in.
        a.start(peer);
        QVERIFY(loggedIn(a));
        a.protocol.close(false);

        // The name is taken now.
        Account again("reg");
        // The constructor made a fresh unique name, which would register without trouble. It is
        // replaced by the name that is already taken.
        again.user = a.user;
        QSignalSpy refused(&again.protocol, &CProtocol::accRegisterFinished);
        again.protocol.setServer(peer.domain, peer.port);
        // The password differs from that of the first registration, so the refusal cannot depend
        // on the two being equal.
        again.protocol.setUser(again.user, QStringLiteral("other"), QString());
        again.protocol.registerAccount();
        QVERIFY(refused.wait(ServerTimeout));
        QCOMPARE(refused.at(0).at(0).toBool(), false);
        QVERIFY(!refused.at(0).at(1).toString().isEmpty());
    }

    // These rows also serve wrongPassword() and largeStanzas(), so a row added here runs in all
    // three tests.
    void login_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("digest") << false;
        QTest::newRow("plain password") << true;
    }
    void login()
    {
        QFETCH(bool, plain);
        Account a("login");
        QVERIFY(registered(a));
        a.start(peer, plain);
        QVERIFY(loggedIn(a));
        QVERIFY(!a.rec.steps().isEmpty());
        // The first and the last step are fixed. For the steps 3 and 2 in between the test asks
        // just that they occurred, not in which order.
        QCOMPARE(a.rec.steps().first(), 0);
        QVERIFY(a.rec.steps().contains(3));
        QVERIFY(a.rec.steps().contains(2));
        QCOMPARE(a.rec.lastStep(), int(JabUpdate::ConnectedStep));
        QCOMPARE(a.rec.updates.last().text, QStringLiteral("Connected."));
        // The client's own presence is recorded as well. The number at the end is the status, 1
        // for Online; elsewhere in these tests Away gives 2 and DoNotDisturb gives 4.
        QVERIFY(a.rec.has(QStringLiteral("available %1 1").arg(a.full(peer))));
        a.protocol.close(false);
        // Read directly after close() without running the event loop, so the status text has to
        // change inside that call.
        QCOMPARE(a.protocol.getUpdate().text, QStringLiteral("Not connected."));
    }

    void wrongPassword_data() { login_data(); }
    void wrongPassword()
    {
        QFETCH(bool, plain);
        Account a("wrong");
        QVERIFY(registered(a));
        // The account does exist with its proper password, so the refusal comes from the password
        // and not from an unknown name.
        a.start(peer, plain, QStringLiteral("not-the-password"));
        QTRY_VERIFY_WITH_TIMEOUT(!a.rec.errors.isEmpty(), ServerTimeout);
        QCOMPARE(a.rec.errors.at(0).kind, int(JabError::LoginRefused));
        QVERIFY2(!a.rec.errors.at(0).text.isEmpty(), "the refusal carries its reason");
        // A refused login ends without a "disconnected" event, unlike a lost connection in
        // serverKilled() or a failed one in closedPort(), where the event is expected.
        QVERIFY(!a.rec.has("disconnected"));
        QVERIFY(!a.protocol.isActive());
        QVERIFY(!a.rec.updates.isEmpty());
        QCOMPARE(a.rec.updates.last().text, QStringLiteral("Not connected."));
    }

    // With the server's roster (no local copy), every edit comes back as the
    // server's push.
    void rosterEdits()
    {
        Account a("roster");
        // Registered but not logged in: the roster edits need an existing address, not somebody
        // online. As nobody asks for a subscription, it stays "none".
        Account b("rostee");
        QVERIFY(registered(a));
        QVERIFY(registered(b));
        a.start(peer);
        QVERIFY(loggedIn(a));
        const QString bob = b.bare(peer);

        a.protocol.updateContact(bob, "Bee", "Friends");
        // The contact does not exist locally until the push has arrived, so this wait must come
        // before findContact() is dereferenced below.
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("new " + bob), ServerTimeout);
        QCOMPARE(a.protocol.findContact(bob)->name, QStringLiteral("Bee"));
        QCOMPARE(a.protocol.findContact(bob)->groups, QStringList { "Friends" });
        QCOMPARE(a.protocol.findContact(bob)->subscription, QStringLiteral("none"));

        a.protocol.updateContact(bob, "Bea", "Friends");
        // The contact is looked up again on each poll, so no pointer is held while pushes are
        // being processed.
        QTRY_COMPARE_WITH_TIMEOUT(a.protocol.findContact(bob)->name, QStringLiteral("Bea"), ServerTimeout);
        // An update carries the whole item. The name is given again although just the group
        // changes, and "Work" takes the place of "Friends" instead of being added to it.
        a.protocol.updateContact(bob, "Bea", "Work");
        QTRY_COMPARE_WITH_TIMEOUT(a.protocol.findContact(bob)->groups, QStringList { "Work" }, ServerTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(a.protocol.getUpdate().text, QStringLiteral("Connected."), ServerTimeout);

        // The server kept it: a fresh login brings the same item.
        a.protocol.close(false);
        // With the old events gone, the "new" entry checked below can only come from the second
        // login's roster.
        a.rec.clear();
        a.start(peer);
        QVERIFY(loggedIn(a));
        QVERIFY(a.rec.has("new " + bob));
        QCOMPARE(a.protocol.findContact(bob)->name, QStringLiteral("Bea"));
        QCOMPARE(a.protocol.findContact(bob)->groups, QStringList { "Work" });

        a.protocol.removeContact(bob);
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("remove " + bob), ServerTimeout);
        QVERIFY(!a.protocol.findContact(bob));
    }

    // Only the account edits its roster: what another client of it changes
    // comes as the server's push and is applied; a roster push that client
    // writes itself arrives from its full address and is refused.
    void rosterPushesOnlyFromTheAccount()
    {
        Account a("pushes");
        QVERIFY(registered(a));
        a.start(peer);
        QVERIFY(loggedIn(a));
        // A bare protocol object is used because Account ties itself to the resource "Home". A
        // second session of the same user needs a resource of its own to stay online beside the
        // first.
        CProtocol other;
        ProtocolRecorder otherRec(other);
        other.setServer(peer.domain, peer.port);
        other.setUser(a.user, a.password, QStringLiteral("Other"));
        other.login(MSTATUS::Online, QString(), 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(other.isLoggedIn(), ServerTimeout);

        const QString carol = QStringLiteral("carol@") + peer.domain;
        other.updateContact(carol, "Carol", QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("new " + carol), ServerTimeout);

        // The chat message after the iq is a marker. The server handles one session's stanzas in
        // order, so once the message has arrived the roster stanza before it has been delivered
        // too, and its lack of effect can be checked without a blind delay.
        other.writeXml(QStringLiteral("<iq type='set' id='forged' to='%1'><query xmlns='jabber:iq:roster'>"
                                      "<item jid='mallory@evil.example' subscription='both'/>"
                                      "<item jid='%2' subscription='remove'/></query></iq>"
                                      "<message to='%1' type='chat'><body>after</body></message>")
                           .arg(a.full(peer), carol));
        QTRY_VERIFY_WITH_TIMEOUT(!a.rec.messages.isEmpty(), ServerTimeout);
        // Shows the address that the other session's stanzas carry: the account's name with the
        // resource "Other", where the server's own pushes do not come from a full address.
        QCOMPARE(a.rec.messages.first().from.full(), a.bare(peer) + QStringLiteral("/Other"));
        // The stanza tried both kinds of change, so both are checked: the added item must be
        // missing, and the contact it wanted removed must still be there.
        QVERIFY(!a.protocol.findContact("mallory@evil.example"));
        QVERIFY(a.protocol.findContact(carol));
        QVERIFY(a.rec.errors.isEmpty());
        other.close(false);
    }

    // A change made while offline waits in the queue and reaches the server
    // after the next login's roster.
    void editWhileOffline()
    {
        Account a("offedit");
        QVERIFY(registered(a));
        // Set before the edit, because it makes updateContact() show the contact immediately.
        // Without a local roster a contact appears when the server's push arrives.
        a.protocol.setLocalRoster(true);
        const QString carol = QStringLiteral("carol-offline@") + peer.domain;
        a.protocol.updateContact(carol, "Carol", "Later");
        QCOMPARE(a.protocol.getUpdate().pending, 1);
        QVERIFY(a.protocol.findContact(carol)); // local roster: at once
        a.start(peer);
        QVERIFY(loggedIn(a));
        // The server's roster did not hold it, so the login's sweep removed
        // it; the queued edit then brings it back through the server.
        QTRY_COMPARE_WITH_TIMEOUT(a.protocol.getUpdate().pending, 0, ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(a.protocol.findContact(carol), ServerTimeout);
        QCOMPARE(a.protocol.findContact(carol)->groups, QStringList { "Later" });
        // The contact was held locally, swept by the login and added again by the push. One entry
        // shows that it came back without a duplicate.
        QCOMPARE(a.protocol.roster().count(), 1);
    }

    // A contact removed while offline is removed on the server after the
    // next login's roster, which still held it, and stays gone.
    void removeWhileOffline()
    {
        Account a("offrem");
        QVERIFY(registered(a));
        const QString dave = QStringLiteral("dave-offline@") + peer.domain;
        a.start(peer);
        QVERIFY(loggedIn(a));
        a.protocol.updateContact(dave, "Dave", "Friends");
        QTRY_VERIFY_WITH_TIMEOUT(a.protocol.findContact(dave), ServerTimeout);
        a.protocol.close(true);

        a.protocol.removeContact(dave);
        // With no session the removal cannot be sent, so it is counted as one pending request.
        QCOMPARE(a.protocol.getUpdate().pending, 1);
        a.rec.clear();
        a.start(peer);
        QVERIFY(loggedIn(a));
        // The pending count falls to 0 when the queued removal has been dealt with; the contact's
        // disappearance is waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(a.protocol.getUpdate().pending, 0, ServerTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!a.protocol.findContact(dave), ServerTimeout);

        a.protocol.close(false);
        a.rec.clear();
        a.start(peer);
        QVERIFY(loggedIn(a));
        // The third login is the real proof, since its roster comes fresh from the server. Dave
        // was the account's one contact, so the roster must now be empty.
        QVERIFY(!a.rec.has("new " + dave));
        QVERIFY(a.protocol.roster().isEmpty());
    }

    void subscriptionsAndPresence()
    {
        Account a("suba");
        Account b("subb");
        QVERIFY(bothOnline(a, b));

        a.protocol.subscribe(Jid(b.bare(peer)));
        QTRY_VERIFY_WITH_TIMEOUT(b.rec.has("authRequest " + a.bare(peer)), ServerTimeout);
        // The request makes the server push an item for b to a's roster. The contact must exist
        // before the next line dereferences it to read the pending request.
        QTRY_VERIFY_WITH_TIMEOUT(a.protocol.findContact(b.bare(peer)), ServerTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(a.protocol.findContact(b.bare(peer))->askPending, 1, ServerTimeout);

        b.protocol.authorize(Jid(a.bare(peer)));
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("authGrant " + b.bare(peer)), ServerTimeout);
        // "to" means that a receives b's presence but not the other way round, because b granted
        // the request without asking for one of its own.
        QTRY_COMPARE_WITH_TIMEOUT(
            a.protocol.findContact(b.bare(peer))->subscription, QStringLiteral("to"), ServerTimeout);
        // Granted: b's presence reaches a.
        QTRY_VERIFY_WITH_TIMEOUT(
            a.rec.has(QStringLiteral("available %1 1").arg(b.full(peer))), ServerTimeout);

        b.protocol.setPresence(MSTATUS::Away, "Lunch", 5);
        // The 2 is the status Away and not the priority 5, which is checked on the resource below.
        QTRY_VERIFY_WITH_TIMEOUT(
            a.rec.has(QStringLiteral("available %1 2").arg(b.full(peer))), ServerTimeout);
        // The resource is looked up by the name that start() logs in with. The pointer is used
        // immediately, before the event loop can run and change the contact's resources.
        const CJabResource *r = a.protocol.findContact(b.bare(peer))->resources.find("Home");
        QCOMPARE(r->statusText, QStringLiteral("Lunch"));
        QCOMPARE(r->priority, 5);
        QVERIFY(b.rec.has(QStringLiteral("available %1 2").arg(b.full(peer))));

        // An empty text and a negative priority must be carried too; the -1 has to arrive with its
        // sign.
        b.protocol.setPresence(MSTATUS::DoNotDisturb, QString(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(
            a.rec.has(QStringLiteral("available %1 4").arg(b.full(peer))), ServerTimeout);
        QCOMPARE(a.protocol.findContact(b.bare(peer))->resources.find("Home")->priority, -1);

        // b leaves: a sees the resource go.
        b.protocol.close(false);
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("unavailable " + b.full(peer)), ServerTimeout);
        // The contact itself stays in the roster with its subscription. Just its resource has
        // gone, so it no longer counts as available.
        QVERIFY(!a.protocol.findContact(b.bare(peer))->isAvailable());

        // a withdraws: the contact is gone from its roster.
        a.protocol.unsubscribe(Jid(b.bare(peer)));
        QTRY_VERIFY_WITH_TIMEOUT(!a.protocol.findContact(b.bare(peer)), ServerTimeout);
    }

    // A nickColor of 0 stands for none, as no colour element is written for it. The event row puts
    // "2" into the url field, which shows that the field is carried as text and need not be a
    // link.
    void messages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("nickColor");
        QTest::newRow("chat") << int(CJabMessage::Chat) << ""
                              << "http://example.org/x?a=1&b=2" << 16711680;
        QTest::newRow("headline") << int(CJabMessage::Headline) << "News"
                                  << "http://example.org/news" << 0;
        QTest::newRow("event") << int(CJabMessage::Event) << "chatstatus"
                               << "2" << 0;
        QTest::newRow("avatar") << int(CJabMessage::Avatar) << ""
                                << "" << 255;
    }
    void messages()
    {
        QFETCH(int, type);
        QFETCH(QString, subject);
        QFETCH(QString, url);
        QFETCH(int, nickColor);
        Account a("msga");
        Account b("msgb");
        QVERIFY(bothOnline(a, b));

        // Each account sends once and receives once, so both recorders end up with exactly one
        // message and the comparison with 1 holds in both rounds.
        for (Account *from : { &a, &b }) {
            Account *to = from == &a ? &b : &a;
            CJabMessage m;
            m.to = Jid(to->bare(peer));
            m.type = type;
            m.subject = subject;
            // The body mixes characters that XML has to escape with UTF-8 text beyond ASCII, so a
            // mistake in escaping or encoding shows up as a different body.
            m.body = QString::fromUtf8("Hello <&> \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 from ")
                + from->user;
            m.url = url;
            // A description is written only together with a link. Setting one without a url would
            // make the comparison of urlDesc below fail.
            m.urlDesc = url.isEmpty() ? QString() : QStringLiteral("A link");
            m.nickColor = nickColor;
            from->protocol.sendMessage(m);
            QTRY_COMPARE_WITH_TIMEOUT(to->rec.messages.size(), 1, ServerTimeout);
            const CJabMessage got = to->rec.messages.at(0);
            QCOMPARE(got.type, type);
            // The message arrives from the sender's full address, so only the part without the
            // resource is compared.
            QCOMPARE(got.from.bare(), from->bare(peer));
            QCOMPARE(got.body, m.body);
            QCOMPARE(got.subject, subject);
            QCOMPARE(got.url, url);
            QCOMPARE(got.urlDesc, m.urlDesc);
            QCOMPARE(got.nickColor, nickColor);
            QVERIFY(!got.delayed);
        }
    }

    void fileOffers()
    {
        Account a("filea");
        Account b("fileb");
        QVERIFY(bothOnline(a, b));
        for (Account *from : { &a, &b }) {
            Account *to = from == &a ? &b : &a;
            SendFileQuery offer;
            // The offer goes to one resource and not to the account, so the full address is needed
            // here.
            offer.to = to->full(peer);
            offer.url = QStringLiteral("http://127.0.0.1:8080/%1/report.pdf").arg(from->user);
            offer.file = QStringLiteral("report.pdf");
            offer.description = QStringLiteral("The report");
            (new CJTaskSendFile(from->protocol.containerTask(), offer))->go();
            QTRY_COMPARE_WITH_TIMEOUT(to->rec.files.size(), 1, ServerTimeout);
            QCOMPARE(to->rec.files.at(0).url, offer.url);
            QCOMPARE(to->rec.files.at(0).description, offer.description);
            QCOMPARE(Jid(to->rec.files.at(0).from).bare(), from->bare(peer));
            // The offer's text stays a message of the conversation.
            QTRY_COMPARE_WITH_TIMEOUT(to->rec.messages.size(), 1, ServerTimeout);
            // One stanza yields two events for the receiver, a file offer and an ordinary message.
            // The body starts with the file's name on a line of its own, and the url follows.
            QVERIFY(to->rec.messages.at(0).body.startsWith(QLatin1String("File offer: report.pdf\n")));
        }
    }

    void offlineMessage()
    {
        Account a("offa");
        Account b("offb");
        QVERIFY(registered(a));
        QVERIFY(registered(b));
        a.start(peer);
        QVERIFY(loggedIn(a));
        CJabMessage m;
        m.to = Jid(b.bare(peer));
        m.type = CJabMessage::Chat;
        m.body = QStringLiteral("While you were out");
        // Taken just before sending, as the reference for the time that the server puts on the
        // stored message.
        const QDateTime sent = QDateTime::currentDateTime();
        a.protocol.sendMessage(m);
        // Without this wait b could log in before the server has handled the message. It would
        // then be delivered live, with no delay stamp, and the checks below would fail.
        QVERIFY(roundTrip(a)); // stored now
        b.start(peer);
        QVERIFY(loggedIn(b));
        QTRY_COMPARE_WITH_TIMEOUT(b.rec.messages.size(), 1, ServerTimeout);
        const CJabMessage got = b.rec.messages.at(0);
        QCOMPARE(got.body, m.body);
        QVERIFY(got.delayed);
        // Converting the stamp to local time must not change its clock time, so it has to be held
        // in local time already. In a zone one hour from UTC, a stamp left in UTC would differ by
        // that hour.
        QCOMPARE(got.stamp.time(), got.stamp.toLocalTime().time());
        // Two seconds of slack cover stamps cut to whole seconds and the time the server takes to
        // store the message.
        QVERIFY2(qAbs(got.stamp.secsTo(sent)) <= 2, qPrintable(got.stamp.toString(Qt::ISODate)));
    }

    void versionAndTime()
    {
        Account a("infoa");
        Account b("infob");
        QVERIFY(bothOnline(a, b));

        // Addressed to b's full address, so the question reaches b's client. An iq to the bare
        // address would be handled by the server on behalf of the account.
        auto *version = new QueryTask(a.protocol.containerTask(), b.full(peer), "jabber:iq:version");
        QSignalSpy versionDone(version, &CJTask::finished);
        version->go();
        QVERIFY(versionDone.wait(ServerTimeout));
        QVERIFY(version->success());
        QCOMPARE(version->field("name"), CAppConfig::shortProductName());
        // Both clients run in this process, so the test can work out the expected name, system and
        // time zone itself.
        QCOMPARE(version->field("os"), osName());

        auto *time = new QueryTask(a.protocol.containerTask(), b.full(peer), "jabber:iq:time");
        QSignalSpy timeDone(time, &CJTask::finished);
        time->go();
        QVERIFY(timeDone.wait(ServerTimeout));
        QVERIFY(time->success());
        QDateTime utc;
        QVERIFY(stampToDateTime(time->field("utc"), utc));
        QVERIFY(qAbs(utc.secsTo(QDateTime::currentDateTimeUtc())) <= 5);
        QCOMPARE(time->field("tz"), timeZoneName());
        QVERIFY(time->field("display").endsWith(timeZoneName()));
    }

    // Another entity's questions: those the client knows are answered,
    // any other gets an error, so the asker never waits.
    void questionsAnswered_data()
    {
        QTest::addColumn<QString>("xmlns");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("answer"); // a child of the result, or the error's condition
        QTest::addColumn<bool>("success");
        QTest::newRow("ping") << "urn:xmpp:ping"
                              << "ping"
                              << "" << true;
        QTest::newRow("disco#info") << "http://jabber.org/protocol/disco#info"
                                    << "query"
                                    << "identity" << true;
        QTest::newRow("unknown") << "jabber:iq:last"
                                 << "query"
                                 << "service-unavailable" << false;
    }
    void questionsAnswered()
    {
        QFETCH(QString, xmlns);
        QFETCH(QString, element);
        QFETCH(QString, answer);
        QFETCH(bool, success);
        Account a("aska");
        Account b("askb");
        QVERIFY(bothOnline(a, b));
        auto *ask = new QueryTask(a.protocol.containerTask(), b.full(peer), xmlns, element);
        QSignalSpy done(ask, &CJTask::finished);
        ask->go();
        QVERIFY(done.wait(ServerTimeout));
        QCOMPARE(ask->success(), success);
        // The reply has to come from b's full address; this tells an answer given by b's client
        // from one the server made up.
        QCOMPARE(Jid(ask->answer.attribute("from")).full(), b.full(peer));
        if (success && !answer.isEmpty())
            QVERIFY(!firstChildNamed(iqQueryElement(ask->answer), answer).isNull());
        if (!success)
            QCOMPARE(errorCondition(firstChildNamed(ask->answer, "error")), answer);
        // A question b does not know must not cost it its session.
        QVERIFY(b.protocol.isLoggedIn());
    }

    // Another client's message that carries only the current delay form
    // keeps its time through the real server.
    void standardDelayStamp()
    {
        Account a("dlya");
        Account b("dlyb");
        QVERIFY(bothOnline(a, b));
        // Sent as raw XML because sendMessage() does not write a delay, even for a message marked
        // as delayed. Both accounts are online, so the stamp can only come from this element and
        // not from offline storage.
        a.protocol.sendXml(
            QStringLiteral("<message to='%1'><body>Late</body>"
                           "<delay xmlns='urn:xmpp:delay' stamp='2003-01-24T10:00:00Z'/></message>")
                .arg(b.bare(peer)));
        QTRY_COMPARE_WITH_TIMEOUT(b.rec.messages.size(), 1, ServerTimeout);
        const CJabMessage got = b.rec.messages.at(0);
        // The stanza has no type attribute, and such a message counts as a normal one.
        QCOMPARE(got.type, int(CJabMessage::Normal));
        QVERIFY(got.delayed);
        QCOMPARE(got.stamp.toUTC(), QDateTime(QDate(2003, 1, 24), QTime(10, 0), Qt::UTC));
    }

    // Messages and details far above the server's pre-login stanza limit,
    // after either login form; the stream stays open.
    void largeStanzas_data() { login_data(); }
    void largeStanzas()
    {
        QFETCH(bool, plain);
        Account a("biga");
        Account b("bigb");
        QVERIFY(registered(a) && registered(b));
        a.start(peer, plain);
        b.start(peer, plain);
        QVERIFY(loggedIn(a) && loggedIn(b));

        CJabMessage m;
        m.to = Jid(b.bare(peer));
        m.type = CJabMessage::Chat;
        // Lines are added until the text holds at least 61440 characters. Numbering them makes a
        // lost or repeated piece visible in the comparison.
        for (int i = 0; m.body.size() < 60 * 1024; ++i)
            m.body += QStringLiteral("line %1 of a long message\n").arg(i);
        a.protocol.sendMessage(m);
        QTRY_COMPARE_WITH_TIMEOUT(b.rec.messages.size(), 1, ServerTimeout);
        // The text ends with the newline of its last line, which does not survive the trip, so the
        // received body is compared with the trimmed one.
        QCOMPARE(b.rec.messages.at(0).body, m.body.trimmed());

        CUserInfo mine;
        mine.NickName = QStringLiteral("Big");
        mine.avatar.resize(20 * 1024);
        // The product wraps at 256, so byte 36 is 252 and byte 37 is 3. As 7 is odd, all 256 byte
        // values occur, which a purely textual transport would not survive without encoding.
        for (int i = 0; i < mine.avatar.size(); ++i)
            mine.avatar[i] = char(i * 7);
        auto *publish = new CJTaskVCard(a.protocol.containerTask());
        QSignalSpy published(publish, &CJTask::finished);
        publish->set(mine);
        publish->go();
        QVERIFY(published.wait(ServerTimeout));
        QVERIFY2(publish->success(), qPrintable(publish->errorText()));
        auto *fetch = new CJTaskVCard(b.protocol.containerTask());
        QSignalSpy fetched(fetch, &CJTask::finished);
        // The details are stored with the account, so b asks for a's bare address, without a
        // resource.
        fetch->get(a.bare(peer));
        fetch->go();
        QVERIFY(fetched.wait(ServerTimeout));
        QVERIFY2(fetch->success(), qPrintable(fetch->errorText()));
        QCOMPARE(fetch->details()->avatar, mine.avatar);

        QVERIFY(a.protocol.isLoggedIn() && b.protocol.isLoggedIn());
        QVERIFY(!a.rec.has("disconnected") && !b.rec.has("disconnected"));
    }

    // A message the server refuses ends the stream; the text comes back
    // with the server's reason. While the next connection is being made, it
    // comes back at once. A typing notice, which the user did not write,
    // never comes back.
    void refusedMessageComesBack()
    {
        Account a("refa");
        Account b("refb");
        QVERIFY(bothOnline(a, b));
        // Collects what comes back together with the reason given, in the order of the reports.
        QList<QPair<CJabMessage, QString>> back;
        connect(&a.protocol, &CProtocol::messageNotSent, this,
            [&back](const CJabMessage &m, const QString &reason) {
                back.append({ m, reason });
            });
        CJabMessage typing;
        typing.to = Jid(b.bare(peer));
        typing.type = CJabMessage::Chat;
        // A notice with a chat state and no body is what makes this a typing notice rather than a
        // line the user wrote.
        typing.chatState = CJabMessage::ChatState::Composing;
        a.protocol.sendMessage(typing);
        CJabMessage m;
        m.to = Jid(b.bare(peer));
        m.type = CJabMessage::Chat;
        // 409600 characters, which the server does not accept; the 60 KB text in largeStanzas()
        // does get through.
        m.body = QString(400 * 1024, QLatin1Char('x'));
        a.protocol.sendMessage(m);
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("disconnected"), ServerTimeout);
        // Two messages were sent, but only the written one is reported.
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.at(0).first.body, m.body);
        QVERIFY2(!back.at(0).second.isEmpty(), "the reason is given");

        a.start(peer);
        // The event loop has not run since start(), so the connection cannot be ready yet. Both
        // sends fall into the connecting phase, and the written text must have come back by the
        // time sendMessage() returns.
        a.protocol.sendMessage(typing);
        m.body = QStringLiteral("while connecting");
        a.protocol.sendMessage(m);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(1).first.body, m.body);
        QCOMPARE(back.at(1).second, QStringLiteral("Not connected."));
        // Waits for the login itself and not through loggedIn(), whose wait ends at once if the
        // recorder still holds an error from the broken stream.
        QTRY_VERIFY_WITH_TIMEOUT(a.protocol.isLoggedIn(), ServerTimeout);
        // The notice sent while online may have reached b. Neither the refused text nor the one
        // written while connecting may have.
        for (const CJabMessage &got : b.rec.messages)
            QVERIFY2(got.isStateNotice(), qPrintable(got.body.left(40)));
    }

    // A contact who refuses the request is reported like a removal.
    void subscriptionDenied()
    {
        Account a("dena");
        Account b("denb");
        QVERIFY(bothOnline(a, b));
        a.protocol.subscribe(Jid(b.bare(peer)));
        QTRY_VERIFY_WITH_TIMEOUT(b.rec.has("authRequest " + a.bare(peer)), ServerTimeout);
        // The refusal is written as raw XML: an "unsubscribed" presence in answer to the request,
        // where authorize() would have granted it.
        b.protocol.sendXml(QStringLiteral("<presence to='%1' type='unsubscribed'/>").arg(a.bare(peer)));
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has("authRemove " + b.bare(peer)), ServerTimeout);
    }

    void throughSocksProxy()
    {
        FakeSocksProxy proxy(FakeSocksProxy::Socks5);
        QVERIFY(proxy.listen());
        CProxySettings &settings = CAppConfig::instance().defaultproxy;
        // A copy, while settings above is a reference to the application's own configuration,
        // which the next lines change.
        const CProxySettings saved = settings;
        settings.nProxyType = 2;
        settings.strProxyHost = FakeSocksProxy::host();
        settings.nProxyPort = proxy.port();
        CAppConfig::publishProxy();

        Account a("proxy");
        QVERIFY(registered(a));
        a.start(peer);
        // The result is kept and checked later. QVERIFY leaves the function when it fails, so
        // checking here would skip putting the saved settings back.
        const bool ok = loggedIn(a);
        settings = saved;
        QVERIFY(ok);
        QVERIFY(proxy.isRelaying());
        // The proxy was asked for the server's port, which shows that the login was relayed and
        // did not go to the server directly.
        QCOMPARE(proxy.requestedPort(), peer.port);
        QVERIFY2(proxy.failures().isEmpty(), qPrintable(proxy.failures().join('\n')));
    }

    void serverKilled()
    {
        // Declared before the guard that stops the server. Locals are destroyed in reverse order,
        // so the server is stopped while its directory still exists.
        QTemporaryDir state;
        QVERIFY(state.isValid());
        // A separate server is started because this test kills it; the shared one is still needed
        // by the other tests.
        const ProsodyPeer own = ProsodyPeer::startOwn(state.path());
        // Stopped by its PID however the test ends.
        const auto stop = qScopeGuard([&state] { ProsodyPeer::stopOwn(state.path()); });
        QVERIFY2(own.isValid(), "could not start a server of the test's own");
        Account a("killed");
        const bool made = own.registerUser(a.user, a.password);
        a.protocol.setServer(own.domain, own.port);
        a.protocol.setUser(a.user, a.password, QStringLiteral("Home"));
        a.protocol.login(MSTATUS::Online, QString(), 0, false);
        const bool online = made && loggedIn(a);
        // SIGKILL gives the server no chance to close its streams, so the client sees a connection
        // that simply breaks. The signal is sent only after a complete login, as the test is about
        // losing a working session.
        if (online)
            ::kill(pid_t(own.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!a.rec.errors.isEmpty(), ServerTimeout);
        QVERIFY(online);
        QCOMPARE(a.rec.errors.at(0).kind, int(JabError::ConnectionLost));
        QVERIFY(a.rec.has("disconnected"));
        // With the server dead no presence can arrive any more, so the client has to report its
        // own resource as gone by itself.
        QVERIFY(a.rec.has("unavailable " + a.user + "@" + own.domain + "/Home"));
        QVERIFY(!a.rec.updates.isEmpty());
        QCOMPARE(a.rec.updates.last().text, QStringLiteral("Not connected."));
    }

    void closedPort()
    {
        Account a("closed");
        a.protocol.setServer(QStringLiteral("127.0.0.1"), closedLocalPort());
        a.protocol.setUser(a.user, a.password, QStringLiteral("Home"));
        a.protocol.login(MSTATUS::Online, QString(), 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(!a.rec.errors.isEmpty(), ServerTimeout);
        // A connection that was never made has its own kind of error, distinct from the
        // ConnectionLost of a session that breaks.
        QCOMPARE(a.rec.errors.at(0).kind, int(JabError::ConnectFailed));
        QCOMPARE(a.rec.errors.at(0).text, QStringLiteral("Connection refused"));
        QVERIFY(a.rec.has("disconnected"));
    }
};

// The tests need an event loop for sockets and timers but no windows, so no display is required.
// The moc file is included below because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestProtocolProsody)
#include "tst_cprotocol_prosody.moc"
