/*
 * Runs a Yahoo session against a scripted local server and compares, line by line, the signals it
 * emits and the packets it sends. A test first queues the server's script, then calls Connect()
 * and waits, because the fake plays its steps as the client's packets come in. Signals become text
 * lines in a journal, so one list comparison checks content, order and absence together. Where a
 * test must show that nothing more was reported, a sentinel message is sent last and the journal
 * is compared once it has arrived. Salt, clock and options are process-wide, so they are put back
 * between tests.
 */
#include <QTimeZone>
#include <QtTest>

#include "Common/Options.h"
#include "Common/base/Clock.h"
#include "Common/base/DebugLog.h"
#include "Common/config/Endpoints.h"
#include "tests/fakes/ClosedPort.h"
#include "tests/fakes/FakeYahooServer.h"
#include "transports/CTAYahoo.h"
#include "transports/CTransportsMan.h"

// The Yahoo session against the scripted YMSG server. Registered twice, with
// TZ=Europe/Berlin and TZ=Asia/Kolkata: message stamps are UTC on the wire.
namespace
{

using Fields = FakeYahooServer::Fields;

// Everything the session reports, one line per signal, in order.
void record(CTAYahoo &session, QStringList &events, QObject *context)
{
    // The lambdas copy this pointer, so the list has to live as long as the connections. Passing a
    // context object ends them when that object goes.
    QStringList *log = &events;
    QObject::connect(
        &session, &CTransportSession::StartConnecting, context, [log] { *log << "StartConnecting"; });
    QObject::connect(&session, &CTransportSession::Connected, context, [log] { *log << "Connected"; });
    QObject::connect(&session, &CTransportSession::Disconnected, context, [log] { *log << "Disconnected"; });
    // Codes are written as plain numbers. The tests below see 0 for a refused connection and 2 for
    // a protocol error or a sign-on that timed out.
    QObject::connect(&session, &CTransportSession::Error, context,
        [log](TSERROR code) { *log << QStringLiteral("Error %1").arg(int(code)); });
    QObject::connect(&session, &CTransportSession::MessageSent, context,
        [log](const CMessage &) { *log << "MessageSent"; });
    // Only sender and text go into the line; receivesMessages checks the time stamp and the other
    // members through a connection of its own.
    QObject::connect(&session, &CTransportSession::IncomingMessage, context, [log](const CMessage &message) {
        *log << QStringLiteral("IncomingMessage %1|%2").arg(message.from, message.text);
    });
    QObject::connect(&session, &CTransportSession::StatusUpdated, context,
        [log](const QString &id, const QString &status, const QString &text) {
            *log << QStringLiteral("StatusUpdated %1|%2|%3").arg(id, status, text);
        });
    QObject::connect(
        &session, &CTransportSession::ContactReceived, context, [log](const CTransportContact &contact) {
            *log << QStringLiteral("ContactReceived %1|%2").arg(contact.id, contact.subscription);
        });
    QObject::connect(
        &session, &CTransportSession::AuthRequested, context, [log](const CTransportContact &contact) {
            *log << QStringLiteral("AuthRequested %1|%2").arg(contact.id, contact.subscription);
        });
    // The whole roster becomes one line, with id, nick and subscription per entry. An empty nick
    // leaves two bars together, as in "alice||both", and an empty roster leaves "RosterReceived "
    // with its trailing blank, which the expectations must repeat.
    QObject::connect(&session, &CTransportSession::RosterReceived, context,
        [log](const QList<CTransportContact> &contacts) {
            QStringList entries;
            for (const CTransportContact &contact : contacts)
                entries << contact.id + QLatin1Char('|') + contact.nick + QLatin1Char('|')
                        + contact.subscription;
            *log << QStringLiteral("RosterReceived ") + entries.join(QLatin1Char(','));
        });
}

// Builds an incoming message to alice: field 5 is the receiver, 4 the sender, 14 the text. It has
// no field 15, so the session stamps such a message with the clock's present time.
QByteArray message(const QByteArray &from, const QByteArray &text)
{
    return FakeYahooServer::packet(6, 1, { { 5, "alice" }, { 4, from }, { 14, text } });
}

// A packet whose arrival proves that everything before it was handled.
const QByteArray sentinel = message("bob", "sentinel");
// The journal line that the sentinel packet produces; sender and text must be kept in step with
// it. TCP keeps the order of bytes, so once this line is there, whatever was sent earlier has been
// read.
const QString sentinelEvent = QStringLiteral("IncomingMessage bob|sentinel");

// A Yahoo session wired to the fake server, signed on as alice / secret.
class Rig : public QObject
{
public:
    // Points the account at the fake server but does not connect, so a test can still change the
    // port, the password or the timeout. The port is read after listen(), and record() is attached
    // here so that StartConnecting is already caught.
    Rig()
    {
        QVERIFY(server.listen());
        session.name = QStringLiteral("yahoo");
        session.account.strHost = FakeYahooServer::host();
        session.account.nPort = server.port();
        session.account.strLogin = QStringLiteral("alice");
        session.account.strPassword = QStringLiteral("secret");
        record(session, journal, this);
    }

    // Sign-on up to the first buddy list; the journal starts afresh after it.
    bool signOn(const QByteArray &buddies = "Friends:alice,bob\nWork:carol\n")
    {
        // The script has to be queued before Connect(). Later tests rely on the default buddies:
        // alice and bob in Friends, carol in Work.
        server.signOn("alice", "secret").send(FakeYahooServer::list(buddies));
        session.Connect();
        if (!server.waitForScript())
            return false;
        // A finished script shows only that the server has sent the list, not that the session has
        // read it, hence the second wait, of at most 5 seconds.
        if (!QTest::qWaitFor([this] { return events->contains("Connected"); }, 5000))
            return false;
        // The roster comes in the same packet, after Connected.
        events->clear();
        // From here on the journal holds only what the test itself provokes; StartConnecting,
        // Connected and the first roster are gone.
        return true;
    }
    // The server's complaints as one text, for the message of QVERIFY2.
    QString failures() const { return server.failures().join('\n'); }

