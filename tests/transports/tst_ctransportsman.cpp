/*
 * Checks how CTransportsMan creates one session per native network, applies the stored account
 * settings and turns session signals into signals that carry Jabber addresses. Most tests build a
 * ScriptedManager, call Init() so that the sessions exist, then emit a signal on one session and
 * compare what the manager sends out. These signals are delivered directly, so results can be
 * compared at once; only the test with a refused connection has to wait. The account settings are
 * global state, which is reset before each test and has to be filled in before the manager reads
 * it.
 */
#include <QtTest>

#include "Common/Options.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/ScriptedTransportSession.h"
#include "transports/CTAYahoo.h"
#include "transports/CTransportsMan.h"

namespace
{

// A manager whose sessions are scripted; the test keeps hold of them.
struct ScriptedManager {
    // The manager calls this factory for each network it sets up. It receives the owning pointer,
    // while made keeps a plain one that is valid only as long as the manager holds the session.
    // All the sessions write to the same journal.
    ScriptedManager()
        : manager([this](int network) {
            auto session = std::make_unique<ScriptedTransportSession>(&journal);
            made[network] = session.get();
            return session;
        })
    {
        // Connected in the constructor, so the states reported during Init() are recorded too.
        QObject::connect(
            &manager, &CTransportsMan::AgentStateChanged, [this](const QString &name, int state) {
                states << QStringLiteral("%1 %2").arg(name).arg(state);
            });
    }
    // Returns the state numbers of one network in the order they were reported. Matching the name
    // together with the blank keeps out a longer name that starts the same way; from "icq 3" the
    // part from position 4 on is taken, which is "3".
    QStringList statesOf(const QString &name) const
    {
        QStringList of;
        for (const QString &line : states) {
            if (line.startsWith(name + QLatin1Char(' ')))
                of << line.mid(name.size() + 1);
        }
        return of;
    }

    QStringList journal; // outlives the sessions
    // Indexed by the network constants; an entry stays null until the factory has run for that
    // network.
    std::array<ScriptedTransportSession *, NativeNetworkCount> made {};
    QStringList states;
    // Declared last, so it is built after the members above and destroyed before them. The factory
    // and the state lambda refer to those members, and the sessions write to the journal, so
    // moving this line up would leave them with dead objects during destruction.
    CTransportsMan manager;
};

// Writes to the global options only. A manager sees the values once Init() or UpdateAgentsState()
// has run, so this has to be called before them.
void configure(int network, const QString &login, const QString &password, bool autoConnect,
    const QString &host = QString(), int port = 0)
{
    CTransportSettings &settings = Options::global().transports[network];
    settings.strHost = host;
    settings.nPort = port;
    settings.strLogin = login;
    settings.strPassword = password;
    settings.bAutoConnect = autoConnect;
}

} // namespace