    QStringList journal;
    // Lets tests write *rig.events, the same list that record() fills.
    QStringList *events = &journal;
    FakeYahooServer server;
    // Declared last and so destroyed first: a signal emitted while the session goes down still
    // finds the journal and the server alive.
    CTAYahoo session;
};

// A debug window stand-in that keeps every line.
class LogSink : public CDebugSink
{
public:
    // Installs itself as the process-wide sink. The destructor takes it out again, so no log line
    // can reach a sink that is gone.
    LogSink() { setDebugSink(this); }
    ~LogSink() override { setDebugSink(nullptr); }
    void AddLine(int source, const QString &text, const QString &) override
    {
        // Lines of other sources are dropped, so the searches in logShowsNoSecret look at
        // transport traffic alone.
        if (source == DebugTransports)
            text_ += text + QLatin1Char('\n');
    }
    QString text_;
};

} // namespace

// Each slot with a twin ending in _data runs once per row of that twin, and init() and cleanup()
// run around each row, not just around each slot.
class TestCTAYahoo : public QObject
{
    Q_OBJECT
private slots:
    void init() { Endpoints::clearOverrides(); }
    // Undoes what a test may have set globally: the salt override, the fixed clock and the
    // manager's account settings. Qt Test calls this after a failed test too, so one failure does
    // not spill into the next test.
    void cleanup()
    {
        Endpoints::clearOverrides();
        Clock::setUtcSource({});
        Options::global() = Options();
    }