class TestCTransportsMan : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row. The options are global to
    // the process, so without the reset one test's login would decide the states seen in the next.
    void init()
    {
        Options::global() = Options();
        // Blanks the accounts explicitly, so that no test depends on what a new Options object
        // contains.
        for (int i = 0; i < NativeNetworkCount; ++i)
            configure(i, QString(), QString(), false);
    }

    // With login and password both present, the manager reports 3, preceded by 1 if it also signs
    // on. If either is missing it reports 4 and then 2, and the wish for automatic sign-on is
    // ignored.
    void initReportsStateOrder_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<bool>("connects");
        QTest::newRow("automatic sign-on") << "joe"
                                           << "secret" << true << QStringList { "1", "3" } << true;
        QTest::newRow("automatic sign-on off") << "joe"
                                               << "secret" << false << QStringList { "3" } << false;
        QTest::newRow("no password") << "joe" << QString() << true << QStringList { "4", "2" } << false;
        QTest::newRow("no login") << QString() << "secret" << true << QStringList { "4", "2" } << false;
    }
    void initReportsStateOrder()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, autoConnect);
        QFETCH(QStringList, states);
        QFETCH(bool, connects);
        configure(NetworkMsn, login, password, autoConnect);
        // A second account with fixed settings: its single 3 in every row shows that the settings
        // of one network do not affect another.
        configure(NetworkIcq, QStringLiteral("123"), QStringLiteral("pw"), false);

        ScriptedManager scripted;
        scripted.manager.Init();
        // Compared before the event loop runs again, so results that arrive later from the socket
        // cannot be in the list.
        QCOMPARE(scripted.statesOf("msn"), states);
        QCOMPARE(scripted.made[NetworkMsn]->calls.contains("Connect"), connects);
        // The login is handed to the session even when it is not going to connect.
        QCOMPARE(scripted.made[NetworkMsn]->account.strLogin, login);
        QCOMPARE(scripted.statesOf("icq"), QStringList { "3" });
        // Init runs once.
        scripted.manager.Init();
        QCOMPARE(scripted.statesOf("msn"), states);
    }

    // Changed settings are passed to the session and its state is reported anew, but signing on
    // automatically belongs to Init() alone. The account below is complete and has automatic
    // sign-on enabled, so a Connect would show up if the update made one.
    void updateAgentsStateNeverConnects()
    {
        ScriptedManager scripted;
        scripted.manager.Init();
        scripted.states.clear();
        // The journal is shared by all sessions, so after this the check below covers every
        // network, not just the one changed.
        scripted.journal.clear();

        configure(NetworkYahoo, QStringLiteral("joe"), QStringLiteral("pw"), true, QStringLiteral("h"), 5050);
        scripted.manager.UpdateAgentsState();
        QCOMPARE(scripted.statesOf("yahoo"), QStringList { "3" });
        QCOMPARE(scripted.made[NetworkYahoo]->account.strHost, QStringLiteral("h"));
        QVERIFY(!scripted.journal.contains("Connect"));
    }

    void socketErrorEndsDisconnected()
    {
        // Nothing listens on this port, so the connection is refused. The states 1 and 3 come from
        // the automatic sign-on, and the failure then has to add the closing 2 by itself.
        configure(NetworkAim, QStringLiteral("joe"), QStringLiteral("pw"), true, QStringLiteral("127.0.0.1"),
            closedLocalPort());
        ScriptedManager scripted;
        scripted.manager.Init();
        QTRY_COMPARE_WITH_TIMEOUT(scripted.statesOf("aol"), QStringList({ "1", "3", "2" }), 5000);
    }

    // Names are compared exactly, including case. The session made for NetworkAim goes by "aol",
    // so "aim" finds nothing, and neither does a null name.
    void findAgentByExactName()
    {
        ScriptedManager scripted;
        QVERIFY(!scripted.manager.FindAgent("aol")); // nothing before Init
        scripted.manager.Init();
        QCOMPARE(scripted.manager.FindAgent("aol"), scripted.made[NetworkAim]);
        QCOMPARE(scripted.manager.FindAgent("icq"), scripted.made[NetworkIcq]);
        QVERIFY(!scripted.manager.FindAgent("ICQ"));
        QVERIFY(!scripted.manager.FindAgent("aim"));
        QVERIFY(!scripted.manager.FindAgent(QString()));
        QCOMPARE(scripted.manager.sessions().size(), NativeNetworkCount);
        QCOMPARE(scripted.made[NetworkYahoo]->name, QStringLiteral("yahoo"));
    }

    // Uses the manager's own default factory instead of the scripted one. The accounts are blank
    // after init(), so this test starts no connection.
    void productMakesTheNativeSessions()
    {
        CTransportsMan manager;
        QSignalSpy states(&manager, &CTransportsMan::AgentStateChanged);
        manager.Init();
        QVERIFY(manager.FindAgent("icq"));
        QVERIFY(manager.FindAgent("msn"));
        QVERIFY(manager.FindAgent("aol"));
        // The cast gives null for any other class, so this checks the type of the session and not
        // just that one exists.
        QVERIFY(qobject_cast<CTAYahoo *>(manager.FindAgent("yahoo")));
        // Not configured: 4, then 2 from the disconnect, for each session made.
        QCOMPARE(states.count(), 2 * manager.sessions().size());
        QVERIFY(states.contains(QVariantList({ QStringLiteral("yahoo"), 4 })));
        QVERIFY(states.contains(QVariantList({ QStringLiteral("yahoo"), 2 })));
    }

    // The words are case-sensitive, and one that is not recognised counts as online: both "away"
    // and "BUSY" give 1. Only OFFLINE makes the contact unavailable.
    void statusWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("status"); // -1: unavailable
        QTest::newRow("ONLINE") << "ONLINE" << 1;
        QTest::newRow("AWAY") << "AWAY" << 2;
        QTest::newRow("NA") << "NA" << 3;
        QTest::newRow("DND") << "DND" << 4;
        QTest::newRow("lower-case away") << "away" << 1;
        QTest::newRow("unknown") << "BUSY" << 1;
        QTest::newRow("OFFLINE") << "OFFLINE" << -1;
    }
    void statusWords()
    {
        QFETCH(QString, word);
        QFETCH(int, status);
        ScriptedManager scripted;
        scripted.manager.Init();
        QSignalSpy available(&scripted.manager, &CTransportsMan::resourceAvailable);
        QSignalSpy unavailable(&scripted.manager, &CTransportsMan::resourceUnavailable);

        emit scripted.made[NetworkIcq]->StatusUpdated("123", word, "gone fishing");
        // OFFLINE travels by a different signal, which is checked for its address only, so the
        // resource checks further down do not apply to it.
        if (status < 0) {
            QCOMPARE(available.count(), 0);
            QCOMPARE(unavailable.count(), 1);
            QCOMPARE(unavailable.at(0).at(0).value<Jid>().full(), QStringLiteral("123@icq"));
            return;
        }
        QCOMPARE(unavailable.count(), 0);
        QCOMPARE(available.count(), 1);
        QCOMPARE(available.at(0).at(0).value<Jid>().full(), QStringLiteral("123@icq"));
        const CJabResource resource = available.at(0).at(1).value<CJabResource>();
        QCOMPARE(int(resource.status), status);
        QCOMPARE(resource.statusText, QStringLiteral("gone fishing"));
        // A native contact has no Jabber resource, so the name stays empty and the priority is
        // zero.
        QCOMPARE(resource.name, QString());
        QCOMPARE(resource.priority, 0);
    }

    // Whatever type the session passes on, the manager delivers a chat message. It also turns the
    // sender's ID into an address and clears the outgoing flag, but leaves the recipient and the
    // text as they were.
    void incomingMessageIsAlwaysChat_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("chat") << int(CMessage::Chat);
        QTest::newRow("headline") << int(CMessage::Headline);
        QTest::newRow("unset") << 0;
    }
    void incomingMessageIsAlwaysChat()
    {
        QFETCH(int, type);
        ScriptedManager scripted;
        scripted.manager.Init();
        QList<CMessage> received;
        connect(&scripted.manager, &CTransportsMan::messageReceived, this,
            [&received](const CMessage &message) { received << message; });

        CMessage message;
        message.from = QStringLiteral("JoeUser");
        message.to = QStringLiteral("me");
        message.text = QStringLiteral("hi there");
        message.type = CMessage::Type(type);
        // Set to the wrong value on purpose, so the check below proves that the manager clears it.
        message.outgoing = true;
        emit scripted.made[NetworkMsn]->IncomingMessage(message);

        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).from, QStringLiteral("JoeUser@msn"));
        QCOMPARE(received.at(0).type, CMessage::Chat);
        QVERIFY(!received.at(0).outgoing);
        QCOMPARE(received.at(0).to, QStringLiteral("me"));
        QCOMPARE(received.at(0).text, QStringLiteral("hi there"));
    }

    void authorizationEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("request") << "authRequest";
        QTest::newRow("grant") << "authGrant";
        QTest::newRow("remove") << "authRemove";
    }
    void authorizationEvents()
    {
        QFETCH(QString, event);
        ScriptedManager scripted;
        scripted.manager.Init();
        QStringList seen;
        // Builds a slot that prefixes the address with the signal's name. The name is captured by
        // value because the argument is gone by the time the slot runs; seen is captured by
        // reference so that all slots fill the same list.
        const auto note = [&seen](const QString &what) {
            return [&seen, what](const Jid &jid) { seen << what + QLatin1Char(' ') + jid.full(); };
        };
        connect(&scripted.manager, &CTransportsMan::authRequest, this, note("authRequest"));
        connect(&scripted.manager, &CTransportsMan::authGrant, this, note("authGrant"));
        connect(&scripted.manager, &CTransportsMan::authRemove, this, note("authRemove"));
        connect(&scripted.manager, &CTransportsMan::contactChanged, this, [&seen](CJabRosterEntry *entry) {
            seen << QStringLiteral("contactChanged %1|%2|%3")
                        .arg(entry->jid, entry->name, entry->subscription);
        });

        CTransportContact contact(QStringLiteral("buddy"));
        // The nick is set to show that it is not passed on here: the expected entry has an empty
        // name between the two bars, while the subscription is carried over.
        contact.nick = QStringLiteral("Buddy Nick");
        contact.subscription = QStringLiteral("both");
        ScriptedTransportSession *yahoo = scripted.made[NetworkYahoo];
        if (event == "authRequest")
            emit yahoo->AuthRequested(contact);
        else if (event == "authGrant")
            emit yahoo->AuthGranted(contact);
        else
            emit yahoo->AuthRemoved(contact);
        // The authorization signal has to come first, followed by the changed roster entry.
        QCOMPARE(seen, QStringList({ event + " buddy@yahoo", "contactChanged buddy@yahoo||both" }));
    }

    // A single contact is announced as new, and a list becomes one roster signal. In contrast to
    // the authorization events, the nick does become the entry's name here.
    void contactsAndRoster()
    {
        ScriptedManager scripted;
        scripted.manager.Init();
        QStringList seen;
        connect(&scripted.manager, &CTransportsMan::contactNew, this, [&seen](CJabRosterEntry *entry) {
            seen << QStringLiteral("new %1|%2|%3").arg(entry->jid, entry->name, entry->subscription);
        });
        connect(&scripted.manager, &CTransportsMan::aRosterReceived, this,
            [&seen](const QString &name, CJabRoster &roster) {
                QStringList entries;
                for (const auto &entry : roster)
                    entries << entry->jid + QLatin1Char('|') + entry->name;
                seen << QStringLiteral("roster %1: %2").arg(name, entries.join(QLatin1Char(',')));
            });

        CTransportContact one(QStringLiteral("one@hotmail.com"));
        one.nick = QStringLiteral("One");
        one.subscription = QStringLiteral("none");
        // Without a nick the name stays empty, so this entry ends right after its bar in the
        // expected text.
        CTransportContact two(QStringLiteral("two@hotmail.com"));
        ScriptedTransportSession *msn = scripted.made[NetworkMsn];
        emit msn->ContactReceived(one);
        emit msn->RosterReceived({ one, two });
        // An empty list is still passed on as a roster without entries, not dropped.
        emit msn->RosterReceived({});
        QCOMPARE(seen,
            QStringList({ "new one\\40hotmail.com@msn|One|none",
                "roster msn: one\\40hotmail.com@msn|One,two\\40hotmail.com@msn|", "roster msn: " }));
    }

    // Whatever a network names its contact, every event about it lands on
    // that network's host, without a resource, and reads back as the ID.
    void nativeIdsStayOnTheirNetwork_data()
    {
        QTest::addColumn<int>("network");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        const struct {
            int network;
            const char *name;
        } networks[] = { { NetworkIcq, "icq" }, { NetworkMsn, "msn" }, { NetworkAim, "aol" },
            { NetworkYahoo, "yahoo" } };
        // Nine kinds of ID for each of the four networks give 36 rows. The tag combines both
        // names, as in "icq slash", so a failure shows which pair broke.
        for (const auto &net : networks) {
            const QString host = QLatin1Char('@') + QLatin1String(net.name);
            const auto row = [&](const char *what, const QString &id, const QString &node) {
                QTest::addRow("%s %s", net.name, what) << net.network << id << node + host;
            };
            row("number", "123456", "123456");
            row("mixed case", "JoeUser", "JoeUser");
            row("blanks", "Joe User ", "Joe User ");
            row("percent", "alice%localhost", "alice%localhost");
            row("at sign", "user@mac.com", "user\\40mac.com");
            row("Jabber address with resource", "alice@localhost/x", "alice\\40localhost\\2fx");
            row("slash", "a/b", "a\\2fb");
            // If the backslash were kept as it is, a\40b would read back as a@b, which is a
            // different contact.
            row("escape look-alike", "a\\40b", "a\\5c40b");
            // Without the escape this ID would be taken for a user on localhost instead of a
            // contact of the network.
            row("own address look-alike", "me@localhost", "me\\40localhost");
        }
    }
    void nativeIdsStayOnTheirNetwork()
    {
        QFETCH(int, network);
        QFETCH(QString, id);
        QFETCH(QString, address);
        ScriptedManager scripted;
        scripted.manager.Init();
        ScriptedTransportSession *session = scripted.made[network];
        QStringList seen;
        const auto note = [&seen](const Jid &jid) { seen << jid.full(); };
        const auto noteEntry = [&seen](CJabRosterEntry *entry) { seen << entry->jid; };
        connect(&scripted.manager, &CTransportsMan::resourceAvailable, this, note);
        connect(&scripted.manager, &CTransportsMan::resourceUnavailable, this, note);
        connect(&scripted.manager, &CTransportsMan::authRequest, this, note);
        connect(&scripted.manager, &CTransportsMan::contactChanged, this, noteEntry);
        connect(&scripted.manager, &CTransportsMan::contactNew, this, noteEntry);
        // Messages carry their sender as a string and not as a Jid, so this signal needs a lambda
        // of its own.
        connect(&scripted.manager, &CTransportsMan::messageReceived, this,
            [&seen](const CMessage &message) { seen << message.from; });
        connect(&scripted.manager, &CTransportsMan::aRosterReceived, this,
            [&seen](const QString &, CJabRoster &roster) {
                for (const auto &entry : roster)
                    seen << entry->jid;
            });

        CMessage message;
        message.from = id;
        message.text = QStringLiteral("hi");
        emit session->StatusUpdated(id, "ONLINE", QString());
        emit session->StatusUpdated(id, "OFFLINE", QString());
        emit session->AuthRequested(CTransportContact(id));
        emit session->ContactReceived(CTransportContact(id));
        emit session->RosterReceived({ CTransportContact(id) });
        emit session->IncomingMessage(message);
        // Six emitted signals give seven addresses: AuthRequested counts twice, once for
        // authRequest and once for contactChanged, and the others count once each.
        QCOMPARE(seen, QStringList(7, address));
        // Takes the address apart again. Even for "alice@localhost/x" the host has to be the
        // network's name and the resource empty, and decoding the user part has to return the ID
        // unchanged.
        const Jid jid(address);
        QCOMPARE(jid.host(), session->name);
        QCOMPARE(jid.resource(), QString());
        QCOMPARE(CTransportSession::idOfNode(jid.user()), id);
    }

    // An event without a contact ID names no address: it is left out, and
    // a list goes on without it.
    void emptyIdsAreLeftOut()
    {
        ScriptedManager scripted;
        scripted.manager.Init();
        int events = 0;
        // Qt allows a slot to take fewer arguments than the signal has, so one counter serves all
        // five signals.
        const auto count = [&events] { ++events; };
        connect(&scripted.manager, &CTransportsMan::resourceAvailable, this, count);
        connect(&scripted.manager, &CTransportsMan::authGrant, this, count);
        connect(&scripted.manager, &CTransportsMan::contactChanged, this, count);
        connect(&scripted.manager, &CTransportsMan::contactNew, this, count);
        connect(&scripted.manager, &CTransportsMan::messageReceived, this, count);
        QStringList listed;
        connect(&scripted.manager, &CTransportsMan::aRosterReceived, this,
            [&listed](const QString &, CJabRoster &roster) {
                for (const auto &entry : roster)
                    listed << entry->jid;
            });
        ScriptedTransportSession *yahoo = scripted.made[NetworkYahoo];
        // Neither sender nor recipient is set, so the same message serves as an incoming one and
        // as a failed one.
        CMessage message;
        message.text = QStringLiteral("hi");
        emit yahoo->StatusUpdated(QString(), "ONLINE", QString());
        emit yahoo->AuthGranted(CTransportContact());
        emit yahoo->ContactReceived(CTransportContact());
        emit yahoo->IncomingMessage(message);
        emit yahoo->MessageFailed(message);
        // Only the entry without an ID is dropped; the contacts before and after it stay, in their
        // order.
        emit yahoo->RosterReceived(
            { CTransportContact("alice"), CTransportContact(), CTransportContact("bob") });
        QCOMPARE(events, 0);
        QCOMPARE(listed, QStringList({ "alice@yahoo", "bob@yahoo" }));
    }

    // A message the network could not deliver comes back as an error line
    // of the recipient's conversation, with its text.
    void undeliveredMessageIsReported()
    {
        ScriptedManager scripted;
        scripted.manager.Init();
        QList<CMessage> received;
        connect(&scripted.manager, &CTransportsMan::messageReceived, this,
            [&received](const CMessage &message) { received << message; });
        CMessage message;
        // The failed message is the user's own, so the reported line has to swap sides: the
        // recipient becomes the sender, since that address selects the conversation.
        message.from = QStringLiteral("me");
        message.to = QStringLiteral("bob%example.com");
        message.text = QStringLiteral("are you there?");
        message.outgoing = true;
        emit scripted.made[NetworkMsn]->MessageFailed(message);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).from, QStringLiteral("bob%example.com@msn"));
        QCOMPARE(received.at(0).type, CMessage::Error);
        QVERIFY(!received.at(0).outgoing);
        // The test sets no time itself, yet the reported line has to carry a valid one.
        QVERIFY(received.at(0).time.isValid());
        QCOMPARE(received.at(0).text, QStringLiteral("The message could not be delivered:\nare you there?"));
    }

    // Destroying the manager, even just after an automatic sign-on, must not make the sessions
    // record any further calls.
    void destroyingSendsNothing()
    {
        configure(NetworkIcq, QStringLiteral("123"), QStringLiteral("pw"), true);
        auto scripted = std::make_unique<ScriptedManager>();
        scripted->manager.Init();
        const QStringList before = scripted->journal;
        // unique_ptr clears its own pointer before it deletes the object, so the lambda below
        // could not reach the fixture through scripted any more.
        QStringList *journal = &scripted->journal;
        QStringList after;
        // The journal lives in the fixture; read what the sessions did while dying.
        QObject::connect(&scripted->manager, &QObject::destroyed, [&] { after = *journal; });
        scripted.reset();
        QCOMPARE(after, before);
    }
};

// The test with a refused connection needs the event loop of the QCoreApplication that this macro
// creates.
QTEST_GUILESS_MAIN(TestCTransportsMan)
#include "tst_ctransportsman.moc"