    // The number after sv equals the code of the challenge's sixteenth character modulo 8: 'P' is
    // 80 and gives 0, 'A' is 65 and gives 1, '3' is 51 and gives 3. A new row needs its sixteenth
    // character chosen to match its name.
    void signsOnWithTheChallenge_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QString>("salt");
        QTest::newRow("sv 0") << QByteArray("ABCDEFGHIJKLMNOPQRST") << QString();
        QTest::newRow("sv 1") << QByteArray("ABCDEFGHIJKLMNOAXY") << QString();
        QTest::newRow("sv 2") << QByteArray("ABCDEFGHIJKLMNOBXY") << QString();
        QTest::newRow("sv 3") << QByteArray("Zx9kLm2Qp7Rt5Vw3Yb1N") << QString();
        QTest::newRow("sv 4") << QByteArray("ABCDEFGHIJKLMNODXY") << QString();
        // The same challenge as sv 0 with another salt, so a session that ignored the override
        // would send the answer of the first row and fail.
        QTest::newRow("configured salt")
            << QByteArray("ABCDEFGHIJKLMNOPQRST") << QStringLiteral("$1$other00$");
    }
    // Spells the handshake out instead of using Rig::signOn(), because the challenge and the salt
    // vary and the journal must still hold the sign-on events.
    void signsOnWithTheChallenge()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QString, salt);
        if (!salt.isEmpty())
            Endpoints::setOverride(Endpoints::Key::YahooSalt, salt);
        Rig rig;
        rig.server.expectPacket(87, 0, { { 1, "alice" } }, "AUTH");
        rig.server.send(FakeYahooServer::challenge("alice", challenge));
        // The answer is compared as a whole packet. It is worked out from the row's challenge and
        // from the salt in force, the default one when the row names none.
        rig.server.expect(FakeYahooServer::authResponse("alice", "secret", challenge,
                              salt.isEmpty() ? QByteArray(FakeYahooServer::DefaultSalt) : salt.toLatin1()),
            "AUTHRESP");
        rig.server.send(FakeYahooServer::list("Friends:alice,bob\nWork:carol\n"));
        rig.session.Connect();
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        // The script ends once the list is sent, which can be before the session has read it, so
        // this waits instead of comparing at once.
        QTRY_COMPARE(rig.events->size(), 3);
        QCOMPARE(*rig.events,
            QStringList(
                { "StartConnecting", "Connected", "RosterReceived alice||both,bob||both,carol||both" }));
        QVERIFY(rig.session.isOnline());

        // A later list adds what it names for the first time.
        rig.server.send(FakeYahooServer::list("Friends:dave,bob\n"));
        // bob is known from the first list, so the two names give one new event, and
        // RosterReceived is not repeated.
        QTRY_COMPARE(rig.events->size(), 4);
        QCOMPARE(rig.events->last(), QStringLiteral("ContactReceived dave|both"));
    }

    // Signed on, the session answers no challenge again and announces its
    // list once: repeated packets, however many, add only new contacts.
    void signsOnOnce_data()
    {
        QTest::addColumn<QByteArray>("repeated");
        QTest::addColumn<QStringList>("events");
        const QByteArray list = FakeYahooServer::list("Friends:alice,bob\nWork:carol\n");
        // Sent after the sign-on is complete. Nothing but the sentinel may show in the journal,
        // and the check of unexpected() shows that none of the challenges was answered.
        QTest::newRow("the challenge 1,000 times")
            << FakeYahooServer::challenge("alice").repeated(1000) << QStringList { sentinelEvent };
        QTest::newRow("the list 10,000 times") << list.repeated(10000) << QStringList { sentinelEvent };
        // The first extra list brings dave, as bob is known. The second names dave again under
        // another group, which does not make him new, so only erin is added.
        QTest::newRow("lists with new contacts")
            << list + FakeYahooServer::list("Friends:bob,dave\n") + FakeYahooServer::list("Work:dave,erin\n")
            << QStringList { "ContactReceived dave|both", "ContactReceived erin|both", sentinelEvent };
    }
    void signsOnOnce()
    {
        QFETCH(QByteArray, repeated);
        QFETCH(QStringList, events);
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        rig.server.send(repeated + sentinel);
        // The repeated lists are a lot of data to parse, so the wait is longer than the 5 seconds
        // QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(rig.events->contains(sentinelEvent), 20000);
        QCOMPARE(*rig.events, events);
        QVERIFY(rig.session.isOnline());
        // unexpected() holds what the client sent outside the script; a second answer to a
        // challenge would show up here.
        QCOMPARE(rig.server.unexpected(), QByteArray());
    }

    // The rows fix the parsing rules: a line counts only when a line feed ends it, a line without
    // a colon is skipped, and empty names between commas are dropped without losing their
    // neighbours.
    void buddyListLines_data()
    {
        QTest::addColumn<QByteArray>("buddies");
        QTest::addColumn<QString>("roster");
        QTest::newRow("empty") << QByteArray() << "RosterReceived ";
        // "Work:carol" has no line feed after it and is left out, while alice from the finished
        // line before it is kept.
        QTest::newRow("no line feed at the end")
            << QByteArray("Friends:alice\nWork:carol") << "RosterReceived alice||both";
        QTest::newRow("line without colon")
            << QByteArray("nobody\nFriends:bob\n") << "RosterReceived bob||both";
        QTest::newRow("empty pieces") << QByteArray("Friends:bob,,\n") << "RosterReceived bob||both";
        QTest::newRow("empty IDs between and after")
            << QByteArray("Friends:alice,,bob,\n") << "RosterReceived alice||both,bob||both";
        QTest::newRow("a line of commas")
            << QByteArray("Friends:,,,\nWork:carol\n") << "RosterReceived carol||both";
        // IDs are read as Latin-1, one byte to one character: byte e4 becomes U+00E4.
        QTest::newRow("8-bit id") << QByteArray("Gr\xfcppe:b\xe4r\n") << "RosterReceived b\u00e4r||both";
    }
    // Signs on by hand, because Rig::signOn() clears the journal and with it the roster line under
    // test. Entry 0 is StartConnecting, so Connected is at 1 and the roster at 2.
    void buddyListLines()
    {
        QFETCH(QByteArray, buddies);
        QFETCH(QString, roster);
        Rig rig;
        rig.server.signOn("alice", "secret").send(FakeYahooServer::list(buddies));
        rig.session.Connect();
        QTRY_COMPARE(rig.events->size(), 3);
        QCOMPARE(rig.events->at(1), QStringLiteral("Connected"));
        QCOMPARE(rig.events->at(2), roster);
    }

    // Here the list packet has no fields at all. It still completes the sign-on, with an empty
    // roster, so the session must not wait for a buddy field.
    void listWithoutBuddiesStillSignsOn()
    {
        Rig rig;
        rig.server.signOn("alice", "secret").send(FakeYahooServer::packet(85, 0, {}));
        rig.session.Connect();
        QTRY_COMPARE(*rig.events, QStringList({ "StartConnecting", "Connected", "RosterReceived " }));
    }

    // The fields are handled in the order they come: 7 names the buddy, 10 gives the status code,
    // 19 a custom text, and 13 closes the entry and reports it. One packet can therefore carry
    // several buddies, and the order of fields in a row matters.
    void presence_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QStringList>("updates");
        // alice has no field 19 and gets the text that belongs to code 1. For bob, "lunch"
        // replaces the text of code 2.
        QTest::newRow("away code, then custom text")
            << 1
            << Fields { { 7, "alice" }, { 10, "1" }, { 13, "1" }, { 7, "bob" }, { 10, "2" }, { 19, "lunch" },
                   { 13, "1" } }
            << QStringList { "alice|AWAY|Be Right Back", "bob|ONLINE|lunch" };
        // The first 13 uses up the custom text but keeps the ID and the code, so the second
        // reports bob again with the text of code 6, "On Phone".
        QTest::newRow("custom text is forgotten at 13")
            << 3 << Fields { { 7, "bob" }, { 10, "6" }, { 19, "on the phone" }, { 13, "1" }, { 13, "1" } }
            << QStringList { "bob|DND|on the phone", "bob|DND|On Phone" };
        // Service 2 overrides the status, not the text: code 0 still supplies "Online" beside
        // OFFLINE.
        QTest::newRow("logoff is offline") << 2 << Fields { { 7, "carol" }, { 10, "0" }, { 13, "0" } }
                                           << QStringList { "carol|OFFLINE|Online" };
        // The ID is given once and stays for all nine codes. The unknown code 10 falls back to
        // ONLINE, and so does 99999999999, which does not fit in 32 bits. 1515563606 is
        // 0x5A55AA56, the number sendsMessages expects in the status of outgoing packets; as a
        // code it means OFFLINE here.
        QTest::newRow("codes") << 4
                               << Fields { { 7, "a" }, { 10, "12" }, { 13, "1" }, { 10, "8" }, { 13, "1" },
                                      { 10, "9" }, { 13, "1" }, { 10, "3" }, { 13, "1" }, { 10, "5" },
                                      { 13, "1" }, { 10, "7" }, { 13, "1" }, { 10, "1515563606" },
                                      { 13, "1" }, { 10, "10" }, { 13, "1" }, { 10, "99999999999" },
                                      { 13, "1" } }
                               << QStringList { "a|ONLINE|Invisible", "a|AWAY|Out To Lunch",
                                      "a|AWAY|Stepped Out", "a|NA|Not At Home", "a|NA|Not In Office",
                                      "a|DND|On Vacation", "a|OFFLINE|Online", "a|ONLINE|Online",
                                      "a|ONLINE|Online" };
        // A 13 with no ID yet reports nothing, but it does not reset the code: dave, named
        // afterwards, gets AWAY from the code 1 that came before him.
        QTest::newRow("13 before any 7")
            << 1 << Fields { { 10, "1" }, { 13, "1" }, { 7, "dave" }, { 13, "1" } }
            << QStringList { "dave|AWAY|Be Right Back" };
        QTest::newRow("13 before any 10")
            << 1 << Fields { { 7, "dave" }, { 13, "1" } } << QStringList { "dave|ONLINE|Online" };
    }
    // The sentinel goes out in the same send as the presence packet, so a surplus update would
    // stand before it in the journal and break the comparison.
    void presence()
    {
        QFETCH(int, service);
        QFETCH(Fields, fields);
        QFETCH(QStringList, updates);
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        rig.server.send(FakeYahooServer::packet(service, 0, fields) + sentinel);
        QStringList expected;
        for (const QString &update : updates)
            expected << QStringLiteral("StatusUpdated ") + update;
        expected << sentinelEvent;
        QTRY_COMPARE(*rig.events, expected);
    }

    // Service 15 takes its ID from field 3, or from field 7 when there is no 3. A field 13 of "0",
    // or none, means offline; "1" and "2" both mean online.
    void newContact_data()
    {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("unknown, offline, no field 1")
            << Fields { { 3, "dave" }, { 13, "0" } }
            << QStringList { "ContactReceived dave|none", "AuthRequested dave|none",
                   "StatusUpdated dave|OFFLINE|" };
        // carol is on the list from signOn(), so she is reported with "both" and no authorization
        // is asked for.
        QTest::newRow("listed buddy, online") << Fields { { 1, "alice" }, { 3, "carol" },
            { 13, "1" } } << QStringList { "ContactReceived carol|both", "StatusUpdated carol|ONLINE|" };
        QTest::newRow("id from field 7") << Fields { { 7, "erin" }, { 13, "2" } }
                                         << QStringList { "ContactReceived erin|none",
                                                "AuthRequested erin|none", "StatusUpdated erin|ONLINE|" };
        // "Before" is about precedence, not position: 7 comes first in the packet, yet frank from
        // field 3 is used. With no field 13 he counts as offline.
        QTest::newRow("field 3 before 7") << Fields { { 7, "erin" }, { 3, "frank" } }
                                          << QStringList { "ContactReceived frank|none",
                                                 "AuthRequested frank|none", "StatusUpdated frank|OFFLINE|" };
        // Field 1 is not taken as an ID, so the packet leaves no trace but the sentinel.
        QTest::newRow("no id") << Fields { { 1, "alice" }, { 13, "1" } } << QStringList();
    }
    void newContact()
    {
        QFETCH(Fields, fields);
        QFETCH(QStringList, expected);
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        rig.server.send(FakeYahooServer::packet(15, 0, fields) + sentinel);
        expected << sentinelEvent;
        QTRY_COMPARE(*rig.events, expected);
    }

    // A removal must name the group the buddy is in. The session knows it from the list and falls
    // back to "Buddies" for IDs it has no group for.
    void addingAndRemovingBuddies()
    {
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        rig.server.expectPacket(
            132, 0, { { 1, "alice" }, { 7, "zed" }, { 65, "Buddies" } }, "REMBUDDY never seen");
        // carol came in under "Work". The removal also forgets that group, so the same call made
        // again goes out with "Buddies".
        rig.server.expectPacket(
            132, 0, { { 1, "alice" }, { 7, "carol" }, { 65, "Work" } }, "REMBUDDY from the list");
        rig.server.expectPacket(
            132, 0, { { 1, "alice" }, { 7, "carol" }, { 65, "Buddies" } }, "REMBUDDY again");
        // A newly added buddy is put into "Buddies", and the removal that follows names the same
        // group.
        rig.server.expectPacket(131, 0, { { 1, "alice" }, { 7, "gina" }, { 65, "Buddies" } }, "ADDBUDDY");
        rig.server.expectPacket(
            132, 0, { { 1, "alice" }, { 7, "gina" }, { 65, "Buddies" } }, "REMBUDDY added");
        rig.session.RemoveAuth("zed");
        rig.session.RemoveAuth("carol");
        rig.session.RemoveAuth("carol");
        rig.session.RequestAuth("gina");
        rig.session.RemoveAuth("gina");
        // Operations Yahoo has no packet for send nothing.
        rig.session.AddContact(CTransportContact("hank"));
        // These calls must stay ahead of the "end" removal below, which is what shows that they
        // sent nothing.
        rig.session.RemoveContact("hank");
        rig.session.GrantAuth("hank");
        rig.session.UpdateContact(CTransportContact("hank"));
        rig.session.SetStatus("AWAY", "out");
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        // The script is used up, so this packet counts as unexpected. It was requested after the
        // calls for hank, so if it is all the server holds, none of them wrote anything.
        rig.session.RemoveAuth("end");
        QVERIFY(rig.server.waitForUnexpected(1));
        QCOMPARE(rig.server.unexpected(),
            FakeYahooServer::packet(132, 0, { { 1, "alice" }, { 7, "end" }, { 65, "Buddies" } }));

        // A buddy that adds the user while known to the list asks nothing.
        rig.server.send(FakeYahooServer::packet(15, 0, { { 3, "bob" } }) + sentinel);
        // bob is on the list, so no AuthRequested follows, although he is reported with "none".
        // carol in newContact, whose packet also has field 1, is reported with "both".
        QTRY_COMPARE(*rig.events,
            QStringList({ "ContactReceived bob|none", "StatusUpdated bob|OFFLINE|", sentinelEvent }));
    }

    // Outgoing messages carry receiver and text as Latin-1: each umlaut in the second message is a
    // single byte on the wire, e4 in the ID and fc in the text.
    void sendsMessages()
    {
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        rig.server.expect(
            FakeYahooServer::packet(6, 0x5A55AA56, { { 1, "alice" }, { 5, "bob" }, { 14, "hi there" } }),
            "MESSAGE");
        rig.server.expect(
            FakeYahooServer::packet(6, 0x5A55AA56, { { 1, "alice" }, { 5, "b\xe4r" }, { 14, "gr\xfc\xdf" } }),
            "8-bit MESSAGE");
        CMessage outgoing;
        outgoing.to = QStringLiteral("bob");
        outgoing.text = QStringLiteral("hi there");
        rig.session.SendMessage(outgoing);
        outgoing.to = QStringLiteral("b\u00e4r");
        outgoing.text = QStringLiteral("gr\u00fc\u00df");
        rig.session.SendMessage(outgoing);
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        // Both messages have reached the server by now, and the session still has not emitted
        // MessageSent: sending is not confirmed to the caller by that signal.
        QVERIFY(!rig.events->contains("MessageSent"));
    }

    void receivesMessages_data()
    {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QDateTime>("time"); // local; invalid: the clock's now
        // The local times below are written out for these two zones, so another zone must stop the
        // test instead of giving wrong expectations. Between them they cover a zone with summer
        // time and one with a half-hour offset.
        const QByteArray zone = qgetenv("TZ");
        QVERIFY2(zone == "Europe/Berlin" || zone == "Asia/Kolkata", "run with TZ set, as CTest does");
        const bool berlin = zone == "Europe/Berlin";
        // 1700000000 is 22:13:20 UTC on 14 November 2023. Berlin is one hour ahead, at 23:13:20;
        // Kolkata is five and a half hours ahead, at 03:43:20 on the next day, so the date has to
        // be converted as well.
        QTest::newRow("winter stamp")
            << Fields { { 4, "bob" }, { 14, "hello" }, { 15, "1700000000" } } << "IncomingMessage bob|hello"
            << (berlin ? QDateTime(QDate(2023, 11, 14), QTime(23, 13, 20))
                       : QDateTime(QDate(2023, 11, 15), QTime(3, 43, 20)));
        // 1720000000 is 09:46:40 UTC on 3 July 2024. Berlin now has summer time and is two hours
        // ahead, at 11:46:40, so a fixed offset would pass the winter row and fail here.
        QTest::newRow("summer stamp")
            << Fields { { 4, "bob" }, { 14, "hello" }, { 15, "1720000000" } } << "IncomingMessage bob|hello"
            << (berlin ? QDateTime(QDate(2024, 7, 3), QTime(11, 46, 40))
                       : QDateTime(QDate(2024, 7, 3), QTime(15, 16, 40)));
        // The text comes before the sender here: a message is put together from the whole packet,
        // whatever the order of its fields.
        QTest::newRow("no stamp") << Fields { { 14, "hi" }, { 4, "carol" } } << "IncomingMessage carol|hi"
                                  << QDateTime();
        QTest::newRow("stamp not a number")
            << Fields { { 4, "bob" }, { 14, "x" }, { 15, "soon" } } << "IncomingMessage bob|x" << QDateTime();
        // Byte 80 becomes U+0080 and 01 stays a control character; nothing is mapped through
        // another code page or stripped.
        QTest::newRow("8-bit text") << Fields { { 4, "b\xe4r" }, { 14, "\xfc\x80\x01" } }
                                    << "IncomingMessage b\u00e4r|\u00fc\u0080\u0001" << QDateTime();
        // Without a sender or without a text there is no message to report. The empty event tells
        // the test to expect the sentinel alone.
        QTest::newRow("no sender") << Fields { { 14, "hi" } } << QString() << QDateTime();
        QTest::newRow("no text") << Fields { { 4, "bob" } } << QString() << QDateTime();
    }
    void receivesMessages()
    {
        QFETCH(Fields, fields);
        QFETCH(QString, event);
        QFETCH(QDateTime, time);
        const QDateTime now(QDate(2024, 2, 1), QTime(8, 0), QTimeZone::utc());
        // Fixes the clock before the packet is sent, so a message without a usable stamp has a
        // time that can be compared exactly. cleanup() removes it.
        Clock::setUtcSource([now] { return now; });
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        QList<CMessage> received;
        // A connection of its own, since the journal does not keep the time. The sentinel lands in
        // this list too, but after the message under test, so first() is the right one.
        connect(&rig.session, &CTransportSession::IncomingMessage, this,
            [&received](const CMessage &message) { received << message; });
        rig.server.send(FakeYahooServer::packet(6, 1, fields) + sentinel);
        // One line for the sentinel, and one more when the row expects a message.
        QTRY_COMPARE(rig.events->size(), event.isEmpty() ? 1 : 2);
        if (event.isEmpty())
            return;
        QCOMPARE(rig.events->first(), event);
        QVERIFY(!received.isEmpty());
        const CMessage &message = received.first();
        const QDateTime expected = time.isValid() ? time : Clock::localFromUtc(now);
        // Date and time are compared apart because QDateTime compares moments in time; the local
        // reading itself is what must match here.
        QCOMPARE(message.time.date(), expected.date());
        QCOMPARE(message.time.time(), expected.time());
        // The receiver is left empty although the session knows its own login, and the message is
        // marked as incoming.
        QCOMPARE(message.to, QString());
        QVERIFY(!message.outgoing);
    }

    // Events ending in "Disconnected" mean that the connection is over, either because the server
    // closed it or because the session gave up; the test reads this from the last entry. Rows with
    // signedOn start from a cleared journal and so do not list StartConnecting.
    void hostileServer_data()
    {
        QTest::addColumn<bool>("signedOn"); // the bytes follow a whole sign-on
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closes"); // the server closes after them
        QTest::addColumn<QStringList>("events");
        const QByteArray hello = message("bob", "hello");
        // An unfinished packet is not an error in itself: the session waits for the rest, and when
        // the server closes it reports Disconnected without Error and without a partial message.
        QTest::newRow("packet cut short, then closed")
            << true << hello.left(hello.size() - 3) << true << QStringList { "Disconnected" };
        QTest::newRow("header cut short, then closed")
            << true << hello.left(10) << true << QStringList { "Disconnected" };
        QByteArray longer = hello;
        // Byte 9 is the low byte of the body length in the YMSG header. The body is 29 bytes long,
        // so the header now claims 79, and the session waits for 50 bytes that never come.
        longer[9] = char(longer[9] + 50);
        QTest::newRow("body length past the data")
            << true << longer << true << QStringList { "Disconnected" };
        // The last value lacks its closing separator, so the packet is malformed and the session
        // drops the connection; the sentinel behind it must not be reported. The literals are
        // split because "\x80" followed by a "b" or a digit would be read as one longer hex
        // escape.
        QTest::newRow("field without its separator") << true
                                                     << FakeYahooServer::rawPacket(6, 0,
                                                            "4\xc0\x80"
                                                            "bob\xc0\x80"
                                                            "14\xc0\x80"
                                                            "hello")
                + sentinel << false << QStringList { "Error 2", "Disconnected" };
        QTest::newRow("key without its separator") << true
                                                   << FakeYahooServer::rawPacket(6, 0,
                                                          "4\xc0\x80"
                                                          "bob\xc0\x80"
                                                          "14")
                + sentinel << false << QStringList { "Error 2", "Disconnected" };
        // The separators are all in place, so the packet is well formed. The huge key must not
        // overflow into one the session knows: it is ignored, the message is left without a text
        // and is dropped, and the connection stays up.
        QTest::newRow("10,000-digit key") << true
                                          << FakeYahooServer::rawPacket(6, 0,
                                                 "4\xc0\x80"
                                                 "bob\xc0\x80"
                                                     + QByteArray(10000, '9')
                                                     + "\xc0\x80"
                                                       "hi\xc0\x80")
                + sentinel << false << QStringList { sentinelEvent };
        // The first packet has an unknown service and is skipped. In the second, a status of all
        // ones does no harm, the code "\xe9" is not a number and falls back to ONLINE, and ID and
        // text are read as Latin-1.
        QTest::newRow("8-bit bytes everywhere")
            << true
            << FakeYahooServer::packet(
                   0xfffe, 0xffffffff, { { 7, "\xff\xfe" }, { 13, "\xe4" }, { 19, "\x80" } }, 0xffffffff)
                + FakeYahooServer::packet(
                    1, 0xffffffff, { { 7, "\xff\xfe" }, { 10, "\xe9" }, { 19, "\x80\xc1" }, { 13, "1" } })
                + sentinel
            << false << QStringList { "StatusUpdated \u00ff\u00fe|ONLINE|\u0080\u00c1", sentinelEvent };
        // The fields would make a valid message, but the service decides: nothing is reported and
        // the session stays online.
        QTest::newRow("unknown service")
            << true << FakeYahooServer::packet(0x4242, 0, { { 4, "bob" }, { 14, "hi" } }) + sentinel << false
            << QStringList { sentinelEvent };
        // One character too short: the sixteenth, on which the answer depends, is missing. The
        // session must give up without sending an answer.
        QTest::newRow("challenge of 15 characters")
            << false << FakeYahooServer::challenge("alice", "ABCDEFGHIJKLMNO") << false
            << QStringList { "StartConnecting", "Error 2", "Disconnected" };
        // With no challenge there is nothing to answer, and the session sends nothing. The buddy
        // list that follows completes the sign-on all the same.
        QTest::newRow("AUTH without a challenge")
            << false << FakeYahooServer::packet(87, 0, { { 1, "alice" } }) + FakeYahooServer::list("F:bob\n")
            << false << QStringList { "StartConnecting", "Connected", "RosterReceived bob||both" };
        QTest::newRow("not YMSG") << true << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + sentinel << false
                                  << QStringList { "Error 2", "Disconnected" };
        QByteArray wrongMagic = hello;
        // Turns the magic into "YMSX" and leaves the rest of the packet intact, so the magic alone
        // decides.
        wrongMagic[3] = 'X';
        QTest::newRow("a packet without the magic")
            << true << wrongMagic + sentinel << false << QStringList { "Error 2", "Disconnected" };
        // Six bytes are less than a YMSG header, and the server does not close. The session has to
        // judge by the first bytes and not wait for a full header.
        QTest::newRow("not YMSG before the sign-on")
            << false << QByteArray("<html>") << false
            << QStringList { "StartConnecting", "Error 2", "Disconnected" };
        QTest::newRow("close after AUTH")
            << false << QByteArray() << true << QStringList { "StartConnecting", "Disconnected" };
    }
    // Plays the row's bytes either after a full sign-on or right after AUTH, then checks the
    // journal, the online state and that the client sent nothing in return.
    void hostileServer()
    {
        QFETCH(bool, signedOn);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closes);
        QFETCH(QStringList, events);
        Rig rig;
        if (signedOn) {
            QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        } else {
            rig.server.expectPacket(87, 0, { { 1, "alice" } }, "AUTH");
            rig.session.Connect();
        }
        // The session ends the connection itself where the rules say so,
        // and answers nothing before.
        const bool ends = events.last() == QStringLiteral("Disconnected");
        rig.server.send(bytes);
        // When the server closes, the end proves nothing about the session. In the other rows that
        // end, expectClose() makes the script wait until the client hangs up by itself.
        if (closes)
            rig.server.close();
        else if (ends)
            rig.server.expectClose();
        QTRY_COMPARE(*rig.events, events);
        // Online means that the connection survived and the sign-on is complete, be it before the
        // bytes or through them, as in the row without a challenge.
        QCOMPARE(rig.session.isOnline(), !ends && (signedOn || events.contains("Connected")));
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        QCOMPARE(rig.server.unexpected(), QByteArray());
    }

    // Replaces the port the Rig filled in. Failing to connect gives code 0, unlike the 2 of
    // protocol errors, and still ends with Disconnected.
    void refusedPort()
    {
        Rig rig;
        rig.session.account.nPort = closedLocalPort();
        rig.session.Connect();
        QTRY_COMPARE(*rig.events, QStringList({ "StartConnecting", "Error 0", "Disconnected" }));
        QVERIFY(!rig.session.isOnline());
    }

    void silentServerTimesOut()
    {
        Rig rig;
        // In milliseconds, and set before Connect(). The server takes the AUTH and then says
        // nothing, so the timeout alone can end this connection.
        rig.session.setSignOnTimeout(200);
        rig.server.expectPacket(87, 0, { { 1, "alice" } }, "AUTH").expectClose();
        rig.session.Connect();
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        QCOMPARE(*rig.events, QStringList({ "StartConnecting", "Error 2", "Disconnected" }));

        // A session that signed on in time is not cut off later.
        Rig quick;
        quick.session.setSignOnTimeout(200);
        QVERIFY2(quick.signOn(), qPrintable(quick.failures()));
        // Waits 400 ms, twice the timeout, for something to go wrong. qWaitFor() returns false
        // when the journal stays empty, which is the good outcome, hence the negation.
        QVERIFY(!QTest::qWaitFor([&quick] { return !quick.events->isEmpty(); }, 400));
        QVERIFY(quick.session.isOnline());
    }

    void disconnectAndReconnect()
    {
        Rig rig;
        QVERIFY2(rig.signOn("Work:carol\n"), qPrintable(rig.failures()));
        // Disconnected is emitted within the call, so the journal is compared without waiting. The
        // server learns of the close through its socket and needs the wait below.
        rig.session.Disconnect();
        QCOMPARE(*rig.events, QStringList({ "Disconnected" }));
        QVERIFY(!rig.session.isOnline());
        QTRY_COMPARE(rig.server.isClientConnected(), false);

        // A new connection starts with no groups of the last one.
        rig.events->clear();
        // The second list is empty. Had "Work" survived from the first connection, the removal of
        // carol would name it instead of "Buddies".
        rig.server.signOn("alice", "secret").send(FakeYahooServer::list(QByteArray()));
        rig.server.expectPacket(132, 0, { { 1, "alice" }, { 7, "carol" }, { 65, "Buddies" } }, "REMBUDDY");
        rig.session.Connect();
        QTRY_VERIFY2(rig.events->contains("Connected"), qPrintable(rig.failures() + rig.events->join(',')));
        rig.session.RemoveAuth("carol");
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        // Two connections in all: the session connected again once and made no attempts of its
        // own.
        QCOMPARE(rig.server.connectionCount(), 2);
    }

    // The password's hashes are kept between sign-ons: a changed password
    // or salt must still give the answer for what the account holds now.
    void reconnectsWithThePasswordItHasNow_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("salt");
        // The unchanged password goes through the same steps, so reusing kept hashes must give a
        // correct answer as well.
        QTest::newRow("same password") << QStringLiteral("secret") << QString();
        QTest::newRow("new password") << QStringLiteral("s3cr3t-2") << QString();
        QTest::newRow("new salt") << QStringLiteral("secret") << QStringLiteral("$1$other00$");
    }
    // The same session object has to sign on twice, since a new Rig would have no hashes to keep.
    // Password and salt change between the two connections, while the session is offline.
    void reconnectsWithThePasswordItHasNow()
    {
        QFETCH(QString, password);
        QFETCH(QString, salt);
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        rig.session.Disconnect();
        QTRY_COMPARE(rig.server.isClientConnected(), false);

        rig.session.account.strPassword = password;
        if (!salt.isEmpty())
            Endpoints::setOverride(Endpoints::Key::YahooSalt, salt);
        rig.events->clear();
        rig.server.expectPacket(87, 0, { { 1, "alice" } }, "AUTH");
        rig.server.send(FakeYahooServer::challenge("alice"));
        // The expected answer is built from the new values. Hashes kept from the first sign-on
        // would give a different packet in the last two rows.
        rig.server.expect(
            FakeYahooServer::authResponse("alice", password.toLatin1(), FakeYahooServer::DefaultChallenge,
                salt.isEmpty() ? QByteArray(FakeYahooServer::DefaultSalt) : salt.toLatin1()),
            "AUTHRESP");
        rig.server.send(FakeYahooServer::list("Friends:bob\n"));
        rig.session.Connect();
        QVERIFY2(rig.server.waitForScript(), qPrintable(rig.failures()));
        QTRY_VERIFY(rig.events->contains("Connected"));
        QCOMPARE(rig.server.connectionCount(), 2);
    }

    // Checks what the manager makes of a session's signals: IDs gain "@yahoo" and presence becomes
    // available or unavailable resources. List, message and presence go out in one send, right
    // behind each other, so their order in the result is fixed.
    void throughTheManager()
    {
        FakeYahooServer server;
        QVERIFY(server.listen());
        server.signOn("alice", "secret")
            .send(FakeYahooServer::list("Friends:alice,bob\nWork:carol\n") + message("bob", "hi")
                + FakeYahooServer::packet(1, 0, { { 7, "bob" }, { 10, "1" }, { 13, "1" } })
                + FakeYahooServer::packet(2, 0, { { 7, "carol" }, { 13, "0" } }));
        Options::global() = Options();
        // Blanks the other networks as well, so that Yahoo is the only account set to connect.
        for (CTransportSettings &settings : Options::global().transports)
            settings = CTransportSettings();
        CTransportSettings &yahoo = Options::global().transports[NetworkYahoo];
        yahoo.strHost = FakeYahooServer::host();
        yahoo.nPort = server.port();
        yahoo.strLogin = QStringLiteral("alice");
        yahoo.strPassword = QStringLiteral("secret");
        // Init() then starts the connection by itself; the test never calls Connect().
        yahoo.bAutoConnect = true;

        CTransportsMan manager;
        QStringList seen;
        // Signals of the other agents are filtered out by name, as only the Yahoo states are
        // compared.
        connect(&manager, &CTransportsMan::AgentStateChanged, this, [&seen](const QString &name, int state) {
            if (name == QStringLiteral("yahoo"))
                seen << QStringLiteral("state %1").arg(state);
        });
        connect(&manager, &CTransportsMan::aRosterReceived, this,
            [&seen](const QString &name, CJabRoster &roster) {
                QStringList entries;
                for (const auto &entry : roster)
                    entries << entry->jid + QLatin1Char('|') + entry->subscription;
                seen << QStringLiteral("roster %1: %2").arg(name, entries.join(QLatin1Char(',')));
            });
        connect(&manager, &CTransportsMan::messageReceived, this, [&seen](const CMessage &message) {
            seen << QStringLiteral("message %1 type %2: %3")
                        .arg(message.from)
                        .arg(int(message.type))
                        .arg(message.text);
        });
        connect(&manager, &CTransportsMan::resourceAvailable, this,
            [&seen](const Jid &jid, const CJabResource &resource) {
                seen << QStringLiteral("available %1 %2 %3")
                            .arg(jid.full())
                            .arg(int(resource.status))
                            .arg(resource.statusText);
            });
        connect(&manager, &CTransportsMan::resourceUnavailable, this,
            [&seen](const Jid &jid) { seen << QStringLiteral("unavailable ") + jid.full(); });
        // Called after the connections above are made, so that the first state change is not
        // missed.
        manager.Init();
        // The agent goes through states 1 and 3 to 0 before the roster appears, and through 2 when
        // the server closes below. carol's packet uses service 2, so she turns up as unavailable.
        const QStringList signedOn { "state 1", "state 3", "state 0",
            "roster yahoo: alice@yahoo|both,bob@yahoo|both,carol@yahoo|both", "message bob@yahoo type 1: hi",
            "available bob@yahoo 2 Be Right Back", "unavailable carol@yahoo" };
        QTRY_COMPARE(seen, signedOn);
        QVERIFY(manager.FindAgent("yahoo")->isOnline());

        server.close();
        QTRY_COMPARE(seen, QStringList(signedOn) << "state 2");
        QVERIFY(!manager.FindAgent("yahoo")->isOnline());
    }

    void logShowsNoSecret()
    {
        // Must be created before the Rig, so that the sign-on is logged from its first packet.
        LogSink sink;
        Rig rig;
        QVERIFY2(rig.signOn(), qPrintable(rig.failures()));
        // The two hashed answers the client sends for this login. They stand in for the password,
        // so they must not appear in the log any more than the password itself.
        const auto answers = FakeYahooServer::loginAnswers("alice", "secret");
        // The log writes service numbers in hexadecimal: 0057 is the 87 of AUTH and 0055 the 85 of
        // the list. These checks also show that the sink did receive traffic, without which the
        // negative checks below would pass on an empty log.
        QVERIFY(sink.text_.contains("Yahoo OUT: \nService:0057(YAHOO_SERVICE_AUTH)"));
        QVERIFY(sink.text_.contains("Yahoo IN: \nService:0055(YAHOO_SERVICE_LIST)"));
        // Fields 6 and 96 are masked while the login in 0 and 1 stays readable. The text is
        // matched exactly, so a change of the log layout has to be made here too.
        QVERIFY(sink.text_.contains("Service:0054(YAHOO_SERVICE_AUTHRESP); Status:00000000; ID:00000000;\n{\n"
                                    "Key = 0; Value = \"alice\"\n"
                                    "Key = 6; Value = \"********\"\n"
                                    "Key = 96; Value = \"********\"\n"
                                    "Key = 1; Value = \"alice\"\n}\n"));
        QVERIFY(!sink.text_.contains("secret"));
        QVERIFY(!sink.text_.contains(QString::fromLatin1(answers.first)));
        QVERIFY(!sink.text_.contains(QString::fromLatin1(answers.second)));
    }
};

// Runs with a QCoreApplication, which supplies the event loop for sockets and timers without
// needing a display. The moc file is included because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestCTAYahoo)
#include "tst_ctayahoo.moc"
